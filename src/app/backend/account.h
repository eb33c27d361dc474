#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace kestrovel {

// The signed-in user with the bearer token. The token stays in use until sign-out: there is no refresh.
struct Account {
    QString id;
    QString name;
    QString email;
    QString token;
    std::optional<QString> username;
    bool emailVerified = false;

    Account copyWith(bool verified) const;

    bool operator==(const Account&) const = default;
};

// The stored record: keys id, name, email, token, username (only when set), emailVerified, in this order.
Json toJson(const Account& account);
// Requires id, name, email and token as texts; username is an optional text, emailVerified an optional boolean
// (absent: false). Anything else is a JsonTypeError.
Account accountFromJson(const ParsedJson& json);
// The account of an auth answer (sign-in, sign-up, completed device link): `token` and the optional boolean
// `emailVerified` at the top level, `id`, `name`, `email` and the optional `username` texts in the object
// `profile`. A member of the wrong type is a JsonTypeError.
Account accountFromAuthAnswer(const ParsedJson& answer);

} // namespace kestrovel
