/*
 * Turns bytes from outside into JSON and reads single members out of it with their type checked.
 * Bytes pass a UTF-8 check and then the parser, and a failure of either leaves as DecodeError. The
 * readers look members up through presentMember, directly or through one another, and raise
 * JsonTypeError on a wrong shape. They are templates defined here, not in the header, so the
 * instantiations at the end supply them for both kinds of JSON.
 */
#include "core/json_read.h"

#include "core/iso_time.h"
#include "core/numbers.h"

#include <QStringDecoder>

namespace kestrovel {

namespace {

[[noreturn]] void wrongType(std::string_view key, const char* expected)
{
    throw JsonTypeError("\"" + std::string(key) + "\" is not " + expected);
}

// The pointer aims into `object` and holds only while that lives unchanged. An absent key and an
// explicit null both give nullptr; the caller decides whether that is an error.
template <JsonKind J>
const J* presentMember(const J& object, std::string_view key)
{
    if (!object.is_object())
        throw JsonTypeError("expected a JSON object around \"" + std::string(key) + "\"");
    const auto it = object.find(std::string(key));
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

} // namespace

QString decodeUtf8Strict(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The decoder replaces bad bytes and carries on, so its error flag must be asked after
    // decoding. Being stateless, it also counts a sequence cut off at the end as an error.
    if (decoder.hasError())
        throw DecodeError("the text is not valid UTF-8");
    return text;
}

ParsedJson parseJson(const QByteArray& bytes)
{
    // Called only for its exception; the parser below reads the original bytes, not the decoded
    // text.
    decodeUtf8Strict(bytes);
    try {
        // Empty input is a parse error, so it becomes a DecodeError as well.
        return ParsedJson::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const ParsedJson::exception& e) {
        // A parse error, or a number too large for a real (out_of_range).
        throw DecodeError(std::string("the text is not valid JSON: ") + e.what());
    }
}

ParsedJson parseJsonObject(const QByteArray& bytes)
{
    ParsedJson value = parseJson(bytes);
    if (!value.is_object())
        throw JsonTypeError(std::string("expected a JSON object, got ") + value.type_name());
    return value;
}

QString toQString(const std::string& utf8)
{
    // The size is passed along so that a text with an embedded zero character is not cut there.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string toUtf8String(const QString& text)
{
    return text.toStdString();
}

template <JsonKind J>
QString requireText(const J& object, std::string_view key)
{
    const J* value = presentMember(object, key);
    // Absent, null and wrongly typed members all end in the same message here.
    if (!value || !value->is_string())
        wrongType(key, "a text");
    // get_ref reads the stored string without a copy; on another type it would throw the library's
    // own exception, hence the check first.
    return toQString(value->template get_ref<const std::string&>());
}

template <JsonKind J>
std::optional<QString> optionalText(const J& object, std::string_view key)
{
    const J* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text");
    return toQString(value->template get_ref<const std::string&>());
}

template <JsonKind J>
std::optional<bool> optionalBool(const J& object, std::string_view key)
{
    const J* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->template get<bool>();
}

template <JsonKind J>
std::optional<double> optionalNumber(const J& object, std::string_view key)
{
    const J* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongType(key, "a number");
    return value->template get<double>();
}

template <JsonKind J>
std::optional<std::int64_t> optionalWholeNumber(const J& object, std::string_view key)
{
    const J* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    // Signed integers are taken as they are. Unsigned ones go through the clamp below, as a value
    // above the signed range would otherwise wrap: 18446744073709551615 gives 2^63-1. Reals take
    // the same way: 2.9 gives 2 and -2.9 gives -2.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->template get<std::int64_t>();
    if (!value->is_number())
        wrongType(key, "a number");
    return truncToInt64(value->template get<double>());
}

template <JsonKind J>
std::optional<WallTime> optionalTime(const J& object, std::string_view key)
{
    const auto text = optionalText(object, key);
    if (!text)
        return std::nullopt;
    return parseIso8601(*text);
}

template <JsonKind J>
const J* optionalObject(const J& object, std::string_view key)
{
    // An empty object still gives a pointer, so null means absent or null, never empty.
    const J* value = presentMember(object, key);
    if (value && !value->is_object())
        wrongType(key, "an object");
    return value;
}

template <JsonKind J>
const J* optionalArray(const J& object, std::string_view key)
{
    const J* value = presentMember(object, key);
    if (value && !value->is_array())
        wrongType(key, "a list");
    return value;
}

template <JsonKind J>
const J& requireObject(const J& object, std::string_view key)
{
    // Other types were already rejected by optionalObject, so only absent or null is left to
    // refuse.
    const J* value = optionalObject(object, key);
    if (!value)
        wrongType(key, "an object");
    return *value;
}

// A new reader or another JSON kind needs its own lines here, or callers in other sources fail to
// link.
template QString requireText(const ParsedJson&, std::string_view);
template std::optional<QString> optionalText(const ParsedJson&, std::string_view);
template std::optional<bool> optionalBool(const ParsedJson&, std::string_view);
template std::optional<double> optionalNumber(const ParsedJson&, std::string_view);
template std::optional<std::int64_t> optionalWholeNumber(const ParsedJson&, std::string_view);
template std::optional<WallTime> optionalTime(const ParsedJson&, std::string_view);
template const ParsedJson* optionalObject(const ParsedJson&, std::string_view);
template const ParsedJson* optionalArray(const ParsedJson&, std::string_view);
template const ParsedJson& requireObject(const ParsedJson&, std::string_view);
template QString requireText(const Json&, std::string_view);
template std::optional<QString> optionalText(const Json&, std::string_view);
template std::optional<bool> optionalBool(const Json&, std::string_view);
template std::optional<double> optionalNumber(const Json&, std::string_view);
template std::optional<std::int64_t> optionalWholeNumber(const Json&, std::string_view);
template std::optional<WallTime> optionalTime(const Json&, std::string_view);
template const Json* optionalObject(const Json&, std::string_view);
template const Json* optionalArray(const Json&, std::string_view);
template const Json& requireObject(const Json&, std::string_view);

Json timeToJson(WallTime t)
{
    return toUtf8String(toIso8601Utc(t));
}

} // namespace kestrovel
