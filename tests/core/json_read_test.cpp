/*
 * Checks the readers that pull typed members out of parsed JSON, the conversion of times, and the
 * strict decoding of bytes into JSON. Most tests read one shared constant document, so a reader
 * can be pointed at the right kind of value, the wrong kind, a null or a missing key. The
 * expectations keep three outcomes apart: a value, an empty result, and an exception.
 */
#include "core/iso_time.h"
#include "core/json_read.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrovel;

namespace {

// Built during static initialization, so a parse error that threw here would end the program
// before a test could run. The key "absent" is left out on purpose.
const Json sample = Json::parse(R"({
  "text": "hola ñ", "empty": "", "nothing": null, "yes": true, "whole": 7, "big": 1e300, "negative": -3.9,
  "fraction": 59.9, "when": "2024-03-01T09:05:07.250Z", "whenLocalish": "2024-03-01 09:05:07+02:00",
  "badWhen": "ayer", "list": [1], "object": {"a": 1}, "numberText": "12"
})");

TEST(JsonRead, TextsAreTextsAndNothingElse)
{
    EXPECT_EQ(requireText(sample, "text"), QStringLiteral("hola ñ"));
    // An empty text counts as present. QString treats null and empty as equal, so this line does
    // not tell the two apart.
    EXPECT_EQ(requireText(sample, "empty"), QString());
    EXPECT_EQ(optionalText(sample, "nothing"), std::nullopt);
    EXPECT_EQ(optionalText(sample, "absent"), std::nullopt);
    EXPECT_THROW(requireText(sample, "absent"), JsonTypeError);
    EXPECT_THROW(requireText(sample, "nothing"), JsonTypeError);
    // Nothing is converted: 7 does not become the text "7".
    EXPECT_THROW(optionalText(sample, "whole"), JsonTypeError);
    EXPECT_THROW(optionalText(sample, "yes"), JsonTypeError);
}

TEST(JsonRead, NumbersOfAnyKindWithFractionsCutWhereWholeOnesAreNeeded)
{
    struct Case {
        const char* key;
        std::optional<double> number;
        std::optional<std::int64_t> whole;
    };
    // Fractions are cut toward zero, so -3.9 gives -3 and not -4. 1e300 does not fit 64 bits and
    // is held at the largest whole number.
    const Case cases[] = {
        {"whole", 7.0, 7},
        {"fraction", 59.9, 59},
        {"negative", -3.9, -3},
        {"big", 1e300, std::numeric_limits<std::int64_t>::max()},
        {"nothing", std::nullopt, std::nullopt},
        {"absent", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(optionalNumber(sample, c.key), c.number);
        EXPECT_EQ(optionalWholeNumber(sample, c.key), c.whole);
    }
    // Digits inside quotes stay a text, and true does not count as 1.
    for (const char* key : {"numberText", "yes", "list"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(optionalNumber(sample, key), JsonTypeError);
        EXPECT_THROW(optionalWholeNumber(sample, key), JsonTypeError);
    }
}

TEST(JsonRead, BooleansObjectsAndLists)
{
    EXPECT_EQ(optionalBool(sample, "yes"), true);
    EXPECT_EQ(optionalBool(sample, "nothing"), std::nullopt);
    EXPECT_THROW(optionalBool(sample, "whole"), JsonTypeError);
    EXPECT_THROW(optionalBool(sample, "text"), JsonTypeError);
    ASSERT_NE(optionalObject(sample, "object"), nullptr);
    EXPECT_EQ(optionalObject(sample, "absent"), nullptr);
    EXPECT_THROW(optionalObject(sample, "list"), JsonTypeError);
    EXPECT_THROW(requireObject(sample, "nothing"), JsonTypeError);
    ASSERT_NE(optionalArray(sample, "list"), nullptr);
    EXPECT_THROW(optionalArray(sample, "object"), JsonTypeError);
    // An array has no members to look up, so without this rule the call could pass for a missing
    // key.
    EXPECT_THROW(optionalText(Json::array(), "text"), JsonTypeError) << "members are read from objects only";
}

TEST(JsonRead, TimesAreReadLenientlyAndWrittenInUtcWithMilliseconds)
{
    const auto when = optionalTime(sample, "when");
    ASSERT_TRUE(when);
    EXPECT_EQ(toIso8601Utc(*when), QStringLiteral("2024-03-01T09:05:07.250Z"));
    EXPECT_EQ(timeToJson(*when), Json("2024-03-01T09:05:07.250Z"));
    const auto offset = optionalTime(sample, "whenLocalish");
    ASSERT_TRUE(offset);
    // 09:05:07 at +02:00 is 07:05:07 in UTC. The space in place of the T is accepted, and the
    // milliseconds are written even when the source had none.
    EXPECT_EQ(toIso8601Utc(*offset), QStringLiteral("2024-03-01T07:05:07.000Z"));
    EXPECT_EQ(optionalTime(sample, "badWhen"), std::nullopt) << "an unparsable text counts as no time";
    EXPECT_EQ(optionalTime(sample, "nothing"), std::nullopt);
    EXPECT_THROW(optionalTime(sample, "whole"), JsonTypeError) << "a number is not a time text";
}

// What the profile answer's reader does with a year far out of range: no time, as with any unparsable text.
TEST(JsonRead, ATimeFarOutOfRangeCountsAsNoTime)
{
    const ParsedJson answer = parseJson(R"({"birthDate":"+999999-01-01T00:00:00Z","updatedAt":"-999999-12-31"})");
    EXPECT_EQ(optionalTime(answer, "birthDate"), std::nullopt);
    EXPECT_EQ(optionalTime(answer, "updatedAt"), std::nullopt);
}

TEST(JsonRead, DecodingIsStrictAboutUtf8AndJson)
{
    EXPECT_EQ(parseJsonObject(R"({"a":"ñ"})").dump(), R"({"a":"ñ"})");
    // Well-formed JSON whose root is not an object is a type error, while malformed input is a
    // decode error.
    EXPECT_THROW(parseJsonObject("[1]"), JsonTypeError);
    EXPECT_THROW(parseJsonObject("\"text\""), JsonTypeError);
    // The byte c3 opens a two-byte sequence, but 28 is a plain parenthesis and cannot continue it.
    EXPECT_THROW(parseJson("{\"a\":\"\xc3\x28\"}"), DecodeError);
    EXPECT_THROW(parseJson("\xef\xbb\xbf{}x"), DecodeError);
    EXPECT_THROW(parseJson("<html></html>"), DecodeError);
    EXPECT_THROW(parseJson(""), DecodeError);
    // A number beyond the range of a real is malformed JSON too, not another kind of failure.
    EXPECT_THROW(parseJson(R"({"a": 1e400})"), DecodeError);
    // A lone e9 is é in Latin-1. In UTF-8 it opens a longer sequence that never arrives here.
    EXPECT_THROW(decodeUtf8Strict("caf\xe9"), DecodeError);
    EXPECT_EQ(decodeUtf8Strict("caf\xc3\xa9"), QStringLiteral("café"));
}

TEST(JsonRead, KeysKeepTheOrderTheyWereWrittenIn)
{
    // Sorted keys would come out as alfa, medio, zeta, so this order tells the two behaviours
    // apart.
    Json body = Json::object();
    body["zeta"] = 1;
    body["alfa"] = 2;
    body["medio"] = nullptr;
    EXPECT_EQ(body.dump(), R"({"zeta":1,"alfa":2,"medio":null})");
}

} // namespace
