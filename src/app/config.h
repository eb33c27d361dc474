#pragma once

#include <QString>

#include <optional>

namespace kestrovel::config {

// Environment setting that points the app at another service, such as the local stand-in service:
//   KESTROVEL_BASE_URL=http://127.0.0.1:8787
// Only https is accepted, except plain http to this computer (127.0.0.1, ::1, localhost), so a token never
// travels in the clear. A value that is not accepted is ignored (and logged) and the service's own address is used.
inline constexpr char kBaseUrlVariable[] = "KESTROVEL_BASE_URL";

// The service's own address: scheme and host, no trailing slash.
QString defaultBaseUrl();
// The base URL in use: the environment setting when it is accepted, else the default. Read at every call.
QString baseUrl();
// The accepted form of a base URL text (trailing slashes removed), or nothing when it is not acceptable: not
// https (or http to this computer), a user or password in it, a path, a query or a fragment.
std::optional<QString> acceptedBaseUrl(const QString& text);

// Where new versions are downloaded (the version notice's default link).
QString downloadPage();
// The device-linking web page: the service's site followed by "/vincular".
QString linkingPage();

} // namespace kestrovel::config
