/*
 * Drives the companion model through a fake link and a clock moved by hand, so delays are checked
 * to the millisecond without real waiting. A test calls start(), replies to the poll in flight
 * with JSON through the link, advances the scheduler and then reads the body, the signals or the
 * counts of polls and commands sent. Replies are given explicitly, so a test can hold one back to
 * see what the model does meanwhile. Tests of pure state rules skip the link and hand answers to
 * applyAnswer().
 */
#include "ui/companion/companion_model.h"

#include "fake_companion_link.h"
#include "fake_clock.h"
#include "fake_scheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

class CompanionModelTest : public ::testing::Test {
protected:
    // The order of these members matters: the scheduler is built on the clock and the model on the
    // link and the scheduler. Destruction runs in reverse, so the model goes first.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeLink service;
    CompanionModel model{service.link(), scheduler};
};

const char* const kHub = R"({"mode":"home","canStart":true,"simulado":false,"trainers":[],"straps":[]})";
const char* const kWorkout = R"({"mode":"workout","running":true,"title":"Umbral"})";

TEST_F(CompanionModelTest, PollsAtOnceThenEvery1200Ms)
{
    model.start();
    EXPECT_EQ(service.pollsSent, 1);
    // Loading means no answer has arrived yet. The JSON answer null is a valid one and means there
    // is no session, so it ends Loading.
    EXPECT_EQ(model.body(), CompanionBody::Loading);
    service.answer("null");
    EXPECT_EQ(model.body(), CompanionBody::NoSession);
    scheduler.advance(1199ms);
    EXPECT_EQ(service.pollsSent, 1);
    scheduler.advance(1ms);
    EXPECT_EQ(service.pollsSent, 2);
}

TEST_F(CompanionModelTest, OnePollInFlightAndTheOneAskedMeanwhileFollowsIt)
{
    model.start();
    // Three intervals pass with the first poll unanswered. The missed ticks merge into a single
    // request, so the answer raises the count from 1 to 2, not to 4.
    scheduler.advance(1200ms * 3);
    EXPECT_EQ(service.pollsSent, 1) << "a slow service never piles up polls";
    service.answer(kHub);
    EXPECT_EQ(service.pollsSent, 2) << "the tick missed meanwhile runs once";
    service.answer(kWorkout);
    EXPECT_EQ(model.body(), CompanionBody::Workout);
    EXPECT_EQ(service.pollsSent, 2);
}

TEST_F(CompanionModelTest, AFailedOrMalformedAnswerKeepsTheStateShown)
{
    model.start();
    service.answer(kWorkout);
    // These are valid JSON but neither an object nor null. Null must stay out of this table,
    // because it would rightly change the body to NoSession.
    const struct Case {
        const char* what;
        const char* state;
    } cases[] = {{"state is text", R"("home")"}, {"state is a number", "3"}, {"state is an array", "[]"}};
    for (const Case& c : cases) {
        scheduler.advance(CompanionModel::kPollInterval);
        service.answer(c.state);
        EXPECT_EQ(model.body(), CompanionBody::Workout) << c.what;
    }
    scheduler.advance(CompanionModel::kPollInterval);
    service.failPoll();
    EXPECT_EQ(model.body(), CompanionBody::Workout);
}

TEST_F(CompanionModelTest, AnUnchangedStateChangesNothing)
{
    model.start();
    // The spy is attached after start(), so it counts signals from the answers and none that
    // starting might emit.
    QSignalSpy changes(&model, &CompanionModel::changed);
    service.answer(kWorkout);
    scheduler.advance(CompanionModel::kPollInterval);
    service.answer(kWorkout);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.stateChanges(), 1);
}

TEST_F(CompanionModelTest, TheBodyAndTitleBarFollowTheMode)
{
    // An unknown mode, or one that is not text, falls back to the Route body but keeps the title
    // bar, which the real "route" mode hides.
    const struct Case {
        const char* state;
        CompanionBody body;
        bool titleBar;
    } cases[] = {
        {"null", CompanionBody::NoSession, true},
        {kHub, CompanionBody::Hub, true},
        {R"({"mode":"workout"})", CompanionBody::Workout, false},
        {R"({"mode":"done"})", CompanionBody::Done, true},
        {R"({"mode":"route"})", CompanionBody::Route, false},
        {R"({"mode":"trackstand"})", CompanionBody::Route, true},
        {R"({"mode":4})", CompanionBody::Route, true},
    };
    model.start();
    for (const Case& c : cases) {
        ASSERT_TRUE(model.applyAnswer(answerOf(c.state)));
        EXPECT_EQ(model.body(), c.body) << c.state;
        EXPECT_EQ(model.showsTitleBar(), c.titleBar) << c.state;
    }
    // Being signed out is read when body() is called and wins over the last state, so neither a
    // poll nor a clock step is needed.
    service.signedIn = false;
    EXPECT_EQ(model.body(), CompanionBody::SignedOut);
}

TEST_F(CompanionModelTest, SignedOutNothingIsFetchedOrSent)
{
    // This has to come before start(), which otherwise polls at once.
    service.signedIn = false;
    model.start();
    model.send({.type = QStringLiteral("pause")});
    scheduler.advance(5s);
    EXPECT_EQ(service.pollsSent, 0);
    EXPECT_TRUE(service.sent.empty());
}

TEST_F(CompanionModelTest, CommandsGoOneAtATimeInTapOrderAndEachTakenOnePollsAgainAfter350Ms)
{
    model.start();
    service.answer(R"({"mode":"workout"})");
    model.send({.type = QStringLiteral("pause")});
    model.send({.type = QStringLiteral("ergBias"), .value = 1.0});
    model.send({.type = QStringLiteral("resume")});
    ASSERT_EQ(service.sent.size(), 1u) << "the next waits for the service to take this one";
    service.acceptCommand();
    ASSERT_EQ(service.sent.size(), 2u);
    service.acceptCommand();
    // The first of these two takes "ergBias", which releases "resume", and the second takes
    // "resume".
    service.acceptCommand();
    ASSERT_EQ(service.sent.size(), 3u);
    EXPECT_EQ(service.sent[0].type, QStringLiteral("pause"));
    EXPECT_EQ(service.sent[1].value, 1.0);
    EXPECT_EQ(service.sent[2].type, QStringLiteral("resume"));
    // Three commands taken at the same instant lead to one poll, not three. At 350 ms the regular
    // 1200 ms tick is still far off, so this poll can only come from the commands.
    scheduler.advance(349ms);
    EXPECT_EQ(service.pollsSent, 1);
    scheduler.advance(1ms);
    EXPECT_EQ(service.pollsSent, 2);
}

TEST_F(CompanionModelTest, AFailedCommandIsReportedAndTheNextIsStillSent)
{
    model.start();
    service.answer(R"({"mode":"workout"})");
    QSignalSpy failed(&model, &CompanionModel::commandFailed);
    model.send({.type = QStringLiteral("stop")});
    model.send({.type = QStringLiteral("resume")});
    service.acceptCommand(false);
    EXPECT_EQ(failed.count(), 1);
    ASSERT_EQ(service.sent.size(), 2u);
    service.acceptCommand();
    EXPECT_EQ(failed.count(), 1);
    scheduler.advance(CompanionModel::kPollAfterCommand);
    EXPECT_EQ(service.pollsSent, 2) << "only the taken command polls again";
}

TEST_F(CompanionModelTest, TheFirstHubStateSendsOneScanPerOpening)
{
    model.start();
    service.answer(kHub);
    EXPECT_TRUE(service.sent.empty()) << "after the view's frame";
    // The scan is queued with zero delay, so it needs a scheduler step even though no time passes.
    scheduler.advance(0ms);
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].type, QStringLiteral("scan"));
    service.acceptCommand();
    for (const char* state : {kWorkout, kHub}) {
        scheduler.advance(CompanionModel::kPollInterval);
        // Answering a poll can send another that was asked for meanwhile, so the queue is drained
        // until it is empty.
        while (!service.polls.empty())
            service.answer(state);
    }
    scheduler.advance(1s);
    EXPECT_EQ(service.sent.size(), 1u);
}

TEST_F(CompanionModelTest, ASimulatedHubIsNotScanned)
{
    model.start();
    service.answer(R"({"mode":"home","simulado":true})");
    // One second is past the point where a scan would go out, yet short of the next poll at 1200
    // ms.
    scheduler.advance(1s);
    EXPECT_TRUE(service.sent.empty());
}

TEST_F(CompanionModelTest, ClosedWithAPollACommandAndTheScanPendingMakesNoRequestAfterwards)
{
    model.start();
    service.answer(kHub);
    // The scan is due after the frame; a command waits on the service; a poll is in flight.
    model.send({.type = QStringLiteral("selectTrainer"), .target = QStringLiteral("AA")});
    scheduler.advance(CompanionModel::kPollInterval);
    ASSERT_EQ(service.polls.size(), 1u);
    model.send({.type = QStringLiteral("selectStrap"), .target = QStringLiteral("-")});
    model.close();
    const int polls = service.pollsSent;
    const std::size_t sent = service.sent.size();
    // Each late reply would have an effect on an open model: the accepted command would release
    // the next in the queue and ask for a poll, and the answer would switch the body to Workout.
    service.acceptCommand();
    service.answer(R"({"mode":"workout"})");
    scheduler.advance(10s);
    EXPECT_EQ(service.pollsSent, polls);
    EXPECT_EQ(service.sent.size(), sent);
    EXPECT_EQ(model.body(), CompanionBody::Hub) << "the late answer is dropped";
}

TEST_F(CompanionModelTest, TheStartButtonRule)
{
    // Starting needs canStart as a real boolean, a selected trainer or a simulated session, and no
    // connection in progress. The text "true" does not count.
    const struct Case {
        const char* state;
        bool enabled;
    } cases[] = {
        {R"({"mode":"home","canStart":true,"selectedTrainerId":"AA"})", true},
        {R"({"mode":"home","canStart":true,"simulado":true})", true},
        {R"({"mode":"home","canStart":true})", false},
        {R"({"mode":"home","canStart":false,"selectedTrainerId":"AA"})", false},
        {R"({"mode":"home","canStart":true,"selectedTrainerId":"AA","connecting":true})", false},
        {R"({"mode":"home","canStart":"true","selectedTrainerId":"AA"})", false},
    };
    model.start();
    for (const Case& c : cases) {
        ASSERT_TRUE(model.applyAnswer(answerOf(c.state)));
        EXPECT_EQ(model.canStartRide(), c.enabled) << c.state;
    }
}

} // namespace
