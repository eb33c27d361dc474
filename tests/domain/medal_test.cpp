/*
 * Exercises the medal table and the rules around it: a medal picks one figure out of the rider's
 * stats, compares it with a rising row of thresholds and gives the highest tier reached, 0 meaning
 * none. Thresholds come from a listed row first and from the 1-2-5 series after it. The later
 * tests build on that tier: which grants are new given the keys already held, and how values,
 * labels and stored tiers are shown.
 */
#include "domain/medal.h"

#include "domain/rider_stats.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Throws on an unknown id, so a mistyped one fails the test with its name instead of dereferencing
// null.
const Medal& medal(const char* id)
{
    const Medal* found = medalById(QString::fromLatin1(id));
    if (!found)
        throw std::logic_error(id);
    return *found;
}

// Stats whose value for the medal is v.
RiderStats statsWith(const Medal& m, double v)
{
    RiderStats s;
    // Count fields cut the value to a whole number, so a value just below 50 becomes 49. An id
    // matched by no branch ends up in ftpTests, so a new medal needs its own branch here.
    const QString& id = m.id;
    if (id == u"distance")
        s.distanceKm = v;
    else if (id == u"sessions")
        s.sessions = qint64(v);
    else if (id == u"hours")
        s.hours = v;
    else if (id == u"tss-total")
        s.totalTss = qint64(v);
    else if (id == u"longest")
        s.longestKm = v;
    else if (id == u"epic-tss")
        s.bestTss = qint64(v);
    else if (id == u"streak")
        s.streakDays = qint64(v);
    else
        s.ftpTests = qint64(v);
    return s;
}

TEST(MedalTest, TheEightMedalsInBoardOrder)
{
    QStringList ids;
    for (const Medal& m : medals())
        ids.append(m.id);
    EXPECT_EQ(ids,
              QStringList({"distance", "sessions", "hours", "tss-total", "longest", "epic-tss", "streak", "ftp-test"}));
    EXPECT_EQ(medalById(u"nope"), nullptr);
    EXPECT_EQ(medal("longest").descriptionFor(u"en"), QStringLiteral("Your longest single ride. 160 km = a century."));
    EXPECT_EQ(medal("ftp-test").nameFor(u"es"), QStringLiteral("Conocé tu número"));
    EXPECT_EQ(medal("distance").nameFor(u"fr"), QStringLiteral("Kilómetros")) << "other languages fall back to es";
    EXPECT_EQ(medal("streak").unitFor(u"en"), QStringLiteral("days"));
    EXPECT_EQ(medal("streak").unitFor(u"de"), QStringLiteral("días"));
    EXPECT_EQ(medal("sessions").unitFor(u"en"), QString());
}

TEST(MedalTest, ThresholdsGoOnAlongTheOneTwoFiveSeries)
{
    struct Case {
        const char* id;
        std::vector<double> tiers; // thresholds of tiers 1, 2, ...
    };
    // Past the list: the series from the last entry. For epic-tss tier 6 comes from p = 1000, where
    // ln 1000 / ln 10 falls just below 3: the doubling rule must still give 2000.
    const Case cases[] = {
        {"distance", {100, 500, 1000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1e6, 2e6}},
        {"sessions", {10, 50, 100, 250, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000}},
        {"hours", {10, 50, 100, 300, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000}},
        {"tss-total", {500, 2500, 10000, 30000, 50000, 100000, 200000, 500000, 1e6, 2e6, 5e6, 1e7}},
        {"longest", {50, 100, 160, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000}},
        {"epic-tss", {100, 200, 300, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000}},
        {"streak", {3, 7, 14, 30, 50, 100, 200, 500, 1000, 2000, 5000, 10000}},
        {"ftp-test", {1, 3, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Medal& m = medal(c.id);
        // Tiers count from 1 while the row counts from 0, so entry i belongs to tier i + 1.
        for (size_t i = 0; i < c.tiers.size(); ++i) {
            const int tier = int(i) + 1;
            EXPECT_EQ(m.threshold(tier), c.tiers[i]) << "tier " << tier;
            EXPECT_EQ(m.tierIndexFor(statsWith(m, c.tiers[i])), tier) << "a value at the threshold reaches it";
            // One double below the threshold must still give the tier before it, which at the
            // first threshold is 0.
            EXPECT_EQ(m.tierIndexFor(statsWith(m, std::nextafter(c.tiers[i], 0.0))), tier - 1);
            // nextAfter takes the tier already held, so tier 0 asks for the first threshold: 100
            // km for distance.
            EXPECT_EQ(m.nextAfter(tier - 1), c.tiers[i]);
        }
    }
    EXPECT_EQ(medal("distance").tierIndexFor(RiderStats{.distanceKm = 10'000}), 5);
}

TEST(MedalTest, TheSeriesEdgesAndBeyondSixtyFourBitIntegers)
{
    const std::vector<double> none;
    const std::vector<double> negative{-5.0};
    EXPECT_EQ(thresholdOf(std::vector<double>{100, 500}, 0), 0.0);
    EXPECT_EQ(thresholdOf(std::vector<double>{100, 500}, -3), 0.0);
    // Starting from 0 the series gives 2, 5, 10, so tier 3 is 10. The last entry of -5 below
    // continues in the same way, with 2 as its next step.
    EXPECT_EQ(thresholdOf(none, 1), 2.0) << "an empty list continues from 0";
    EXPECT_EQ(thresholdOf(none, 3), 10.0);
    EXPECT_EQ(thresholdOf(negative, 2), 2.0);

    // Tier 64 of distance is 5 · 10^23, far beyond 64-bit integers.
    const Medal& distance = medal("distance");
    // Three tiers make a factor of ten: tier 5 is 10^4, so tier 62 is 10^23 and tier 64 is 5 ·
    // 10^23. The comparison allows a few units in the last place, since powers of this size are
    // not exact doubles.
    EXPECT_DOUBLE_EQ(distance.threshold(64), 5e23);
    EXPECT_DOUBLE_EQ(distance.threshold(65), 1e24);
    EXPECT_DOUBLE_EQ(medal("ftp-test").threshold(64), 1e21);
    // Feeds back the computed threshold rather than the literal 5e23, because a difference in the
    // last bit would move the result to tier 63.
    EXPECT_EQ(distance.tierIndexFor(RiderStats{.distanceKm = distance.threshold(64)}), 64);
    EXPECT_EQ(distance.tierIndexFor(RiderStats{.distanceKm = std::nextafter(distance.threshold(64), 0.0)}), 63);
    // The cap belongs to tierIndexFor alone; threshold(65) above still gives the next step.
    EXPECT_EQ(distance.tierIndexFor(RiderStats{.distanceKm = 1e300}), 64) << "no medal has more than 64 tiers";
    EXPECT_EQ(distance.tierIndexFor(RiderStats{.distanceKm = std::numeric_limits<double>::infinity()}), 64);
    // NaN is not at or above any threshold, so it earns nothing, while infinity gets the full 64.
    EXPECT_EQ(distance.tierIndexFor(RiderStats{.distanceKm = std::nan("")}), 0);
    // The largest 64-bit count passes 5 · 10^18 (tier 53) but not the 10^19 of tier 54.
    EXPECT_EQ(medal("sessions").tierIndexFor(RiderStats{.sessions = std::numeric_limits<qint64>::max()}), 53);
    EXPECT_EQ(distance.tierIndexFor(RiderStats{.distanceKm = -1.0}), 0);

    // Far tiers leave the finite reals and stay there; asking for them is quick and well defined.
    EXPECT_TRUE(std::isfinite(distance.threshold(900)));
    // Tier 917 of distance is 10^308, still finite; the doubling to tier 918 passes the largest
    // double, and later tiers stay infinite.
    EXPECT_EQ(distance.threshold(std::numeric_limits<qint64>::max()), std::numeric_limits<double>::infinity());
    // The tier after the largest int does not fit in an int, so the step to it has to be taken in
    // a wider type.
    EXPECT_DOUBLE_EQ(distance.nextAfter(std::numeric_limits<int>::max()), std::numeric_limits<double>::infinity());
}

TEST(MedalTest, NewUnlocksComeInTableOrderWithLowerTiersFirst)
{
    const WallTime now = fromUnixSeconds(1'714'557'600);
    // 120 km passes 100, 55 rides pass 10 and 50, and 3 days meet the first streak threshold. Zero
    // tests earn nothing.
    const RiderStats stats{.sessions = 55, .distanceKm = 120.0, .ftpTests = 0, .streakDays = 3};
    const QList<MedalGrant> all = newUnlocks(stats, {}, now);
    QStringList keys;
    for (const MedalGrant& g : all) {
        keys.append(g.key());
        EXPECT_EQ(g.unlockedAt, now);
    }
    EXPECT_EQ(keys, QStringList({"distance:1", "sessions:1", "sessions:2", "streak:1"}));

    // Keys are checked tier by tier: holding sessions:2 does not imply sessions:1.
    EXPECT_EQ(newUnlocks(stats, {QStringLiteral("distance:1"), QStringLiteral("sessions:2")}, now),
              (QList<MedalGrant>{{.medalId = "sessions", .tier = 1, .unlockedAt = now},
                                 {.medalId = "streak", .tier = 1, .unlockedAt = now}}))
        << "a lower tier never granted before is still granted";
    // Feeding the granted keys back must give nothing new, so a repeated check does not grant
    // twice.
    const QSet<QString> held(keys.begin(), keys.end());
    EXPECT_TRUE(newUnlocks(stats, held, now).isEmpty());
    EXPECT_TRUE(newUnlocks(RiderStats{}, {}, now).isEmpty());
    EXPECT_EQ(grantKey(QStringLiteral("streak"), 2), QStringLiteral("streak:2"));
}

TEST(MedalTest, DisplayHelpers)
{
    const Medal& distance = medal("distance");
    const Medal& sessions = medal("sessions");
    struct FmtCase {
        const Medal* medal;
        double value;
        const char* lang;
        const char* text;
    };
    // Halves round away from zero, and a medal without a unit gets no trailing space. Large values
    // print in full, without an exponent. The last literal is 2^53 + 1, which no double holds, so
    // it is already 9007199254740992 before formatting.
    const FmtCase fmts[] = {
        {&distance, 1234.4, "es", "1234 km"},
        {&distance, 2.5, "en", "3 km"},
        {&distance, -2.5, "en", "-3 km"},
        {&sessions, 12, "es", "12"},
        {&sessions, 0.4, "es", "0"},
        {&medal("streak"), 7, "en", "7 days"},
        {&distance, 5e23, "es", "500000000000000000000000 km"},
        {&distance, 9007199254740993.0, "es", "9007199254740992 km"},
    };
    for (const FmtCase& c : fmts)
        EXPECT_EQ(c.medal->fmt(c.value, QString::fromLatin1(c.lang)), QString::fromUtf8(c.text)) << c.value;

    EXPECT_EQ(medalLabel(0, u"en"), QStringLiteral("Locked"));
    EXPECT_EQ(medalLabel(-1, u"es"), QStringLiteral("Bloqueado"));
    EXPECT_EQ(medalLabel(2, u"en"), QStringLiteral("Level 2"));
    EXPECT_EQ(medalLabel(2, u"es"), QStringLiteral("Nivel 2"));
    EXPECT_EQ(medalLabel(2, u"fr"), QStringLiteral("Nivel 2"));

    const RiderStats stats{.sessions = 30};
    // 30 rides pass 10 but not 50, so the stats alone earn tier 1.
    EXPECT_EQ(earnedIndex(sessions, stats, 0), 1);
    EXPECT_EQ(earnedIndex(sessions, stats, 3), 3) << "never below the stored tier";
    EXPECT_EQ(sessions.shownValue(stats, 0), 30.0);
    EXPECT_EQ(sessions.shownValue(stats, 1), 30.0);
    // The larger of the two wins: tier 2 needs 50, more than the 30 rides counted, whereas tier 1
    // needs just 10.
    EXPECT_EQ(sessions.shownValue(stats, 2), 50.0) << "a stored tier shows at least its threshold";
    EXPECT_EQ(sessions.nextAfter(0), 10.0);
    EXPECT_EQ(sessions.nextAfter(4), 500.0);
}

} // namespace
