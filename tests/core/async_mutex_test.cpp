/*
 * Shows that AsyncMutex hands out turns in the order of the lock calls and frees itself when a
 * holder fails. The jobs are coroutines that take the lock, write to a log and then stop at a Gate
 * until the test opens it. Everything runs synchronously inside the test's own calls, so the log
 * can be checked after each step without an event loop.
 */
#include "core/async_mutex.h"
#include "coro_helpers.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>

using namespace kestrovel;

namespace {

// A step that waits until the test lets it go.
struct Gate {
    // The suspended jobs, oldest first. openOne needs at least one of them, because front on an
    // empty deque is undefined.
    std::deque<std::coroutine_handle<>> waiting;
    auto pass()
    {
        struct Awaiter {
            Gate* gate;
            // Suspending every time makes sure that a job stops while it holds the lock.
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
            void await_resume() const noexcept { }
        };
        return Awaiter{this};
    }
    void openOne()
    {
        auto h = waiting.front();
        // The handle is taken out before resuming, because the resumed job releases the mutex and
        // the next job may add itself to this queue before resume returns.
        waiting.pop_front();
        h.resume();
    }
};

// The mutex, gate and log are held by reference and must outlive the task; the name is copied
// because the caller's temporary is gone before the job ends.
QCoro::Task<> job(AsyncMutex& mutex, Gate& gate, QStringList& log, QString name)
{
    // The turn is held until this local is destroyed at the end of the coroutine, so "ends" is
    // logged before the next job can start.
    auto turn = co_await mutex.lock();
    log << name + QStringLiteral(" starts");
    co_await gate.pass();
    log << name + QStringLiteral(" ends");
}

TEST(AsyncMutex, TurnsFollowTheOrderOfTheCallsAndNeverOverlap)
{
    AsyncMutex mutex;
    Gate gate;
    QStringList log;
    auto a = test::track(job(mutex, gate, log, "a"));
    auto b = test::track(job(mutex, gate, log, "b"));
    auto c = test::track(job(mutex, gate, log, "c"));
    EXPECT_EQ(log, QStringList{"a starts"});
    EXPECT_TRUE(mutex.isLocked());
    // One opening both finishes a and starts b: releasing the turn resumes the next waiter at
    // once.
    gate.openOne();
    EXPECT_EQ(log, (QStringList{"a starts", "a ends", "b starts"}));
    gate.openOne();
    gate.openOne();
    EXPECT_EQ(log, (QStringList{"a starts", "a ends", "b starts", "b ends", "c starts", "c ends"}));
    EXPECT_TRUE(a.done() && b.done() && c.done());
    EXPECT_FALSE(mutex.isLocked());
}

QCoro::Task<> failing(AsyncMutex& mutex)
{
    auto turn = co_await mutex.lock();
    // Unwinding destroys turn, which is what releases the mutex.
    throw std::runtime_error("refused");
}

TEST(AsyncMutex, AFailedTurnStillPassesItOn)
{
    AsyncMutex mutex;
    Gate gate;
    QStringList log;
    auto first = test::track(failing(mutex));
    auto second = test::track(job(mutex, gate, log, "b"));
    EXPECT_TRUE(first.failed());
    EXPECT_EQ(log, QStringList{"b starts"});
    gate.openOne();
    EXPECT_TRUE(second.done());
    EXPECT_FALSE(mutex.isLocked());
}

} // namespace
