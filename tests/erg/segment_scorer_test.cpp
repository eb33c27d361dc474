/*
 * Feeds SegmentScorer one second of power at a time and checks which star each workout step ends
 * with. Seconds gather in total and inBand for the open step; an observation for another step, or
 * finalizePending, turns them into a star and announces it through Observable::changed. The tests
 * read and set the scorer's public counts directly, so they also pin down when those start afresh.
 */
#include "erg/segment_scorer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

// `inBand` of `total` seconds of step `index` at 200 W against a 200 W target, the rest at 250 W.
void ride(SegmentScorer& scorer, int index, int inBand, int total)
{
    // The in-band seconds come first; 250 W is 25 % over the target, far outside the band. An
    // inBand above total puts every second in band, and the last step ridden is left open.
    for (int s = 0; s < total; ++s)
        scorer.observe(index, s < inBand ? 200 : 250, 200);
}

TEST(SegmentScorerTest, TheBandIsSixPercentOfTheTarget)
{
    struct Case {
        std::optional<int> power;
        int target;
        bool inBand;
    };
    const Case cases[] = {
        {212, 200, true},  // 6.0 %
        {213, 200, false}, // 6.5 %
        {188, 200, true},  // -6.0 %
        {187, 200, false},
        {159, 150, true},           // exactly 6 %
        {std::nullopt, 200, false}, // an absent power counts 0 W
        {std::nullopt, 0, true},    // no target: every second counts
        {0, -5, true},
    };
    for (const auto& c : cases) {
        SegmentScorer scorer;
        scorer.observe(0, c.power, c.target);
        EXPECT_EQ(scorer.total, 1);
        EXPECT_EQ(scorer.inBand, c.inBand ? 1 : 0) << c.power.value_or(-1) << " W at " << c.target << " W";
    }
}

TEST(SegmentScorerTest, StarsByShareOfSecondsInBand)
{
    struct Case {
        int inBand;
        int total;
        SegmentStar star;
    };
    // The shares sit on and just under the limits: 21 of 30 is exactly 0.7 and gold, 69 of 100 is
    // grey; 12 of 30 is exactly 0.4 and grey, 39 of 100 is empty.
    const Case cases[] = {
        {7, 10, SegmentStar::Gold}, {10, 10, SegmentStar::Gold}, {69, 100, SegmentStar::Grey},
        {4, 10, SegmentStar::Grey}, {3, 10, SegmentStar::Empty}, {39, 100, SegmentStar::Empty},
        {0, 1, SegmentStar::Empty}, {21, 30, SegmentStar::Gold}, {12, 30, SegmentStar::Grey},
    };
    for (const auto& c : cases) {
        SegmentScorer scorer;
        ride(scorer, 0, c.inBand, c.total);
        EXPECT_EQ(scorer.starFor(0), SegmentStar::Unrated) << "the step is still open";
        scorer.finalizePending();
        EXPECT_EQ(scorer.starFor(0), c.star) << c.inBand << " of " << c.total;
    }
}

TEST(SegmentScorerTest, ChangingStepClosesThePreviousOne)
{
    SegmentScorer scorer;
    int notifications = 0;
    QObject::connect(&scorer, &Observable::changed, &scorer, [&] { ++notifications; });

    ride(scorer, 0, 8, 10);
    // The first second of step 1 closes step 0 at 8 of 10 and starts new counts, hence a total of
    // 10 rather than 20.
    ride(scorer, 1, 1, 10);
    EXPECT_EQ(scorer.starFor(0), SegmentStar::Gold);
    EXPECT_EQ(scorer.currentIndex, 1);
    EXPECT_EQ(scorer.total, 10);
    EXPECT_EQ(notifications, 1);

    // Past the end of the workout: step 1 closes, the seconds are not scored.
    scorer.observe(std::nullopt, 200, 0);
    scorer.observe(std::nullopt, 200, 0);
    EXPECT_EQ(scorer.starFor(1), SegmentStar::Empty);
    EXPECT_EQ(scorer.currentIndex, std::nullopt);
    EXPECT_EQ(scorer.total, 0);
    EXPECT_EQ(notifications, 2);

    EXPECT_EQ(scorer.starFor(5), SegmentStar::Unrated);
    const std::vector<std::pair<int, SegmentStar>> stars{{0, SegmentStar::Gold}, {1, SegmentStar::Empty}};
    EXPECT_EQ(scorer.stars, stars);
}

TEST(SegmentScorerTest, AStepLeftWithoutObservationsStaysUnrated)
{
    SegmentScorer scorer;
    scorer.currentIndex = 3; // the page clears counts this way on a skip
    // Step 3 is open with a total of 0, so there is no share to compute and leaving it must not
    // record a star.
    scorer.observe(4, 200, 200);
    EXPECT_EQ(scorer.starFor(3), SegmentStar::Unrated);
    EXPECT_TRUE(scorer.stars.empty());
}

TEST(SegmentScorerTest, FinalizePendingNotifiesEvenWithNothingToClose)
{
    SegmentScorer scorer;
    int notifications = 0;
    QObject::connect(&scorer, &Observable::changed, &scorer, [&] { ++notifications; });
    scorer.finalizePending();
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(scorer.stars.empty());

    ride(scorer, 2, 5, 10);
    scorer.finalizePending();
    EXPECT_EQ(notifications, 3) << "one for the star, one for the end";
    EXPECT_EQ(scorer.starFor(2), SegmentStar::Grey);
}

TEST(SegmentScorerTest, ReturningToAStepReplacesItsStarInPlace)
{
    SegmentScorer scorer;
    ride(scorer, 0, 10, 10);
    ride(scorer, 1, 10, 10);
    ride(scorer, 0, 0, 10); // a jump back
    // Its one second closes step 0 again, now at 0 of 10. Step 1 is open once more but keeps the
    // gold of its first ride until it is closed.
    ride(scorer, 1, 10, 1);
    EXPECT_EQ(scorer.starFor(0), SegmentStar::Empty);
    const std::vector<std::pair<int, SegmentStar>> stars{{0, SegmentStar::Empty}, {1, SegmentStar::Gold}};
    EXPECT_EQ(scorer.stars, stars) << "first-rated order is kept";
}

TEST(SegmentScorerTest, DestroyingItWithAnOpenStepTellsNobody)
{
    auto scorer = std::make_unique<SegmentScorer>();
    // The connection's context outlives the scorer, so a notification sent during destruction
    // would still be counted.
    QObject listener;
    int notifications = 0;
    QObject::connect(scorer.get(), &Observable::changed, &listener, [&] { ++notifications; });
    scorer->setStar(0, SegmentStar::Empty);
    scorer->notify();
    EXPECT_EQ(notifications, 1);
    ride(*scorer, 1, 5, 10);
    scorer.reset();
    EXPECT_EQ(notifications, 1) << "the open step is not closed on the way out";
}

} // namespace
