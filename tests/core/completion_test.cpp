/*
 * Covers the ways a wait on a Completion can end: with a value, by abandonment or by a time-out.
 * Small coroutines do the waiting, and test::track lets a test look at their result without
 * blocking. Time moves only through the fake scheduler's advance, so limits are hit to the
 * millisecond and leftover timers can be counted. A value gives a filled optional; the other
 * endings give nullopt.
 */
#include "core/completion.h"
#include "coro_helpers.h"
#include "fake_scheduler.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The slot is taken by value and the copy shares its state with the original, which is why
// completing the test's slot wakes this coroutine. The scheduler is only referenced and must
// outlive the wait.
QCoro::Task<std::optional<int>> waitOn(Completion<int> slot, Scheduler& scheduler)
{
    co_return co_await slot.wait(scheduler, 3s);
}

QCoro::Task<std::optional<int>> waitWithoutLimit(Completion<int> slot)
{
    co_return co_await slot.wait();
}

class CompletionTest : public ::testing::Test {
protected:
    // The clock is declared before the scheduler that is built on it, so it is constructed first
    // and destroyed last.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    Completion<int> slot;
};

TEST_F(CompletionTest, CompletedWhileWaitingResumesWithTheValue)
{
    auto result = test::track(waitOn(slot, scheduler));
    scheduler.advance(1s);
    EXPECT_FALSE(result.done());
    slot.complete(7);
    // ASSERT guards the next line, which reads a value that exists only once the task is done.
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), 7);
    EXPECT_EQ(scheduler.pendingCount(), 0) << "the time-out timer is cancelled";
}

TEST_F(CompletionTest, CompletedBeforeWaitingIsReadyAtOnce)
{
    // The value is stored in the slot, so completing it before anyone waits loses nothing.
    slot.complete(3);
    auto result = test::track(waitOn(slot, scheduler));
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), 3);
}

TEST_F(CompletionTest, TimeOutGivesNothingAndLaterCompletionIsIgnored)
{
    auto result = test::track(waitOn(slot, scheduler));
    // The limit is 3 s: at 2999 ms the wait is still open, and the next millisecond ends it.
    scheduler.advance(2999ms);
    EXPECT_FALSE(result.done());
    scheduler.advance(1ms);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), std::nullopt);
    // The waiter has already gone on with nothing, so a late value must not resume it a second
    // time.
    slot.complete(1);
    EXPECT_TRUE(slot.isDone());
}

TEST_F(CompletionTest, AbandonedSlotEndsTheWaitWithNothing)
{
    auto result = test::track(waitOn(slot, scheduler));
    slot.abandon();
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), std::nullopt);
}

TEST_F(CompletionTest, ASlotDroppedByItsOwnerStillTimesOut)
{
    auto owned = std::make_unique<Completion<int>>();
    auto result = test::track(waitOn(*owned, scheduler));
    // The coroutine's own copy keeps the shared state alive, so the timer still has something
    // valid to end.
    owned.reset();
    scheduler.advance(3s);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), std::nullopt);
}

TEST_F(CompletionTest, WaitWithoutLimitEndsOnlyByCompletionOrAbandon)
{
    auto completed = test::track(waitWithoutLimit(slot));
    // A whole day passes without ending the wait, and the empty timer list shows that no limit was
    // armed at all.
    scheduler.advance(24h);
    EXPECT_FALSE(completed.done());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "no time-out timer";
    slot.complete(5);
    ASSERT_TRUE(completed.done());
    EXPECT_EQ(completed.value(), 5);

    Completion<int> other;
    auto abandoned = test::track(waitWithoutLimit(other));
    other.abandon();
    ASSERT_TRUE(abandoned.done());
    EXPECT_EQ(abandoned.value(), std::nullopt);
}

} // namespace
