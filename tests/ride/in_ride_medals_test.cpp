/*
 * Tests the medals a ride can earn while it is still running. The fixture joins a real
 * SessionRecorder and InRideMedals over a fake trainer, clock and scheduler: advancing the
 * scheduler makes the recorder notify, each notification runs a check, and new grants land in
 * `batches` while medals coming on screen land in `shown`. A test first builds the pair with
 * makeWatcher, then starts the recorder and lets time pass with ride. Time moves only when a test
 * advances it, so the limits can be pinned to the exact second.
 */
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"
#include "recording/session_recorder.h"
#include "ride/in_ride_medals.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Built in UTC, so the day a ride falls on does not depend on the time zone of the machine running
// the test.
WallTime utc(int year, int month, int day, int hour = 12, int minute = 0)
{
    return fromUnixSeconds(
        QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()).toSecsSinceEpoch());
}

// Short rides two days apart, so they make no streak and reach no distance, hours or load tier.
QList<SessionSummary> savedRides(int count, double meters = 1'000.0, std::chrono::seconds duration = 600s)
{
    QList<SessionSummary> rides;
    for (int i = 0; i < count; ++i)
        rides.append({.id = QStringLiteral("r%1").arg(i),
                      .startedAt = utc(2023, 6, 1) + std::chrono::days(2 * i),
                      .duration = duration,
                      .distanceMeters = meters});
    return rides;
}

// Keys read as medal and tier, such as "sessions:1", which lets a test compare grants without
// their unlock times.
QStringList keysOf(const QList<MedalGrant>& grants)
{
    QStringList keys;
    for (const MedalGrant& grant : grants)
        keys.append(grant.key());
    return keys;
}

// Each test gets its own clock, scheduler and logs. The trainer is connected before any recorder
// exists.
class InRideMedalsTest : public ::testing::Test {
protected:
    InRideMedalsTest() { trainer.setConnectionState(TrainerConnectionState::Connected); }

    // Call once per test, before starting the recorder: the first check already happens on start,
    // so history and earlier grants must be in place by then.
    void makeWatcher(QList<SessionSummary> history, QList<MedalGrant> granted = {},
                     std::optional<QString> name = std::nullopt)
    {
        // The position is fixed at 100 m, so the ride in progress adds next to nothing to a
        // distance tier; the saved history decides it.
        recorder = std::make_unique<SessionRecorder>(
            trainer, [] { return RidePosition{.speedKmh = 30.0, .distanceMeters = 100.0}; },
            SessionRecorder::Options{.workoutName = name, .ftpWatts = 200}, clock, scheduler);
        medals = std::make_unique<InRideMedals>(
            InRideMedals::Options{.granted = std::move(granted),
                                  .ftp = 200,
                                  .history = std::move(history),
                                  .onUnlocked = [this](const QList<MedalGrant>& grants) { batches.append(grants); },
                                  .workoutName = name},
            clock, scheduler);
        // With medals as the context object, the connection ends when either side is destroyed, so
        // the lambda cannot run on a dead watcher.
        QObject::connect(recorder.get(), &Observable::changed, medals.get(), [this] { medals->check(*recorder); });
        // Hiding a medal notifies too. Only notifications that find a medal on screen are
        // recorded, so `shown` holds the order of appearance.
        QObject::connect(medals.get(), &Observable::changed, medals.get(), [this] {
            if (medals->showing())
                shown.append(medals->showing()->key());
        });
    }

    // Recorded seconds pass; the recorder notifies once a second.
    void ride(std::chrono::seconds seconds) { scheduler.advance(seconds); }

    // Flattens the batches in the order they came; tests that care about the number of hand-overs
    // look at `batches` itself.
    QStringList granted() const
    {
        QStringList keys;
        for (const QList<MedalGrant>& batch : batches)
            keys.append(keysOf(batch));
        return keys;
    }

    // Declared first because the scheduler is built on it and members are initialised in
    // declaration order.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeTrainer trainer;
    std::unique_ptr<SessionRecorder> recorder;
    std::unique_ptr<InRideMedals> medals;
    QList<QList<MedalGrant>> batches;
    QStringList shown;
};

TEST_F(InRideMedalsTest, NineSavedRidesEarnTheFirstSessionsTierAtThirtySecondsNotBefore)
{
    // Nine saved rides and the one in progress make ten. At 29 s the running ride does not count
    // yet, at 30 s it does.
    makeWatcher(savedRides(9));
    recorder->start();
    ride(29s);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(recorder->elapsed()), 29s);
    EXPECT_TRUE(batches.isEmpty());
    EXPECT_FALSE(medals->showing());

    ride(1s);
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(granted(), QStringList{QStringLiteral("sessions:1")});
    EXPECT_EQ(batches[0][0].unlockedAt, clock.now());
    ASSERT_TRUE(medals->showing());
    EXPECT_EQ(medals->showing()->key(), QStringLiteral("sessions:1"));

    // Never granted again, whatever later checks work out.
    ride(10min);
    EXPECT_EQ(granted(), QStringList{QStringLiteral("sessions:1")});
    EXPECT_FALSE(medals->showing()) << "shown for 4 s only";
}

TEST_F(InRideMedalsTest, NotificationsWithinOneSecondRunOneCheck)
{
    makeWatcher(savedRides(3));
    recorder->start();
    EXPECT_EQ(medals->checks(), 1) << "the start notifies, at second 0";
    ride(1s);
    const int afterFirst = medals->checks();
    EXPECT_EQ(afterFirst, 2);
    // Twenty direct calls with the clock standing still: all fall in a second already checked and
    // leave the counter at 2.
    for (int i = 0; i < 20; ++i)
        medals->check(*recorder);
    EXPECT_EQ(medals->checks(), afterFirst);
    ride(1s);
    EXPECT_EQ(medals->checks(), afterFirst + 1);
}

TEST_F(InRideMedalsTest, TiersTheStoreLacksAreGrantedAtTheFirstCheckAndShownFourSecondsEachInOrder)
{
    // 50 rides of 2.1 km and 15 min: 105 km, 50 sessions and 12.5 h. The store already knows the first sessions
    // tier only.
    makeWatcher(savedRides(50, 2'100.0, 900s),
                {MedalGrant{.medalId = QStringLiteral("sessions"), .tier = 1, .unlockedAt = utc(2023, 9, 1)}});
    // Attached before the start, so the notification for the first medal is counted as well.
    QSignalSpy changes(medals.get(), &Observable::changed);
    // The recorder's start notifies: the first check, at second 0.
    recorder->start();
    const QStringList expected{QStringLiteral("distance:1"), QStringLiteral("sessions:2"), QStringLiteral("hours:1")};
    ASSERT_EQ(batches.size(), 1) << "one batch, handed over at once";
    EXPECT_EQ(granted(), expected);
    EXPECT_EQ(shown, QStringList{expected[0]});
    // One of the three is on screen and no longer queued. The changes come 4, 8 and 12 s after the
    // start.
    EXPECT_EQ(medals->queue().size(), 2);

    ride(3s);
    EXPECT_EQ(medals->showing()->key(), expected[0]);
    ride(1s);
    EXPECT_EQ(medals->showing()->key(), expected[1]);
    ride(4s);
    EXPECT_EQ(medals->showing()->key(), expected[2]);
    ride(4s);
    EXPECT_FALSE(medals->showing());
    EXPECT_EQ(shown, expected);
    // Shown, hidden; three times.
    EXPECT_EQ(changes.count(), 6);
    EXPECT_EQ(batches.size(), 1);
}

TEST_F(InRideMedalsTest, ARampTestCountsAsATestOnlyFromFifteenMinutes)
{
    makeWatcher(savedRides(2), {}, QStringLiteral("Test de rampa"));
    recorder->start();
    // 899 s, one second short of the 900 s limit. Two saved rides keep the sessions tier out of
    // the result.
    ride(14min + 59s);
    EXPECT_FALSE(granted().contains(QStringLiteral("ftp-test:1")));
    ride(1s);
    EXPECT_EQ(granted(), QStringList{QStringLiteral("ftp-test:1")});
}

TEST_F(InRideMedalsTest, ARouteWhoseNameHoldsRampCountsAsATest)
{
    makeWatcher(savedRides(2), {}, QStringLiteral("Ramp Hill"));
    recorder->start();
    ride(15min);
    EXPECT_EQ(granted(), QStringList{QStringLiteral("ftp-test:1")});
}

TEST_F(InRideMedalsTest, ARideStartedAfterMidnightCountsForItsOwnDayInTheStreak)
{
    // Rides on 30 and 31 December; the page opens late on the 31st and the ride starts after midnight: three days.
    clock.setWall(utc(2023, 12, 31, 23, 50));
    QList<SessionSummary> history = savedRides(0);
    history.append({.id = QStringLiteral("a"), .startedAt = utc(2023, 12, 30, 9), .duration = 600s});
    history.append({.id = QStringLiteral("b"), .startedAt = utc(2023, 12, 31, 9), .duration = 600s});
    makeWatcher(history);
    // Moves the clock from 23:50 to 00:05 on 1 January with the watcher already built, so the day
    // must come from the ride's start.
    scheduler.advance(15min);
    recorder->start();
    ride(30s);
    EXPECT_EQ(granted(), QStringList{QStringLiteral("streak:1")});
}

TEST_F(InRideMedalsTest, AfterDisposeNoTimerIsPendingAndNothingMoreIsChecked)
{
    makeWatcher(savedRides(50, 2'100.0, 900s));
    QSignalSpy changes(medals.get(), &Observable::changed);
    recorder->start();
    ride(1s);
    ASSERT_TRUE(medals->showing());
    // The recorder goes first, so the pending count below is not raised by timers of its own.
    recorder.reset();
    // Read before dispose, which therefore must not notify either, although a medal is on screen.
    const int notified = changes.count();
    medals->dispose();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(20s);
    EXPECT_EQ(changes.count(), notified);
    EXPECT_EQ(batches.size(), 1);
}

} // namespace
