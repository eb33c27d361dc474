/*
 * Checks timers and coroutine sleeps, mostly on a fake clock that moves only when a test advances
 * it, and once on the real Qt event loop. The fake tests schedule callbacks, advance time and
 * compare the order in which they fired. A timer lives only as long as its handle, so the tests
 * keep handles in variables even where they never read them.
 */
#include "core/scheduler.h"
#include "fake_scheduler.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <vector>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The clock is declared first because members are built in order and the scheduler is constructed
// from it.
class FakeSchedulerTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeScheduler scheduler{clock};
    std::vector<std::string> fired;
};

TEST_F(FakeSchedulerTest, FiresDueTimersInTimeThenSchedulingOrder)
{
    auto late = scheduler.singleShot(300ms, [&] { fired.push_back("late"); });
    auto a = scheduler.singleShot(100ms, [&] { fired.push_back("a"); });
    auto b = scheduler.singleShot(100ms, [&] { fired.push_back("b"); });
    auto early = scheduler.singleShot(50ms, [&] { fired.push_back("early"); });

    // Stopping 1 ms short and then adding it shows that a timer fires exactly at its due time. "a"
    // and "b" are due together and keep the order they were scheduled in.
    scheduler.advance(99ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"early"}));
    scheduler.advance(1ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"early", "a", "b"}));
    scheduler.advance(1s);
    EXPECT_EQ(fired, (std::vector<std::string>{"early", "a", "b", "late"}));
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(FakeSchedulerTest, ClockReadsTheDueTimeInsideTheCallback)
{
    const MonoTime start = clock.monotonic();
    std::vector<Micros> seen;
    auto t1 = scheduler.singleShot(250ms, [&] { seen.push_back(clock.monotonic() - start); });
    auto t2 = scheduler.periodic(100ms, [&] { seen.push_back(clock.monotonic() - start); });
    scheduler.advance(300ms);
    // The clock stops at each due time on its way to 300 ms. Had it jumped straight to the end,
    // each entry would read 300 ms.
    EXPECT_EQ(seen, (std::vector<Micros>{100ms, 200ms, 250ms, 300ms}));
    EXPECT_EQ(clock.monotonic() - start, 300ms);
}

TEST_F(FakeSchedulerTest, CancellingInsideACallbackStopsLaterTimersOfTheSameAdvance)
{
    // Declared before the first timer so that its callback can reach it. Both are due at 10 ms, so
    // the cancel happens within the same advance.
    TimerHandle second;
    auto first = scheduler.singleShot(10ms, [&] {
        fired.push_back("first");
        second.cancel();
    });
    second = scheduler.singleShot(10ms, [&] { fired.push_back("second"); });
    scheduler.advance(1s);
    EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
}

TEST_F(FakeSchedulerTest, PeriodicTimerCanCancelItselfAndDropItsHandle)
{
    int count = 0;
    // The optional lets the callback destroy its own handle, which it does on the third tick at
    // 300 ms.
    std::optional<TimerHandle> self;
    self.emplace(scheduler.periodic(100ms, [&] {
        if (++count == 3)
            self.reset(); // destroys the handle while its callback runs
    }));
    scheduler.advance(1s);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(FakeSchedulerTest, TimersScheduledByACallbackFireInTheSameAdvanceWhenDue)
{
    // Kept outside the callback, since a handle local to it would cancel the inner timer on
    // return. That timer is due at 100 + 50 = 150 ms, just at the end of the advance.
    TimerHandle inner;
    auto outer = scheduler.singleShot(100ms, [&] {
        fired.push_back("outer");
        inner = scheduler.singleShot(50ms, [&] { fired.push_back("inner"); });
    });
    scheduler.advance(150ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(FakeSchedulerTest, PeriodicDoesNotCatchUpAfterAStall)
{
    int ticks = 0;
    auto timer = scheduler.periodic(1s, [&] { ++ticks; });
    scheduler.advance(1s);
    ASSERT_EQ(ticks, 1);

    clock.advance(10s); // the machine slept: time passed without the scheduler
    // The tick due at 2 s fires at 11 s, and the next one is due at 12 s.
    scheduler.runDue();
    EXPECT_EQ(ticks, 2) << "an overdue periodic timer fires once";
    scheduler.advance(999ms);
    EXPECT_EQ(ticks, 2);
    scheduler.advance(1ms);
    EXPECT_EQ(ticks, 3) << "the interval counts from the late tick";
}

TEST_F(FakeSchedulerTest, DroppedOrReassignedHandlesCancel)
{
    {
        auto gone = scheduler.singleShot(10ms, [&] { fired.push_back("gone"); });
    }
    auto kept = scheduler.singleShot(10ms, [&] { fired.push_back("replaced"); });
    // Assigning over the handle cancels the 10 ms timer it held, so one timer is left pending.
    kept = scheduler.singleShot(20ms, [&] { fired.push_back("kept"); });
    EXPECT_EQ(scheduler.pendingCount(), 1);
    scheduler.advance(1s);
    EXPECT_EQ(fired, (std::vector<std::string>{"kept"}));
    EXPECT_FALSE(kept.isActive());
}

// Both parameters are references kept across the suspension, so they must outlive the task. The
// body runs up to the co_await as soon as it is called.
QCoro::Task<> sleeper(Scheduler& scheduler, std::vector<std::string>& log)
{
    log.push_back("before");
    co_await scheduler.sleep(3s);
    log.push_back("after");
}

TEST_F(FakeSchedulerTest, SleepResumesTheCoroutineOnFakeTime)
{
    auto task = sleeper(scheduler, fired);
    EXPECT_EQ(fired, (std::vector<std::string>{"before"}));
    scheduler.advance(2999ms);
    EXPECT_FALSE(task.isReady());
    scheduler.advance(1ms);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(fired, (std::vector<std::string>{"before", "after"}));
}

TEST(QtSchedulerTest, ZeroDelayTimerFiresOnTheEventLoopAndCancelledOneDoesNot)
{
    QtScheduler scheduler;
    int fired = 0;
    int cancelled = 0;
    auto a = scheduler.singleShot(0ms, [&] { ++fired; });
    auto b = scheduler.singleShot(0ms, [&] { ++cancelled; });
    b.cancel();
    EXPECT_EQ(fired, 0) << "never synchronously";
    // The limit of ten passes lets a timer that never fires fail the test instead of hanging it.
    for (int i = 0; i < 10 && fired == 0; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(a.isActive());
}

} // namespace
