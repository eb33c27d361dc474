#pragma once

#include "core/clock.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrovel {

// Strict UTF-8: malformed bytes are a DecodeError, never replaced.
QString decodeUtf8Strict(const QByteArray& bytes);
// Any JSON value from UTF-8 bytes; DecodeError on malformed UTF-8 or JSON.
ParsedJson parseJson(const QByteArray& bytes);
// A JSON object from UTF-8 bytes; JsonTypeError when the JSON is of another kind.
ParsedJson parseJsonObject(const QByteArray& bytes);

QString toQString(const std::string& utf8);
std::string toUtf8String(const QString& text);

// Both kinds of JSON read alike: what was parsed from outside, and what this app built (read back by the stand-in
// service and by tests) without a copy into the other kind.
template <typename J>
concept JsonKind = std::same_as<J, ParsedJson> || std::same_as<J, Json>;

// Readers of one member of outside JSON. `object` must be a JSON object (else JsonTypeError). "Optional" members
// may be absent or null; a present member of another type is a JsonTypeError, never a silent default.
template <JsonKind J>
QString requireText(const J& object, std::string_view key);
template <JsonKind J>
std::optional<QString> optionalText(const J& object, std::string_view key);
template <JsonKind J>
std::optional<bool> optionalBool(const J& object, std::string_view key);
// Numbers of any kind (whole or not); booleans are not numbers.
template <JsonKind J>
std::optional<double> optionalNumber(const J& object, std::string_view key);
// A number of any kind with its fraction cut off, clamped to the 64-bit range.
template <JsonKind J>
std::optional<std::int64_t> optionalWholeNumber(const J& object, std::string_view key);
// A time text read leniently: an unparsable text counts as no time; a member that is not a text is an error.
template <JsonKind J>
std::optional<WallTime> optionalTime(const J& object, std::string_view key);
// Pointers into `object`, null when absent or null.
template <JsonKind J>
const J* optionalObject(const J& object, std::string_view key);
template <JsonKind J>
const J* optionalArray(const J& object, std::string_view key);
template <JsonKind J>
const J& requireObject(const J& object, std::string_view key);

// A time as the service expects it (ISO-8601 in UTC).
Json timeToJson(WallTime t);

} // namespace kestrovel
