/*
 * Checks how NearbyRider::fromJson reads one rider from a service answer. The id, the name and a
 * numeric gap are required, the other readings may be absent or null, and a wrong type throws
 * JsonTypeError. Numbers are rounded and clamped to int, and an overlong name is cut, not refused.
 */
#include "multiplayer/nearby_rider.h"

#include "core/json_read.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrovel;

namespace {

TEST(NearbyRiderTest, ReadsOneRiderOfTheAnswerRoundingHalfAwayFromZero)
{
    struct Case {
        const char* json;
        NearbyRider expected;
    };
    // 12.5 gives 13, -0.5 gives -1 and -3.5 gives -4, while 0.4 gives 0. A null power is an empty
    // optional, distinct from a real 0. Unknown members such as "extra" are ignored.
    const Case cases[] = {
        {R"({"riderId":"u-1","name":"Ana","gapMeters":-12.6,"power":201.5,"speedKmh":31.2,"heartRate":150})",
         {QStringLiteral("u-1"), QStringLiteral("Ana"), -13, 202}},
        {R"({"riderId":"u-2","name":"Bea","gapMeters":12.5,"power":null,"speedKmh":null,"heartRate":null})",
         {QStringLiteral("u-2"), QStringLiteral("Bea"), 13, std::nullopt}},
        {R"({"riderId":"u-3","name":"Cruz","gapMeters":-0.5})", {QStringLiteral("u-3"), QStringLiteral("Cruz"), -1}},
        {R"({"riderId":"u-4","name":"Dani","gapMeters":0.4,"power":0})",
         {QStringLiteral("u-4"), QStringLiteral("Dani"), 0, 0}},
        {R"({"riderId":"u-5","name":"Eli","gapMeters":7,"power":-3.5,"extra":{"a":1}})",
         {QStringLiteral("u-5"), QStringLiteral("Eli"), 7, -4}},
        // Clamped before conversion: a far-off figure is the end of the integer range, never undefined.
        {R"({"riderId":"u-6","name":"Fede","gapMeters":1e300,"power":-1e300})",
         {QStringLiteral("u-6"), QStringLiteral("Fede"), std::numeric_limits<int>::max(),
          std::numeric_limits<int>::min()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NearbyRider::fromJson(Json::parse(c.json)), c.expected) << c.json;
}

TEST(NearbyRiderTest, AWrongOrMissingMemberIsATypeError)
{
    // speedKmh and heartRate make no difference to the compared result, yet a string or a list
    // there still refuses the rider. null is fine for them but not for name or gapMeters.
    const char* const cases[] = {
        R"({"name":"Ana","gapMeters":1})",
        R"({"riderId":"u","gapMeters":1})",
        R"({"riderId":"u","name":"Ana"})",
        R"({"riderId":"u","name":"Ana","gapMeters":null})",
        R"({"riderId":7,"name":"Ana","gapMeters":1})",
        R"({"riderId":"u","name":null,"gapMeters":1})",
        R"({"riderId":"u","name":"Ana","gapMeters":"1"})",
        R"({"riderId":"u","name":"Ana","gapMeters":true})",
        R"({"riderId":"u","name":"Ana","gapMeters":1,"power":"200"})",
        R"({"riderId":"u","name":"Ana","gapMeters":1,"speedKmh":"fast"})",
        R"({"riderId":"u","name":"Ana","gapMeters":1,"heartRate":[150]})",
        R"(["u","Ana",1])",
        R"("u")",
    };
    for (const char* text : cases)
        EXPECT_THROW(NearbyRider::fromJson(Json::parse(text)), JsonTypeError) << text;
}

TEST(NearbyRiderTest, ALongNameFromTheServiceIsCut)
{
    // Has no name yet, which alone would make fromJson throw; each check below sets one first.
    Json json = Json::parse(R"({"riderId":"u","gapMeters":1})");
    json["name"] = std::string(500, 'n');
    EXPECT_EQ(NearbyRider::fromJson(json).name, QString(NearbyRider::kMaxNameLength, QLatin1Char('n')));
    // 60 letters pass whole, so kMaxNameLength can't go below 60 without failing here.
    json["name"] = std::string(60, 'm');
    EXPECT_EQ(NearbyRider::fromJson(json).name, QString(60, QLatin1Char('m')));
}

} // namespace
