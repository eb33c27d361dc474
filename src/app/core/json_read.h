#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrovel {

// Strict UTF-8: malformed bytes are a DecodeError, never replaced.
QString decodeUtf8Strict(const QByteArray& bytes);
// Any JSON value from UTF-8 bytes; DecodeError on malformed UTF-8 or JSON.
Json parseJson(const QByteArray& bytes);
// A JSON object from UTF-8 bytes; JsonTypeError when the JSON is of another kind.
Json parseJsonObject(const QByteArray& bytes);

QString toQString(const std::string& utf8);
std::string toUtf8String(const QString& text);

// Readers of one member of outside JSON. `object` must be a JSON object (else JsonTypeError). "Optional" members
// may be absent or null; a present member of another type is a JsonTypeError, never a silent default.
QString requireText(const Json& object, std::string_view key);
std::optional<QString> optionalText(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
// Numbers of any kind (whole or not); booleans are not numbers.
std::optional<double> optionalNumber(const Json& object, std::string_view key);
// A number of any kind with its fraction cut off, clamped to the 64-bit range.
std::optional<std::int64_t> optionalWholeNumber(const Json& object, std::string_view key);
// A time text read leniently: an unparsable text counts as no time; a member that is not a text is an error.
std::optional<WallTime> optionalTime(const Json& object, std::string_view key);
// Pointers into `object`, null when absent or null.
const Json* optionalObject(const Json& object, std::string_view key);
const Json* optionalArray(const Json& object, std::string_view key);
const Json& requireObject(const Json& object, std::string_view key);

// A time as the service expects it (ISO-8601 in UTC).
Json timeToJson(WallTime t);

} // namespace kestrovel
