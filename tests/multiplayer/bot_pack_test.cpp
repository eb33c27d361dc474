/*
 * Exercises BotPack, six simulated riders with fixed names, seeds, base powers and start
 * positions. advance() moves each bot along a route by one time step, its clock and power first
 * and its position after; nearby() gives each bot's gap to a rider's distance. Many checks compare
 * doubles exactly, since the same steps must give the same ride on every run, and some replay the
 * power and motion formulas beside the bots.
 */
#include "multiplayer/bot_pack.h"

#include "domain/course_route.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

TEST(BotPackTest, SixRidersAtTheirStartBeforeTheRide)
{
    const BotPack pack;
    const auto riders = pack.nearby(0.0);
    // Name and lead in metres, in pack order, which nearby() keeps. The rider stands at 0.0, so
    // each gap equals the bot's start position, negative for the two that start behind.
    const std::vector<std::pair<QString, int>> expected{
        {QStringLiteral("Nico"), 8},  {QStringLiteral("Lucía"), 22},  {QStringLiteral("Fede"), -10},
        {QStringLiteral("Sofi"), 45}, {QStringLiteral("Diego"), -24}, {QStringLiteral("Vale"), 70},
    };
    ASSERT_EQ(riders.size(), expected.size());
    for (size_t i = 0; i < riders.size(); ++i) {
        EXPECT_EQ(riders[i].riderId, QStringLiteral("bot-") + expected[i].first);
        EXPECT_EQ(riders[i].name, expected[i].first);
        EXPECT_EQ(riders[i].gapMeters, expected[i].second);
        ASSERT_TRUE(riders[i].power.has_value());
        // nearby() shows whole watts, while the bot itself keeps the unrounded power.
        EXPECT_EQ(*riders[i].power, int(std::lround(pack.bots()[i].power())));
    }
    const double bases[] = {195, 180, 215, 172, 205, 225};
    for (size_t i = 0; i < pack.bots().size(); ++i) {
        const Bot& bot = pack.bots()[i];
        EXPECT_EQ(bot.baseWatts(), bases[i]);
        // The swing widens by 5 W from bot to bot: 25 W for the first, 50 W for the sixth.
        EXPECT_EQ(bot.amplitudeWatts(), 25.0 + 5.0 * double(i));
        EXPECT_EQ(bot.rider().speed(), 8.0);
        // The phase covers one full turn of the sine. The frequency is in radians per second of
        // riding, so a swing takes between about 31 s (2 pi / 0.2) and 63 s (2 pi / 0.1).
        EXPECT_GE(bot.phase(), 0.0);
        EXPECT_LT(bot.phase(), 2.0 * std::numbers::pi);
        EXPECT_GE(bot.frequency(), 0.1);
        EXPECT_LT(bot.frequency(), 0.2);
    }
}

TEST(BotPackTest, SameRidersOnEveryRunAndPlatform)
{
    // Pinned phases and swing rates of the six seeds, bit for bit: a change of generator or of the way the draws
    // are scaled would change every simulated ride.
    const BotPack pack;
    // Phase, then frequency, in pack order. Hexadecimal literals name each double exactly, so no
    // decimal rounding enters the comparison.
    const std::pair<double, double> pinned[] = {
        {0x1.6cf7fdbbdf574p-1, 0x1.5c38593b96016p-3}, {0x1.b9ab46058027fp-1, 0x1.9f938e2471276p-4},
        {0x1.33ec3f341c44bp+2, 0x1.b9a97a9204378p-4}, {0x1.8548304497516p+1, 0x1.9fd8b85b2656ep-4},
        {0x1.e135acc1049a9p+1, 0x1.9106ef5868978p-3}, {0x1.1a3f3ec73b197p+2, 0x1.4c6415ed36d31p-3},
    };
    for (size_t i = 0; i < pack.bots().size(); ++i) {
        EXPECT_EQ(pack.bots()[i].phase(), pinned[i].first) << i;
        EXPECT_EQ(pack.bots()[i].frequency(), pinned[i].second) << i;
    }

    BotPack a;
    BotPack b;
    const CourseRoute circuit = buildDemoCircuit();
    for (int i = 0; i < 1200; ++i) {
        // Uneven steps, from 500 to 506 ms, the same for both packs; 1200 of them make a little
        // over ten minutes.
        const Micros step = 500ms + Micros(i % 7 * 1000);
        a.advance(circuit, step);
        b.advance(circuit, step);
    }
    for (size_t i = 0; i < a.bots().size(); ++i) {
        EXPECT_EQ(a.bots()[i].distanceMeters(), b.bots()[i].distanceMeters());
        EXPECT_EQ(a.bots()[i].power(), b.bots()[i].power());
        EXPECT_GT(a.bots()[i].distanceMeters(), 3000.0) << "ten minutes of riding";
    }
    EXPECT_EQ(a.nearby(1234.5), b.nearby(1234.5));
}

TEST(BotPackTest, PowerSwingsWithinTheLimits)
{
    struct Case {
        double base;
        double amplitude;
        double low;
        double high;
    };
    // low and high are base minus and plus amplitude, cut to 60 and 550 W: 540 + 100 = 640 becomes
    // 550, and 70 - 100 = -30 becomes 60.
    const Case cases[] = {
        {540.0, 100.0, 440.0, 550.0}, // the wave would pass 550 W
        {70.0, 100.0, 60.0, 170.0},   // and fall under 60 W
        {195.0, 25.0, 170.0, 220.0},
    };
    const CourseRoute flat{.points = {{0.0, 0.0}, {100'000.0, 0.0}}};
    for (const Case& c : cases) {
        Bot bot(Bot::Setup{.name = QStringLiteral("x"), .seed = 5, .amplitudeWatts = c.amplitude, .baseWatts = c.base});
        double seenLow = 1e9;
        double seenHigh = -1e9;
        // At 0.1 radians per second, the slow end of the range checked above, 1000 s still hold
        // about 16 swings, enough for the one-second samples to come within 0.5 W of both
        // extremes.
        for (int i = 0; i < 1000; ++i) {
            bot.advance(flat, 1s);
            const double p = bot.power();
            ASSERT_EQ(p,
                      std::clamp(c.base + c.amplitude * std::sin(bot.secondsRidden() * bot.frequency() + bot.phase()),
                                 60.0, 550.0));
            seenLow = std::min(seenLow, p);
            seenHigh = std::max(seenHigh, p);
        }
        EXPECT_NEAR(seenLow, c.low, 0.5) << c.base;
        EXPECT_NEAR(seenHigh, c.high, 0.5) << c.base;
    }
}

TEST(BotPackTest, ZeroStepChangesNothingAndStallsAreCapped)
{
    const CourseRoute circuit = buildDemoCircuit();
    BotPack pack;
    const BotPack untouched;
    pack.advance(circuit, 0us);
    // A negative step is ignored like a zero one; it must not turn the clock or the distance back.
    pack.advance(circuit, -1s);
    for (size_t i = 0; i < pack.bots().size(); ++i) {
        EXPECT_EQ(pack.bots()[i].secondsRidden(), 0.0);
        EXPECT_EQ(pack.bots()[i].distanceMeters(), untouched.bots()[i].distanceMeters());
    }
    pack.advance(circuit, 1us);
    EXPECT_EQ(pack.bots()[0].secondsRidden(), 1e-6);

    BotPack stalled;
    BotPack capped;
    // A single step counts for at most 2 s, so after a long stall the bots move as if 2 s had
    // passed and don't leap ahead.
    stalled.advance(circuit, 90s);
    capped.advance(circuit, 2s);
    EXPECT_EQ(stalled.bots()[0].secondsRidden(), 2.0);
    EXPECT_EQ(stalled.nearby(0.0), capped.nearby(0.0));
}

TEST(BotPackTest, BotsRideTheRouteGradeAndNeverDraft)
{
    // The grade is 808 m over 10,100 m, or 8 percent. The route begins at -100 m so that the bots
    // starting behind 0, the last at -24 m, stand on the slope too.
    const CourseRoute up{.points = {{-100.0, 0.0}, {10'000.0, 808.0}}};
    const CourseRoute flat{.points = {{-100.0, 0.0}, {10'000.0, 0.0}}};
    BotPack climbing;
    BotPack rolling;
    for (int i = 0; i < 120; ++i) {
        climbing.advance(up, 500ms);
        rolling.advance(flat, 500ms);
    }
    // Same power (same time ridden), only the grade differs.
    for (size_t i = 0; i < climbing.bots().size(); ++i) {
        EXPECT_EQ(climbing.bots()[i].power(), rolling.bots()[i].power());
        EXPECT_LT(climbing.bots()[i].distanceMeters(), rolling.bots()[i].distanceMeters() - 50.0);
    }

    // One bot replayed by hand: time first, then the step at the new power on the grade under it.
    Bot alone(Bot::Setup{
        .name = QStringLiteral("Nico"), .seed = 3, .amplitudeWatts = 25, .baseWatts = 195, .startMeters = 8});
    VirtualRider reference;
    reference.reset(8.0);
    for (int i = 0; i < 10; ++i) {
        alone.advance(up, 500ms);
        // The first power is the one at 0.5 s, not at 0, hence i + 1.
        const double power = std::clamp(195.0 + 25.0 * std::sin(0.5 * (i + 1) * alone.frequency() + alone.phase()),
                                        60.0, 550.0);
        // The grade is read before the call moves the reference, so it belongs to the position at
        // the start of the step.
        reference.advance(500ms, up.gradeAt(reference.distance()), power, 0.0);
    }
    EXPECT_DOUBLE_EQ(alone.distanceMeters(), reference.distance());
}

TEST(BotPackTest, GapsCountWholeLapsOnALoop)
{
    const CourseRoute circuit = buildDemoCircuit();
    const BotPack pack;
    // The rider one lap behind the start: every bot is a lap plus its lead ahead.
    const auto behind = pack.nearby(-50'000.0);
    // The gap is the plain difference of distances, not folded into one lap: 8 + 50,000 = 50,008,
    // and for the fifth bot -24 + 50,000 = 49,976.
    EXPECT_EQ(behind[0].gapMeters, 50'008);
    EXPECT_EQ(behind[4].gapMeters, 49'976);
    // A lap ahead of them all.
    const auto ahead = pack.nearby(50'000.0 + 8.0);
    EXPECT_EQ(ahead[0].gapMeters, -50'000);
    // Half metres round away from zero.
    EXPECT_EQ(pack.nearby(7.5)[0].gapMeters, 1);
    // 8 - 8.5 = -0.5 gives -1, where rounding halves upwards would give 0.
    EXPECT_EQ(pack.nearby(8.5)[0].gapMeters, -1);
}

} // namespace
