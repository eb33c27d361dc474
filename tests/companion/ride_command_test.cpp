/*
 * Checks how command JSON becomes RideCommand values and how the values are then interpreted.
 * Reading comes first: a single malformed command throws, while a batch skips and counts such
 * entries and throws only when its own shape is wrong. The remaining tests cover the helpers that
 * turn a command's optional value or target into a step index, a bias direction, a strap id or a
 * banner text. Reading keeps type, number and target as they were sent, so rounding, clamping and
 * cleaning up belong to those helpers.
 */
#include "companion/ride_command.h"

#include "core/json_read.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrovel;

namespace {

Json parsed(const char* text)
{
    return Json::parse(text);
}

TEST(RideCommandTest, EveryTypeByItsText)
{
    // Matching is exact, including case: "Pause" and "gotostep" are unknown. An unknown type is
    // not an error, so a command this build does not know still gets through with its text.
    const std::pair<const char*, RideCommandType> cases[] = {
        {"scan", RideCommandType::Scan},
        {"selectTrainer", RideCommandType::SelectTrainer},
        {"selectStrap", RideCommandType::SelectStrap},
        {"startWorkout", RideCommandType::StartWorkout},
        {"startRoute", RideCommandType::StartRoute},
        {"pause", RideCommandType::Pause},
        {"resume", RideCommandType::Resume},
        {"stop", RideCommandType::Stop},
        {"skip", RideCommandType::Skip},
        {"gotoStep", RideCommandType::GotoStep},
        {"save", RideCommandType::Save},
        {"discard", RideCommandType::Discard},
        {"ergBias", RideCommandType::ErgBias},
        {"rideOn", RideCommandType::RideOn},
        {"Pause", RideCommandType::Unknown},
        {"gotostep", RideCommandType::Unknown},
        {"", RideCommandType::Unknown},
        {"jump", RideCommandType::Unknown},
    };
    for (const auto& [text, kind] : cases) {
        EXPECT_EQ(rideCommandTypeOf(QString::fromLatin1(text)), kind) << text;
        const RideCommand command = rideCommandFromJson(Json{{"type", text}});
        EXPECT_EQ(command.kind(), kind) << text;
        EXPECT_EQ(command.type, QString::fromLatin1(text)) << "the text is kept as sent";
    }
}

TEST(RideCommandTest, ReadsTypeValueAndTarget)
{
    struct Case {
        const char* json;
        RideCommand expected;
    };
    // Whole numbers are read as doubles, null means the same as an absent key, extra keys are
    // ignored and key order does not matter. 1e300 passes unchanged because limiting it is left to
    // gotoStepIndex().
    const Case cases[] = {
        {R"({"type":"gotoStep","value":2.6})", {QStringLiteral("gotoStep"), 2.6, std::nullopt}},
        {R"({"type":"ergBias","value":-1})", {QStringLiteral("ergBias"), -1.0, std::nullopt}},
        {R"({"type":"selectTrainer","target":"AA:01"})",
         {QStringLiteral("selectTrainer"), std::nullopt, QStringLiteral("AA:01")}},
        {R"({"type":"rideOn","value":null,"target":null})", {QStringLiteral("rideOn"), std::nullopt, std::nullopt}},
        {R"({"target":"x","value":1e300,"type":"gotoStep","extra":[1]})",
         {QStringLiteral("gotoStep"), 1e300, QStringLiteral("x")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rideCommandFromJson(parsed(c.json)), c.expected) << c.json;
}

TEST(RideCommandTest, MalformedEntriesAreTypeErrors)
{
    // Only `type` is required, and nothing is converted: the text "2" and the boolean true are not
    // accepted as numbers, nor is 7 as a target. An entry that is not an object fails too, even
    // when it is the bare name of a command.
    const char* const cases[] = {
        R"({"type":3})",
        R"({"value":1})",
        R"({"type":null})",
        R"({"type":"gotoStep","value":"2"})",
        R"({"type":"gotoStep","value":true})",
        R"({"type":"selectTrainer","target":7})",
        R"({"type":"selectTrainer","target":["a"]})",
        R"("pause")",
        R"(["pause"])",
        R"(null)",
    };
    for (const char* text : cases)
        EXPECT_THROW(rideCommandFromJson(parsed(text)), JsonTypeError) << text;
}

TEST(RideCommandTest, ABatchSkipsOnlyItsMalformedEntries)
{
    // Of the six entries, the numeric type, the bare 7 and the text value are skipped, which makes
    // 3. The three others keep their order.
    const RideCommandBatch batch = rideCommandBatchFromJson(
        parsed(R"({"companionConnected":true,"commands":[{"type":"pause"},{"type":3},{"type":"resume"},7,)"
               R"({"type":"gotoStep","value":"x"},{"type":"gotoStep","value":4}]})"));
    EXPECT_TRUE(batch.companionConnected);
    const std::vector<RideCommand> expected{
        {QStringLiteral("pause"), std::nullopt, std::nullopt},
        {QStringLiteral("resume"), std::nullopt, std::nullopt},
        {QStringLiteral("gotoStep"), 4.0, std::nullopt},
    };
    EXPECT_EQ(batch.commands, expected);
    EXPECT_EQ(batch.skipped, 3);
}

TEST(RideCommandTest, CompanionFlagIsTrueOnlyForTrueAndCommandsMayBeAbsentOrNull)
{
    struct Case {
        const char* json;
        bool connected;
        size_t commands;
    };
    // The flag is lenient where the commands are strict: "yes", 1 and null simply read as false
    // without an error, and the commands beside them are still read.
    const Case cases[] = {
        {R"({"companionConnected":true,"commands":null})", true, 0},
        {R"({"companionConnected":"yes","commands":[]})", false, 0},
        {R"({"companionConnected":1,"commands":[{"type":"skip"}]})", false, 1},
        {R"({"companionConnected":null})", false, 0},
        {R"({"companionConnected":false,"commands":[{"type":"skip"},{"type":"stop"}]})", false, 2},
        {R"({})", false, 0},
    };
    for (const auto& c : cases) {
        const RideCommandBatch batch = rideCommandBatchFromJson(parsed(c.json));
        EXPECT_EQ(batch.companionConnected, c.connected) << c.json;
        EXPECT_EQ(batch.commands.size(), c.commands) << c.json;
    }
    // A list that is present but is not an array makes the whole answer an error, unlike one bad
    // entry inside it.
    for (const char* text : {R"({"commands":"pause"})", R"({"commands":{"type":"pause"}})", R"([])"})
        EXPECT_THROW(rideCommandBatchFromJson(parsed(text)), JsonTypeError) << text;
}

TEST(RideCommandTest, GotoStepRoundsAfterClampingToTheIntegerRange)
{
    struct Case {
        std::optional<double> value;
        std::optional<int> index;
    };
    // Halves round away from zero: 2.5 gives 3 and -0.5 gives -1. Clamping has to come before the
    // conversion, because converting a double outside the range of int is undefined; this way
    // 1e300 and infinity become the largest int. The result can be negative or far beyond the
    // workout, so the caller must check it against its steps. A missing value gives no index, not
    // step 0.
    const Case cases[] = {
        {2.6, 3},
        {2.5, 3},
        {2.4, 2},
        {0.0, 0},
        {-0.4, 0},
        {-0.5, -1},
        {1e300, std::numeric_limits<int>::max()},
        {-1e300, std::numeric_limits<int>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const RideCommand command{QStringLiteral("gotoStep"), c.value, std::nullopt};
        EXPECT_EQ(gotoStepIndex(command), c.index) << c.value.value_or(-99);
    }
    // Straight from the wire: a number too large for any step.
    EXPECT_EQ(gotoStepIndex(rideCommandFromJson(parsed(R"({"type":"gotoStep","value":1e300})"))),
              std::numeric_limits<int>::max());
}

TEST(RideCommandTest, ErgBiasDirectionAndStrapTarget)
{
    // Only the sign counts, not the size: 0.2 is a full step up and is not rounded to 0. A missing
    // value and both zeros mean no change.
    const std::pair<std::optional<double>, int> biases[] = {
        {1.0, 1}, {-1.0, -1}, {0.0, 0}, {-0.0, 0}, {0.2, 1}, {-1e300, -1}, {std::nullopt, 0},
    };
    for (const auto& [value, direction] : biases)
        EXPECT_EQ(ergBiasDirection({QStringLiteral("ergBias"), value, std::nullopt}), direction);

    // A single "-" means no strap, the same result as an absent target. Only that exact text is
    // special, so "--" is passed on as an id.
    const std::pair<std::optional<QString>, std::optional<QString>> straps[] = {
        {QStringLiteral("-"), std::nullopt},
        {std::nullopt, std::nullopt},
        {QStringLiteral("BB:02"), QStringLiteral("BB:02")},
        {QStringLiteral("--"), QStringLiteral("--")},
    };
    for (const auto& [target, chosen] : straps)
        EXPECT_EQ(strapTarget({QStringLiteral("selectStrap"), std::nullopt, target}), chosen);
}

TEST(RideCommandTest, RideOnBannerCapsTheNameAndKeepsItOnOneLine)
{
    const QString prefix = QStringLiteral("👍 Ride-On a ");
    struct Case {
        std::optional<QString> target;
        QString banner;
    };
    // Line breaks and tabs inside a name become single spaces. A name that is missing, empty or
    // only whitespace falls back to "un ciclista", so the banner never ends in a blank. The last
    // case is cut to kMaxRideOnName characters, and the limit covers the name alone, not the
    // prefix.
    const Case cases[] = {
        {QStringLiteral("Ana"), prefix + QStringLiteral("Ana")},
        {std::nullopt, prefix + QStringLiteral("un ciclista")},
        {QString(), prefix + QStringLiteral("un ciclista")},
        {QStringLiteral("  \n "), prefix + QStringLiteral("un ciclista")},
        {QStringLiteral("Ana\nBea\tCruz"), prefix + QStringLiteral("Ana Bea Cruz")},
        // Markup is only text: the banner shows it as plain text.
        {QStringLiteral("<b>Ana</b>"), prefix + QStringLiteral("<b>Ana</b>")},
        {QString(200, QLatin1Char('z')), prefix + QString(kMaxRideOnName, QLatin1Char('z'))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rideOnBanner(c.target), c.banner) << c.target.value_or(QStringLiteral("<none>")).toStdString();
}

} // namespace
