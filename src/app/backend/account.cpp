#include "backend/account.h"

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
    if (account.username)
        json["username"] = toUtf8String(*account.username);
    json["emailVerified"] = account.emailVerified;
    return json;
}

Account accountFromJson(const Json& json)
{
    return Account{
        .id = requireText(json, "id"),
        .name = requireText(json, "name"),
        .email = requireText(json, "email"),
        .token = requireText(json, "token"),
        .username = optionalText(json, "username"),
        .emailVerified = optionalBool(json, "emailVerified").value_or(false),
    };
}

} // namespace kestrovel
