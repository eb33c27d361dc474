#include "companion/ride_bridge.h"

#include "../backend/backend_fixture.h"
#include "backend/account_controller.h"
#include "backend/backend_companion_channel.h"
#include "core/json_read.h"
#include "fake_keychain.h"

#include <QCoreApplication>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kState = "/api/ride/state";
const QByteArray kCommands = "/api/ride/commands";
using standin::Fault;

// Replaces the server's own answer to one poll with `body`. The delay runs on the test scheduler,
// so a late answer arrives only when a test advances the clock far enough.
Fault commandsAnswer(const QByteArray& body, Millis delay = Millis{0})
{
    return Fault{.body = body, .delay = delay};
}

class RideBridgeTest : public test::BackendFixture {
protected:
    // The order follows the dependencies: the base fixture comes first, the channel needs the
    // account, and the bridge needs the channel. The account exists on the server afterwards, but
    // the riding device is still signed out until signIn() is called.
    void SetUp() override
    {
        BackendFixture::SetUp();
        token = addAccount(QStringLiteral("ana@example.com"), true);
        account = std::make_unique<AccountController>(keychain, scheduler,
                                                      AccountController::Settings{.baseUrl = standin.baseUrl()});
        channel = std::make_unique<BackendCompanionChannel>(SignedInClient(*account));
        companion = std::make_unique<BackendClient>(standin.baseUrl(), scheduler);
        bridge = make();
    }

    // Applies a ready-made sign-in answer instead of going through a login request. It then waits
    // for whatever the sign-in itself sent, so that later counts and waits start from a quiet
    // client. A failed assertion here returns only from this helper, not from the test that called
    // it.
    void signIn()
    {
        Json answer = Json::object();
        answer["token"] = token.toStdString();
        answer["emailVerified"] = true;
        answer["profile"] = Json{{"id", "u-1"}, {"name", "Ana"}, {"email", "ana@example.com"}};
        account->apply(answer);
        ASSERT_TRUE(idle());
    }

    // Builds a bridge wired to the fixture without starting it, so loops can replace the bridge
    // for each variant. The state callback reads `state` and `stateFails` at the moment of each
    // publish, which lets a test change them between ticks.
    std::unique_ptr<RideBridge> make()
    {
        auto made = std::make_unique<RideBridge>(
            *channel, [this](const RideCommand& command) { onCommand(command); },
            [this] {
                if (stateFails)
                    throw std::runtime_error("no state");
                return state;
            },
            scheduler);
        RideBridge* raw = made.get();
        // The bridge is both sender and receiver of the connection, so the connection ends with it
        // and the captured raw pointer is never used after its destruction.
        QObject::connect(raw, &Observable::changed, raw, [this, raw] { flags.push_back(raw->companionConnected()); });
        return made;
    }

    void onCommand(const RideCommand& command)
    {
        // The command is recorded before the reaction runs, because a reaction may stop or destroy
        // the bridge that is calling.
        received.push_back(command);
        if (reaction)
            reaction(command);
    }

    // These count requests that reached the server, whether or not they have been answered.
    int publishes() const { return standin.countOf("POST", kState); }
    int polls() const { return standin.countOf("GET", kCommands); }

    // Every request of the riding device answered.
    bool idle()
    {
        // This is also true when nothing has been sent yet, so a test that needs a particular
        // request must wait for its count as well. The companion's client is separate and does not
        // count here.
        return test::waitUntil([&] { return account->client().requestsInFlight() == 0; });
    }
    // The counts must match exactly, so one request too many makes the wait fail just as a missing
    // one does.
    bool idleAfter(int publishCount, int pollCount)
    {
        return test::waitUntil([&] {
            return publishes() == publishCount && polls() == pollCount && account->client().requestsInFlight() == 0;
        });
    }
    // One second of the bridge, with every request of that second answered.
    bool tick()
    {
        scheduler.advance(1s);
        return idle();
    }
    // Lets the loop run without a condition to wait for: what a test then asserts did not happen.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    // Queues a command on the server as the companion would and returns once it has been accepted.
    // The bridge sees it only at its next poll.
    void send(RideCommandRequest command)
    {
        auto sent = run(companion->sendRideCommand(token, std::move(command)));
        ASSERT_FALSE(sent.failed()) << sent.errorMessage();
    }

    FakeKeychain keychain;
    QString token;
    std::unique_ptr<AccountController> account;
    // The riding device's link, over the account's client.
    std::unique_ptr<BackendCompanionChannel> channel;
    std::unique_ptr<BackendClient> companion;
    // Declared after the account and the channel it works through, so it is destroyed before them.
    std::unique_ptr<RideBridge> bridge;
    Json state = Json{{"mode", "home"}, {"running", false}};
    bool stateFails = false;
    std::vector<RideCommand> received;
    std::function<void(const RideCommand&)> reaction;
    // companionConnected() at each notification.
    std::vector<bool> flags;
};

TEST_F(RideBridgeTest, StartedSignedOutStaysIdle)
{
    // Starting while signed out does nothing and is not remembered: the owner has to call start()
    // again after the sign-in, as the end of this test shows.
    bridge->start();
    EXPECT_FALSE(bridge->isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "no timer runs";
    scheduler.advance(5s);
    settle();
    EXPECT_EQ(publishes() + polls(), 0);
    EXPECT_FALSE(bridge->companionConnected());
    EXPECT_TRUE(flags.empty());

    signIn();
    scheduler.advance(5s);
    settle();
    EXPECT_EQ(publishes(), 0) << "a later sign-in does not start it";
}

TEST_F(RideBridgeTest, PublishesTheStateAtOnceAndEverySecondAndPollsEverySecond)
{
    signIn();
    state = Json::parse(R"({"mode":"workout","running":true,"paused":false,"idle":false,"elapsedSeconds":12})");
    bridge->start();
    EXPECT_TRUE(bridge->isRunning());
    // The first publish goes out at start, but the first poll comes a second later, so publishes
    // stay one ahead of polls in a run without failures.
    ASSERT_TRUE(idleAfter(1, 0));
    const auto sent = standin.requestsTo("POST", kState).front();
    EXPECT_EQ(sent.body, QByteArray::fromStdString(state.dump())) << "the map as it is, keys in order";
    EXPECT_EQ(sent.header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(standin.rideStateOf(QStringLiteral("ana@example.com")), state);

    // One millisecond short of the second nothing may be sent; the single millisecond below then
    // brings both requests.
    scheduler.advance(999ms);
    settle();
    EXPECT_EQ(publishes(), 1);
    EXPECT_EQ(polls(), 0);
    state["elapsedSeconds"] = 13;
    scheduler.advance(1ms);
    ASSERT_TRUE(idleAfter(2, 1));
    EXPECT_EQ(standin.rideStateOf(QStringLiteral("ana@example.com")), state);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(tick());
    // Three more ticks on top of 2 publishes and 1 poll make 5 and 4.
    ASSERT_TRUE(idleAfter(5, 4));
}

TEST_F(RideBridgeTest, AStateThatFailsIsNotPublishedThatSecond)
{
    signIn();
    // The state callback throws both at start and at the first tick, so neither publishes, yet the
    // poll still goes out. Once the callback works again, the next tick publishes without a
    // restart.
    stateFails = true;
    bridge->start();
    ASSERT_TRUE(idle());
    scheduler.advance(1s);
    ASSERT_TRUE(idleAfter(0, 1));
    stateFails = false;
    scheduler.advance(1s);
    ASSERT_TRUE(idleAfter(1, 2));
}

TEST_F(RideBridgeTest, CommandsReachThePageInQueueOrderAndTheCompanionIsSeen)
{
    signIn();
    bridge->start();
    ASSERT_TRUE(idleAfter(1, 0));
    send({.type = QStringLiteral("pause")});
    send({.type = QStringLiteral("gotoStep"), .value = 2.6});
    send({.type = QStringLiteral("rideOn"), .target = QStringLiteral("Bea")});
    // The server reports a companion as connected after it has read the state. Without this read
    // the flag would stay false and nothing would be notified.
    auto read = run(companion->rideState(token)); // the companion reads the state: it is connected
    ASSERT_FALSE(read.failed());

    scheduler.advance(1s);
    ASSERT_TRUE(idleAfter(2, 1));
    ASSERT_EQ(received.size(), 3u);
    // The bridge hands values on untouched: 2.6 is not rounded to a step here.
    const std::vector<RideCommand> expected{
        {QStringLiteral("pause"), std::nullopt, std::nullopt},
        {QStringLiteral("gotoStep"), 2.6, std::nullopt},
        {QStringLiteral("rideOn"), std::nullopt, QStringLiteral("Bea")},
    };
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(bridge->companionConnected());
    EXPECT_EQ(flags, std::vector<bool>{true});

    scheduler.advance(1s);
    ASSERT_TRUE(idleAfter(3, 2));
    EXPECT_EQ(received.size(), 3u) << "each command once";
}

TEST_F(RideBridgeTest, AStartThatDropsWhatWaitedTakesItOnceAndDeliversOnlyWhatComesAfter)
{
    signIn();
    send({.type = QStringLiteral("scan")});
    send({.type = QStringLiteral("startWorkout"), .target = QStringLiteral("recovery-30")});
    // Dropping sends no poll of its own, as the count of 0 below shows. The first regular poll
    // takes both waiting commands off the server's queue and they are discarded, so the later
    // pause is the first one delivered.
    bridge->start(RideBridge::Waiting::Drop);
    ASSERT_TRUE(idleAfter(1, 0));
    scheduler.advance(1s);
    ASSERT_TRUE(idleAfter(2, 1));
    EXPECT_TRUE(received.empty()) << "what waited was meant for another page";

    send({.type = QStringLiteral("pause")});
    scheduler.advance(1s);
    ASSERT_TRUE(idleAfter(3, 2));
    EXPECT_EQ(received, (std::vector<RideCommand>{{QStringLiteral("pause"), std::nullopt, std::nullopt}}));

    // A plain restart obeys what waited again.
    bridge->stop();
    send({.type = QStringLiteral("resume")});
    bridge->start();
    // The restart publishes at once, which makes 4, and leaves the polls at 2; the waiting command
    // arrives with the poll a second later.
    ASSERT_TRUE(idleAfter(4, 2));
    scheduler.advance(1s);
    ASSERT_TRUE(idleAfter(5, 3));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received.back().type, QStringLiteral("resume"));
}

TEST_F(RideBridgeTest, OneMalformedCommandIsSkippedAndTheOthersAreDelivered)
{
    // Three entries are malformed in different ways: a type that is a number, a value that is
    // text, and an entry that is not an object. The flag of the same answer still counts.
    standin.addFault("GET", kCommands,
                     commandsAnswer(R"({"companionConnected":true,"commands":[{"type":"pause"},{"type":3},)"
                                    R"({"type":"gotoStep","value":"2"},"skip",{"type":"resume"}]})"));
    signIn();
    bridge->start();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tick());
    ASSERT_TRUE(idleAfter(2, 1));
    const std::vector<RideCommand> expected{
        {QStringLiteral("pause"), std::nullopt, std::nullopt},
        {QStringLiteral("resume"), std::nullopt, std::nullopt},
    };
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(bridge->companionConnected());
}

TEST_F(RideBridgeTest, TheFlagFollowsExactlyTrueAndNotifiesOnlyOnAChange)
{
    // `connected` and `commands` are the state after the case, not the effect of the case alone:
    // `commands` is the running number of delivered commands.
    struct Case {
        const char* what;
        Fault answer;
        bool connected;
        size_t commands;
    };
    // The cases build on one another, so their order matters. An answer that fails as a whole
    // keeps the last flag, even when it says false beside an invalid command list. A readable
    // answer whose flag is absent or is not the boolean true clears it, and its commands are still
    // delivered.
    const Case cases[] = {
        {"connected", commandsAnswer(R"({"companionConnected":true,"commands":[]})"), true, 0},
        {"still connected, commands null", commandsAnswer(R"({"companionConnected":true,"commands":null})"), true, 0},
        {"a failed request keeps it", Fault{.status = 500, .body = R"({"error":"x"})"}, true, 0},
        {"an answer that is not JSON keeps it", commandsAnswer("oops"), true, 0},
        {"commands not a list keeps it", commandsAnswer(R"({"companionConnected":false,"commands":"pause"})"), true, 0},
        {"the text yes", commandsAnswer(R"({"companionConnected":"yes","commands":[{"type":"skip"}]})"), false, 1},
        {"absent, commands absent", commandsAnswer(R"({})"), false, 1},
        {"connected again", commandsAnswer(R"({"companionConnected":true})"), true, 1},
        {"false", commandsAnswer(R"({"companionConnected":false,"commands":[]})"), false, 1},
    };
    signIn();
    bridge->start();
    ASSERT_TRUE(idle());
    int n = 0;
    for (const auto& c : cases) {
        standin.addFault("GET", kCommands, c.answer);
        scheduler.advance(1s);
        ++n;
        // After n ticks there have been n polls and n + 1 publishes, the extra one being that of
        // the start.
        ASSERT_TRUE(idleAfter(n + 1, n)) << c.what;
        EXPECT_EQ(bridge->companionConnected(), c.connected) << c.what;
        EXPECT_EQ(received.size(), c.commands) << c.what;
    }
    // Nine polls give only four notifications, one for each time the flag really changes.
    EXPECT_EQ(flags, (std::vector<bool>{true, false, true, false}));
}

TEST_F(RideBridgeTest, StopClearsTheFlagAndNotifies)
{
    standin.addFault("GET", kCommands, commandsAnswer(R"({"companionConnected":true,"commands":[]})"));
    signIn();
    bridge->start();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tick());
    ASSERT_TRUE(idleAfter(2, 1));
    ASSERT_TRUE(bridge->companionConnected());
    // Stopping ends the connection as far as the owner can see: the flag was true, so clearing it
    // is a change and is notified.
    bridge->stop();
    EXPECT_FALSE(bridge->isRunning());
    EXPECT_FALSE(bridge->companionConnected());
    EXPECT_EQ(flags, (std::vector<bool>{true, false}));
    scheduler.advance(5s);
    settle();
    EXPECT_EQ(publishes(), 2);
    EXPECT_EQ(polls(), 1);

    bridge->start();
    ASSERT_TRUE(idleAfter(3, 1)) << "started again by its owner";
}

TEST_F(RideBridgeTest, ALateAnswerAfterStopRestartOrDestructionChangesNothing)
{
    enum class Then { Stop, Destroy, Restart };
    for (const Then then : {Then::Stop, Then::Destroy, Then::Restart}) {
        // Each round starts with empty counts and records and a new bridge, because the assertions
        // below use absolute numbers.
        standin.clearRequests();
        received.clear();
        flags.clear();
        bridge = make();
        standin.addFault("GET", kCommands,
                         commandsAnswer(R"({"companionConnected":true,"commands":[{"type":"pause"}]})", 3s));
        signIn();
        // Taken after the sign-in, so timers that belong to the account are not mistaken for the
        // bridge's.
        const int timersBefore = scheduler.pendingCount();
        bridge->start();
        ASSERT_TRUE(idle());
        scheduler.advance(1s);
        // Waits only until the poll has reached the server. Its answer is still held back for 3 s,
        // so the switch below acts with the poll under way.
        ASSERT_TRUE(test::waitUntil([&] { return polls() == 1; }));
        switch (then) {
        case Then::Stop:
            bridge->stop();
            break;
        case Then::Destroy:
            bridge.reset();
            break;
        case Then::Restart:
            // The bridge is running again when the old answer arrives, so checking that it runs is
            // not enough: the answer has to be recognised as belonging to the earlier run.
            bridge->stop();
            bridge->start();
            break;
        }
        scheduler.advance(3s); // the answer arrives
        ASSERT_TRUE(idle());
        settle();
        EXPECT_TRUE(received.empty()) << int(then);
        EXPECT_TRUE(flags.empty()) << int(then);
        if (bridge) {
            EXPECT_FALSE(bridge->companionConnected()) << int(then);
        } else {
            EXPECT_EQ(scheduler.pendingCount(), timersBefore) << "no timer of the bridge is left";
            EXPECT_EQ(publishes(), 2) << "the one at start and the one of the poll's second";
            EXPECT_EQ(polls(), 1);
        }
    }
}

TEST_F(RideBridgeTest, AtMostOnePublishAndOnePollInFlight)
{
    // The publish sent at 0 s is answered at 5 s, and the poll sent at 1 s is answered at 6 s.
    standin.addFault("POST", kState, Fault{.delay = 5s});
    standin.addFault("GET", kCommands, commandsAnswer(R"({"commands":[{"type":"skip"}]})", 5s));
    signIn();
    bridge->start();
    ASSERT_TRUE(test::waitUntil([&] { return publishes() == 1; }));
    scheduler.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return polls() == 1; }));
    scheduler.advance(3s); // ticks at 2, 3 and 4 s find both unanswered
    settle();
    EXPECT_EQ(publishes(), 1);
    EXPECT_EQ(polls(), 1);
    scheduler.advance(1s); // the publish is answered at 5 s; the tick of 5 s still found it under way
    ASSERT_TRUE(test::waitUntil([&] { return account->client().requestsInFlight() == 1; }));
    EXPECT_EQ(publishes(), 1);
    scheduler.advance(1s); // the poll is answered at 6 s; the tick of 6 s publishes
    // The tick of 6 s publishes but still finds the poll unanswered, which gives 2 and 1. The tick
    // of 7 s sends both and gives 3 and 2.
    ASSERT_TRUE(idleAfter(2, 1));
    EXPECT_EQ(received.size(), 1u);
    ASSERT_TRUE(tick());
    ASSERT_TRUE(idleAfter(3, 2)) << "both go on";
}

// A hung proxy holds one poll for good: the poll ends at the client's inactivity limit and the next tick polls
// again, so commands queued meanwhile are delivered.
TEST_F(RideBridgeTest, APollUnansweredForGoodDoesNotStopLaterPolls)
{
    // No state to publish: the polls are the only requests.
    stateFails = true;
    standin.addFault("GET", kCommands, Fault{.hold = true});
    signIn();
    bridge->start();
    scheduler.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return polls() == 1; }));
    // The command waits in the server's queue while the held poll blocks the bridge, so only a new
    // poll can bring it.
    send({.type = "skip"});

    // The ticks meanwhile find the poll under way and send nothing.
    scheduler.advance(BackendClient::kRequestInactivity - 1ms);
    // Whatever else the client sent meanwhile (the heartbeat) is answered.
    ASSERT_TRUE(test::waitUntil([&] { return account->client().requestsInFlight() == 1; }));
    settle();
    EXPECT_EQ(polls(), 1);
    EXPECT_TRUE(received.empty());

    // Abandoned 20 s after it was sent; the tick of that moment or the next one polls again.
    scheduler.advance(1ms);
    scheduler.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].type, "skip");
    ASSERT_TRUE(idle());
    // One or two polls may have followed the abandoned one, so the check is relative to the count
    // at this point.
    const int before = polls();
    ASSERT_TRUE(tick());
    EXPECT_EQ(polls(), before + 1) << "polling goes on every second";
}

TEST_F(RideBridgeTest, SignedOutWhileRunningSendsNothingMore)
{
    signIn();
    bridge->start();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tick());
    ASSERT_TRUE(idleAfter(2, 1));
    // Signing out does not stop the bridge: its ticks go on but send nothing. This differs from
    // starting while signed out, where no timer is created at all.
    run(account->logout());
    scheduler.advance(5s);
    settle();
    EXPECT_TRUE(bridge->isRunning()) << "the timers run on until stop";
    EXPECT_EQ(publishes(), 2);
    EXPECT_EQ(polls(), 1);
}

TEST_F(RideBridgeTest, AHandlerThatStopsOrDestroysTheBridgeGetsNoFurtherCommands)
{
    // Both commands come in one answer, so the second is already in hand when the handler ends the
    // bridge at the first.
    const QByteArray answer = R"({"companionConnected":true,"commands":[{"type":"stop"},{"type":"pause"}]})";
    enum class OnStop { Stop, Destroy };
    for (const OnStop onStop : {OnStop::Stop, OnStop::Destroy}) {
        received.clear();
        bridge = make();
        standin.addFault("GET", kCommands, commandsAnswer(answer));
        // The handler runs inside the bridge's own delivery of the batch. After each command the
        // bridge has to find out whether it still exists and still runs before it touches itself
        // or delivers the next one.
        reaction = [this, onStop](const RideCommand& command) {
            if (command.kind() != RideCommandType::Stop)
                return;
            switch (onStop) {
            case OnStop::Stop:
                bridge->stop();
                break;
            case OnStop::Destroy:
                bridge.reset();
                break;
            }
        };
        signIn();
        bridge->start();
        ASSERT_TRUE(idle());
        scheduler.advance(1s);
        // Waits for the delivery itself, since advancing the clock only sends the poll.
        ASSERT_TRUE(test::waitUntil([&] { return !received.empty(); })) << int(onStop);
        ASSERT_TRUE(idle());
        settle();
        ASSERT_EQ(received.size(), 1u) << int(onStop);
        EXPECT_EQ(received.front().type, QStringLiteral("stop"));
        if (bridge) {
            EXPECT_FALSE(bridge->isRunning()) << int(onStop);
        }
        scheduler.advance(3s);
        settle();
        EXPECT_EQ(received.size(), 1u) << int(onStop);
        // The bridge goes before the faults are cleared, so no request of this round can reach
        // into the next.
        bridge.reset();
        standin.clearFaults();
    }
}

TEST_F(RideBridgeTest, DestroyedItCancelsBothTimersAndNotifiesNoOne)
{
    standin.addFault("GET", kCommands, commandsAnswer(R"({"companionConnected":true})"));
    signIn();
    const int timersBefore = scheduler.pendingCount();
    bridge->start();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tick());
    ASSERT_TRUE(idleAfter(2, 1));
    // A running bridge holds exactly two timers, one for publishing and one for polling.
    ASSERT_EQ(scheduler.pendingCount(), timersBefore + 2);
    bridge.reset();
    EXPECT_EQ(scheduler.pendingCount(), timersBefore);
    // Unlike stop(), destruction stays silent although the flag was true, so no listener is called
    // about an object that is going away.
    EXPECT_EQ(flags, std::vector<bool>{true}) << "no last notification";
    scheduler.advance(3s);
    settle();
    EXPECT_EQ(publishes(), 2);
    EXPECT_EQ(polls(), 1);
    EXPECT_EQ(flags.size(), 1u);
}

} // namespace
