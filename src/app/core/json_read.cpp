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

const Json* presentMember(const Json& object, std::string_view key)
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
    if (decoder.hasError())
        throw DecodeError("the text is not valid UTF-8");
    return text;
}

Json parseJson(const QByteArray& bytes)
{
    decodeUtf8Strict(bytes);
    try {
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception& e) {
        // A parse error, or a number too large for a real (out_of_range).
        throw DecodeError(std::string("the text is not valid JSON: ") + e.what());
    }
}

Json parseJsonObject(const QByteArray& bytes)
{
    Json value = parseJson(bytes);
    if (!value.is_object())
        throw JsonTypeError(std::string("expected a JSON object, got ") + value.type_name());
    return value;
}

QString toQString(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string toUtf8String(const QString& text)
{
    return text.toStdString();
}

QString requireText(const Json& object, std::string_view key)
{
    const Json* value = presentMember(object, key);
    if (!value || !value->is_string())
        wrongType(key, "a text");
    return toQString(value->get_ref<const std::string&>());
}

std::optional<QString> optionalText(const Json& object, std::string_view key)
{
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text");
    return toQString(value->get_ref<const std::string&>());
}

std::optional<bool> optionalBool(const Json& object, std::string_view key)
{
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

std::optional<double> optionalNumber(const Json& object, std::string_view key)
{
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongType(key, "a number");
    return value->get<double>();
}

std::optional<std::int64_t> optionalWholeNumber(const Json& object, std::string_view key)
{
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (!value->is_number())
        wrongType(key, "a number");
    return truncToInt64(value->get<double>());
}

std::optional<WallTime> optionalTime(const Json& object, std::string_view key)
{
    const auto text = optionalText(object, key);
    if (!text)
        return std::nullopt;
    return parseIso8601(*text);
}

const Json* optionalObject(const Json& object, std::string_view key)
{
    const Json* value = presentMember(object, key);
    if (value && !value->is_object())
        wrongType(key, "an object");
    return value;
}

const Json* optionalArray(const Json& object, std::string_view key)
{
    const Json* value = presentMember(object, key);
    if (value && !value->is_array())
        wrongType(key, "a list");
    return value;
}

const Json& requireObject(const Json& object, std::string_view key)
{
    const Json* value = optionalObject(object, key);
    if (!value)
        wrongType(key, "an object");
    return *value;
}

Json timeToJson(WallTime t)
{
    return toUtf8String(toIso8601Utc(t));
}

} // namespace kestrovel
