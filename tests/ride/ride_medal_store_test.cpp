/*
 * Tests how the medal tiers of a ride reach storage. storeRideGrants unlocks the grants one at a
 * time and then pushes once; the fake store logs each step and takes a second of fake time for it,
 * so order and waiting show in `events`. Failures are logged and do not leave the task. The
 * handler at the end starts the same work without waiting for it.
 */
#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "log_capture.h"
#include "ride/ride_medal_store.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The unlock time stays at its default, since these tests look at keys only.
MedalGrant grant(const char* medal, int tier)
{
    return {.medalId = QString::fromLatin1(medal), .tier = tier};
}

// A store whose writes each take a second of fake time and may fail.
struct FakeStore {
    FakeClock clock;
    FakeScheduler scheduler{clock};
    QStringList events;
    QString failing;
    bool pushFails = false;

    // The callbacks hold a pointer to this object, so it has to outlive the tasks started with
    // them.
    RideMedalStore store()
    {
        return {.unlock = [this](MedalGrant g) { return unlock(std::move(g)); }, .push = [this] { return push(); }};
    }
    // The grant is taken by value: the coroutine keeps its own copy across the sleep, when the
    // caller's may be gone.
    QCoro::Task<> unlock(MedalGrant g)
    {
        events.append(QStringLiteral("begin ") + g.key());
        co_await scheduler.sleep(1s);
        // Thrown after the sleep, so a failing grant leaves a "begin" without a "stored", and the
        // error arrives while the caller is suspended.
        if (g.key() == failing)
            throw std::runtime_error("disk full");
        events.append(QStringLiteral("stored ") + g.key());
    }
    QCoro::Task<> push()
    {
        events.append(QStringLiteral("push"));
        co_await scheduler.sleep(1s);
        if (pushFails)
            throw std::runtime_error("offline");
    }
};

TEST(RideMedalStore, GrantsAreStoredOneAfterTheOtherThenPushed)
{
    FakeStore fake;
    auto done = test::track(storeRideGrants({grant("distance", 1), grant("sessions", 2)}, fake.store()));
    EXPECT_EQ(fake.events, QStringList{QStringLiteral("begin distance:1")}) << "the next waits for the first";
    // Two unlocks and one push at a second each: exactly 3 s, with nothing to spare.
    fake.scheduler.advance(3s);
    ASSERT_TRUE(done.done());
    EXPECT_EQ(fake.events, (QStringList{QStringLiteral("begin distance:1"), QStringLiteral("stored distance:1"),
                                        QStringLiteral("begin sessions:2"), QStringLiteral("stored sessions:2"),
                                        QStringLiteral("push")}));
}

TEST(RideMedalStore, AFailingUnlockIsLoggedAndTheRestAreStoredAndPushed)
{
    FakeStore fake;
    fake.failing = QStringLiteral("sessions:2");
    LogCapture log;
    auto done
        = test::track(storeRideGrants({grant("distance", 1), grant("sessions", 2), grant("hours", 1)}, fake.store()));
    // More than the 4 s that three unlocks and a push need. The failed one takes its second too.
    fake.scheduler.advance(10s);
    ASSERT_TRUE(done.done());
    EXPECT_FALSE(done.failed());
    EXPECT_EQ(fake.events, (QStringList{QStringLiteral("begin distance:1"), QStringLiteral("stored distance:1"),
                                        QStringLiteral("begin sessions:2"), QStringLiteral("begin hours:1"),
                                        QStringLiteral("stored hours:1"), QStringLiteral("push")}));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not store medal tier sessions:2: disk full")))
        << log.lines().join(u'\n').toStdString();
}

TEST(RideMedalStore, AFailingPushOrAMissingStoreEscapesNothing)
{
    FakeStore fake;
    fake.pushFails = true;
    LogCapture log;
    auto pushed = test::track(storeRideGrants({grant("distance", 1)}, fake.store()));
    fake.scheduler.advance(5s);
    ASSERT_TRUE(pushed.done());
    EXPECT_FALSE(pushed.failed());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not push the ride's medal tiers: offline")));

    // A store without callbacks finishes at once, with no time advanced, instead of calling an
    // empty function.
    auto empty = test::track(storeRideGrants({grant("distance", 1)}, RideMedalStore{}));
    ASSERT_TRUE(empty.done());
    EXPECT_FALSE(empty.failed());
}

TEST(RideMedalStore, TheHandlerStartsTheStoreAndReturnsAtOnce)
{
    FakeStore fake;
    const auto handler = rideMedalUnlockHandler(fake.store());
    // The call runs up to the first sleep and returns, which is why only the "begin" is logged at
    // this point.
    handler({grant("streak", 1)});
    EXPECT_EQ(fake.events, QStringList{QStringLiteral("begin streak:1")});
    fake.scheduler.advance(5s);
    EXPECT_EQ(fake.events.last(), QStringLiteral("push"));
    // No grants, no push: the count stays at the three events of the streak, begin, stored and
    // push.
    handler({});
    EXPECT_EQ(fake.events.size(), 3);
}

} // namespace
