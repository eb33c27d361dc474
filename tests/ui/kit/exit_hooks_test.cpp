/*
 * Drives an exit sequence on fake time: steps start together, the teardown follows once each has
 * ended or run out of time, and finished() comes after any held work. The fixture notes what
 * happens in one event list, so the tests compare order as well as occurrence. Work that needs no
 * waiting runs inside requestExit() itself; the rest moves only when a test advances the
 * scheduler. Further tests cover steps dropped with their owner, window closes, pages that close
 * during the exit, and holds.
 */
#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "log_capture.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/navigator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

class ExitHooksTest : public ::testing::Test {
protected:
    ExitHooksTest()
    {
        // Teardown and finished() write to the same list as the steps, which lets one comparison
        // prove the whole order. A test may replace this teardown with its own.
        exit.setTeardown([this]() -> QCoro::Task<> {
            events.push_back(QStringLiteral("teardown"));
            co_return;
        });
        QObject::connect(&exit, &ExitHooks::finished, &exit, [this] { events.push_back(QStringLiteral("finished")); });
    }
    // No event loop runs here, so objects waiting on deleteLater() are destroyed by hand, while
    // the fixture's members still exist.
    ~ExitHooksTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A step that waits `delay` on fake time, then notes its name.
    ExitHooks::Step sleeping(Millis delay, QString name)
    {
        // The captures live in the closure, not in the coroutine frame, so the closure must stay
        // alive until the sleep ends: the name is read from it after the resume.
        return [this, delay, name]() -> QCoro::Task<> {
            // Counted before the sleep, so a step that has started shows up here even if it never
            // ends in time.
            ++runs[name];
            co_await scheduler.sleep(delay);
            events.push_back(name);
        };
    }

    // Lets go of `hold` after `delay` on fake time.
    void releaseLater(ExitHooks::Hold hold, Millis delay)
    {
        // The shared pointer keeps the lambda copyable whatever Hold allows, and keeps the hold
        // alive until the timer fires.
        auto shared = std::make_shared<ExitHooks::Hold>(std::move(hold));
        laterTimers.push_back(scheduler.singleShot(delay, [shared] { shared->release(); }));
    }

    // The order of these members matters: the scheduler is built on the clock and the exit on the
    // scheduler. Destruction runs in reverse, so the exit goes before the timer handles, and those
    // before the scheduler.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    std::vector<TimerHandle> laterTimers;
    ExitHooks exit{scheduler};
    QObject owner;
    std::vector<QString> events;
    std::map<QString, int> runs;
};

TEST_F(ExitHooksTest, TheExitWaitsForASlowStepThenTearsDownAndOnlyThenFinishes)
{
    exit.add(&owner, QStringLiteral("quick"), sleeping(0ms, QStringLiteral("quick")));
    exit.add(&owner, QStringLiteral("video"), sleeping(2000ms, QStringLiteral("video")));
    exit.requestExit();
    EXPECT_EQ(exit.state(), ExitHooks::State::Exiting);
    // One millisecond short of the slow step: the quick one has ended, but neither teardown nor
    // finished() may show yet.
    scheduler.advance(1999ms);
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("quick")});
    scheduler.advance(1ms);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("quick"), QStringLiteral("video"),
                                            QStringLiteral("teardown"), QStringLiteral("finished")}));
    EXPECT_EQ(exit.state(), ExitHooks::State::Finished);
}

TEST_F(ExitHooksTest, TheExitGivesUpOnAStepAfterFiveSecondsOfFakeTime)
{
    LogCapture log;
    exit.add(&owner, QStringLiteral("stuck player"), sleeping(60s, QStringLiteral("stuck player")));
    exit.requestExit();
    // At 4999 ms even the teardown must not have begun; the next millisecond reaches the limit.
    scheduler.advance(ExitHooks::kStepTimeLimit - 1ms);
    EXPECT_TRUE(events.empty());
    scheduler.advance(1ms);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("teardown"), QStringLiteral("finished")}));
    EXPECT_TRUE(log.contains(QStringLiteral("Exit: gave up after 5000 ms waiting for stuck player")))
        << log.lines().join(QLatin1Char('\n')).toStdString();

    // The step that ends late changes nothing more.
    scheduler.advance(60s);
    // Giving up does not cancel the step. It resumes at 60 s, inside this advance, and adds its
    // own name, but no second teardown or finished().
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("teardown"), QStringLiteral("finished"),
                                            QStringLiteral("stuck player")}));
}

TEST_F(ExitHooksTest, EachStepRunsOnceAndLaterRequestsRunNothingAgain)
{
    QSignalSpy finished(&exit, &ExitHooks::finished);
    QObject other;
    exit.add(&owner, QStringLiteral("a"), sleeping(100ms, QStringLiteral("a")));
    exit.add(&owner, QStringLiteral("b"), sleeping(3000ms, QStringLiteral("b")));
    exit.add(&other, QStringLiteral("c"), sleeping(0ms, QStringLiteral("c")));
    exit.requestExit();
    scheduler.advance(1000ms);
    // At 1000 ms step b is still asleep, so this request falls in the middle of the exit; the one
    // after it, at 6000 ms, comes after the end at 3000 ms.
    exit.requestExit();
    scheduler.advance(5000ms);
    exit.requestExit();
    scheduler.advance(5000ms);
    EXPECT_EQ(runs,
              (std::map<QString, int>{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}, {QStringLiteral("c"), 1}}));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), QStringLiteral("teardown")), 1);
}

TEST_F(ExitHooksTest, WithoutStepsTheTeardownRunsAtOnce)
{
    // No time is advanced: both events must be there when the call returns.
    exit.requestExit();
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("teardown"), QStringLiteral("finished")}));
}

TEST_F(ExitHooksTest, AStepThatThrowsIsLoggedAndDoesNotStopTheOthers)
{
    LogCapture log;
    exit.add(&owner, QStringLiteral("throws at once"), []() -> QCoro::Task<> {
        throw std::runtime_error("player gone");
        // Never reached, but it makes the lambda a coroutine, so the exception travels through the
        // task. The next step has no such keyword and throws from the plain call, before any task
        // exists.
        co_return;
    });
    exit.add(&owner, QStringLiteral("factory throws"), []() -> QCoro::Task<> { throw std::runtime_error("no task"); });
    exit.add(&owner, QStringLiteral("throws later"), [this]() -> QCoro::Task<> {
        co_await scheduler.sleep(500ms);
        // Not a std::exception, so there is no what() text to log; the check below looks only for
        // the step's name and the failure.
        throw 42;
    });
    exit.add(&owner, QStringLiteral("save"), sleeping(1000ms, QStringLiteral("save")));
    exit.requestExit();
    // The throw at 500 ms and the save at 1000 ms fit in one second because the steps run side by
    // side; one after the other they would need 1500 ms.
    scheduler.advance(1000ms);
    EXPECT_EQ(events,
              (std::vector<QString>{QStringLiteral("save"), QStringLiteral("teardown"), QStringLiteral("finished")}));
    EXPECT_TRUE(log.contains(QStringLiteral("Exit: step throws at once failed: player gone")));
    EXPECT_TRUE(log.contains(QStringLiteral("Exit: step factory throws failed: no task")));
    EXPECT_TRUE(log.contains(QStringLiteral("Exit: step throws later failed")));
}

TEST_F(ExitHooksTest, AStepIsDroppedWhenItsPageClosesOrItsOwnerGoes)
{
    struct Case {
        const char* name;
        std::function<void(Navigator&, Page&, std::unique_ptr<QObject>&)> close;
        // Tells which of the two steps the action removes: the page's if true, the service's if
        // false.
        bool pageStep;
    };
    const Case cases[] = {
        {"page finishes", [](Navigator&, Page& p, std::unique_ptr<QObject>&) { p.finish(); }, true},
        {"navigator cleared", [](Navigator& n, Page&, std::unique_ptr<QObject>&) { n.clear(); }, true},
        {"root changes", [](Navigator& n, Page&, std::unique_ptr<QObject>&) { n.setRoot(new QLabel); }, true},
        {"page deleted", [](Navigator&, Page& p, std::unique_ptr<QObject>&) { delete &p; }, true},
        {"service destroyed", [](Navigator&, Page&, std::unique_ptr<QObject>& s) { s.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Navigator nav;
        nav.setRoot(new QLabel(QStringLiteral("hub")));
        auto* page = new Page;
        // The tracked task is kept in a variable so that it lasts while the page is open.
        auto pushed = test::track(nav.push(page));
        auto service = std::make_unique<QObject>();
        ExitHooks hooks(scheduler);
        int pageRuns = 0;
        int serviceRuns = 0;
        hooks.add(page, QStringLiteral("page"), [&pageRuns]() -> QCoro::Task<> {
            ++pageRuns;
            co_return;
        });
        hooks.add(service.get(), QStringLiteral("service"), [&serviceRuns]() -> QCoro::Task<> {
            ++serviceRuns;
            co_return;
        });
        EXPECT_EQ(hooks.stepCount(), 2);
        c.close(nav, *page, service);
        // Checked before deferred deletes are sent, so a step must go when its page closes, not
        // when the page object is finally destroyed.
        EXPECT_EQ(hooks.stepCount(), 1);
        hooks.requestExit();
        // The step that remains must still run, which shows that only the closed owner's step was
        // dropped.
        EXPECT_EQ(pageRuns, c.pageStep ? 0 : 1);
        EXPECT_EQ(serviceRuns, c.pageStep ? 1 : 0);
        EXPECT_EQ(hooks.state(), ExitHooks::State::Finished);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ExitHooksTest, AClosedPageRegistersNothing)
{
    auto* page = new Page;
    // The page object still exists after finish(), so a live pointer alone is not enough for add()
    // to accept a step. It was never pushed to a navigator, hence the delete at the end.
    page->finish();
    exit.add(page, QStringLiteral("late"), sleeping(0ms, QStringLiteral("late")));
    EXPECT_EQ(exit.stepCount(), 0);
    delete page;
}

TEST_F(ExitHooksTest, AWindowCloseStartsTheExitOnceAndTheWindowClosesOnlyAfter)
{
    QWidget window;
    window.show();
    exit.watchWindow(&window);
    exit.add(&owner, QStringLiteral("save"), sleeping(1000ms, QStringLiteral("save")));
    // QWidget::close() returns false when the close event is ignored, which is how the refusal
    // shows.
    EXPECT_FALSE(window.close()) << "the first close starts the exit instead";
    EXPECT_EQ(exit.state(), ExitHooks::State::Exiting);
    scheduler.advance(500ms);
    EXPECT_FALSE(window.close()) << "a second close during the exit is refused and starts nothing";
    scheduler.advance(500ms);
    // The save began with the first close and ends at 1000 ms; a count of 1 shows that the second
    // close at 500 ms did not start it again.
    EXPECT_EQ(runs[QStringLiteral("save")], 1);
    EXPECT_EQ(exit.state(), ExitHooks::State::Finished);
    // Nothing closed the window in between: once the exit has finished, an ordinary close goes
    // through.
    EXPECT_TRUE(window.close());
}

// A ride page that stops its player when the app quits, and also when it closes by itself.
class PlayerPage : public Page {
public:
    // The counters belong to the test, because the page is destroyed before they are read.
    PlayerPage(Scheduler& scheduler, int* closes, int* stopsApplied) :
        m_scheduler(scheduler),
        m_closes(closes),
        m_stopsApplied(stopsApplied)
    { }

    QCoro::Task<> stopPlayer(Millis takes)
    {
        // The page may be deleted during the sleep, so the coroutine keeps a guarded pointer in
        // its own frame and checks it before using any member.
        QPointer<PlayerPage> self = this;
        co_await m_scheduler.sleep(takes);
        if (!isLive(self))
            co_return;
        ++*m_stopsApplied;
        finish();
    }

protected:
    // Counts closes whatever caused them, be it finish() or the loss of the window.
    void aboutToClose() override { ++*m_closes; }

private:
    Scheduler& m_scheduler;
    int* m_closes;
    int* m_stopsApplied;
};

TEST_F(ExitHooksTest, APageClosingDuringTheExitClosesOnceWhetherItsStepEndsBeforeOrAfterTheTeardown)
{
    struct Case {
        const char* name;
        Millis stopTakes;
        int stopsApplied;
    };
    // A stop within the limit finishes the page before the teardown closes the window; one past the limit resumes
    // after the teardown took the page away and must do nothing.
    for (const Case& c : {Case{"stops in time", 1000ms, 1}, Case{"stops too late", 8000ms, 0}}) {
        SCOPED_TRACE(c.name);
        // On the heap so that the teardown can destroy it. The navigator is its child and goes
        // with it.
        auto window = std::make_unique<QWidget>();
        auto* nav = new Navigator(window.get());
        nav->setRoot(new QLabel(QStringLiteral("hub")));
        int closes = 0;
        int stopsApplied = 0;
        auto* page = new PlayerPage(scheduler, &closes, &stopsApplied);
        auto pushed = test::track(nav->push(page));
        ExitHooks hooks(scheduler);
        // Not a coroutine itself: it only passes on the task of stopPlayer(), which holds its own
        // copy of the duration. The page pointer is used when the exit starts, while the page is
        // still open.
        hooks.add(page, QStringLiteral("player"), [page, c] { return page->stopPlayer(c.stopTakes); });
        hooks.setTeardown([&window]() -> QCoro::Task<> {
            window.reset();
            co_return;
        });
        hooks.requestExit();
        // Covers both cases: a stop at 1 s finishes the page before the teardown, while one of 8 s
        // is given up at 5 s and resumes 3 s after the window has gone.
        scheduler.advance(10s);
        EXPECT_EQ(hooks.state(), ExitHooks::State::Finished);
        EXPECT_EQ(window, nullptr);
        // Once in either case: finish() followed by the teardown must not count twice, and a page
        // taken away by the teardown must still be told.
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(stopsApplied, c.stopsApplied);
        // The caller waiting on push() is resumed too, even when the page never finished by
        // itself.
        EXPECT_TRUE(pushed.done());
    }
}

} // namespace

TEST_F(ExitHooksTest, AnAsynchronousTeardownIsAwaitedBeforeFinished)
{
    exit.add(&owner, QStringLiteral("step"), sleeping(100ms, QStringLiteral("step")));
    // Replaces the fixture's teardown, so the plain "teardown" event is absent from the lists
    // below.
    exit.setTeardown([this]() -> QCoro::Task<> {
        events.push_back(QStringLiteral("teardown begins"));
        co_await scheduler.sleep(2000ms);
        events.push_back(QStringLiteral("teardown ends"));
    });
    exit.requestExit();
    scheduler.advance(100ms);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("step"), QStringLiteral("teardown begins")}));
    EXPECT_EQ(exit.state(), ExitHooks::State::Exiting);
    // 2099 ms in total, one short of the 100 ms step plus the 2000 ms teardown.
    scheduler.advance(1999ms);
    EXPECT_EQ(exit.state(), ExitHooks::State::Exiting);
    scheduler.advance(1ms);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("step"), QStringLiteral("teardown begins"),
                                            QStringLiteral("teardown ends"), QStringLiteral("finished")}));
    EXPECT_EQ(exit.state(), ExitHooks::State::Finished);
}

// A hold is work that the teardown sets off: finished() waits for it after the teardown, within the step limit.
TEST_F(ExitHooksTest, HeldWorkKeepsTheExitFromFinishingUntilItEndsOrTheLimitPasses)
{
    struct Case {
        const char* name;
        // Zero still needs an advance of the scheduler, so even the first case leaves the exit
        // waiting when requestExit() returns.
        Millis releasedAfter; // after the teardown
        bool finishesWithIt;
    };
    const Case cases[] = {
        {"let go at once", 0ms, true},
        {"let go within the limit", ExitHooks::kStepTimeLimit - 1ms, true},
        {"still held at the limit", ExitHooks::kStepTimeLimit + 1s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ExitHooks hooks{scheduler};
        std::vector<QString> seen;
        // Taken before the exit starts and kept in an optional outside the teardown, which
        // captures it by reference and moves the hold out.
        std::optional<ExitHooks::Hold> held = hooks.hold();
        ExitHooks::Hold unused = hooks.hold();
        // A hold released early no longer counts, so holdCount() below is 1 and not 2.
        unused.release();
        hooks.setTeardown([&seen, &held, &c, this]() -> QCoro::Task<> {
            seen.push_back(QStringLiteral("teardown"));
            // The teardown hands the work on: the hold moves to whoever finishes it.
            releaseLater(std::move(*held), c.releasedAfter);
            co_return;
        });
        QObject::connect(&hooks, &ExitHooks::finished, &hooks, [&seen] { seen.push_back(QStringLiteral("finished")); });
        EXPECT_EQ(hooks.holdCount(), 1);
        hooks.requestExit();
        EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("teardown")});
        EXPECT_EQ(hooks.state(), ExitHooks::State::Exiting);
        // Advances 0, 4999 and 5000 ms in the three cases: up to the release, or to the limit
        // where the release comes later.
        scheduler.advance(std::min(c.releasedAfter, Millis{ExitHooks::kStepTimeLimit}));
        EXPECT_EQ(hooks.state(), ExitHooks::State::Finished);
        // Giving up leaves the hold in place, so the third case finishes with one still counted.
        EXPECT_EQ(hooks.holdCount(), c.finishesWithIt ? 0 : 1);
        EXPECT_EQ(log.contains(QStringLiteral("Exit: gave up after 5000 ms waiting for 1 held tasks")),
                  !c.finishesWithIt);
        // Takes the third case from 5000 to 7000 ms, past its release at 6000 ms. A hold let go
        // after the exit has finished must still bring the count to zero.
        scheduler.advance(2s);
        EXPECT_EQ(hooks.holdCount(), 0);
        EXPECT_FALSE(hooks.hold().isHeld()) << "nothing is held once the exit has finished";
    }
}

TEST_F(ExitHooksTest, AHoldMayOutliveTheHooks)
{
    // Declared outside the block so that the hooks are destroyed first; release() must then work
    // without them.
    ExitHooks::Hold outliving;
    {
        ExitHooks hooks{scheduler};
        outliving = hooks.hold();
        EXPECT_TRUE(outliving.isHeld());
    }
    outliving.release();
    EXPECT_FALSE(outliving.isHeld());
}
