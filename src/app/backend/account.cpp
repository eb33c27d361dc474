/*
 * Converts an Account to and from JSON. Both readers go through accountFrom, which takes the
 * user's members from one object and the token and verification flag from another; toJson writes
 * the flat form that accountFromJson reads back.
 */
#include "backend/account.h"

#include "core/json_read.h"

namespace kestrovel {

Account Account::copyWith(bool verified) const
{
    Account copy = *this;
    copy.emailVerified = verified;
    return copy;
}

Json toJson(const Account& account)
{
    Json json = Json::object();
    json["id"] = toUtf8String(account.id);
    json["name"] = toUtf8String(account.name);
    json["email"] = toUtf8String(account.email);
    json["token"] = toUtf8String(account.token);
    // Without a username the key is left out, and optionalText reads that back as unset.
    if (account.username)
        json["username"] = toUtf8String(*account.username);
    json["emailVerified"] = account.emailVerified;
    return json;
}

namespace {

// The record keeps every member at its top level; an auth answer keeps the user's in `profile`.
Account accountFrom(const ParsedJson& user, const ParsedJson& top)
{
    // A missing emailVerified becomes false, so rootScreenKind picks VerifyPending for that
    // account.
    return Account{
        .id = requireText(user, "id"),
        .name = requireText(user, "name"),
        .email = requireText(user, "email"),
        .token = requireText(top, "token"),
        .username = optionalText(user, "username"),
        .emailVerified = optionalBool(top, "emailVerified").value_or(false),
    };
}

} // namespace

Account accountFromJson(const ParsedJson& json)
{
    // The stored record is flat, so one object serves as both user and top.
    return accountFrom(json, json);
}

Account accountFromAuthAnswer(const ParsedJson& answer)
{
    return accountFrom(requireObject(answer, "profile"), answer);
}

} // namespace kestrovel
