// Two computers on one stand-in account and fake time: A is the riding computer's hub side (its bridge, its own
// scanner on the simulated central), B the companion screen in a navigator, driven by clicks.
#include "ui/companion/companion_screen.h"

#include "../../backend/backend_fixture.h"
#include "backend/account_controller.h"
#include "backend/backend_companion_channel.h"
#include "ble/ble_central_factory.h"
#include "ble/simulated_ble_central.h"
#include "ble/simulated_ftms_trainer.h"
#include "companion/ride_bridge.h"
#include "companion/ride_command.h"
#include "companion_probe.h"
#include "fake_keychain.h"
#include "navigator_window.h"
#include "render_output.h"
#include "trainer/ftms_trainer.h"
#include "trainer/heart_rate_monitor.h"
#include "ui/hub/hub_companion.h"
#include "ui/kit/button.h"
#include "ui/kit/navigator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

// GCC 12 with the sanitizers takes the optional profile name of a fresh HomeState for uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// SetUp compares this id with each peripheral of the simulated central to find the trainer that
// the test later slows down and makes refuse a connection.
const QString kTrainerId = QStringLiteral("5A:00:00:00:00:01");
const QString kBandId = QStringLiteral("5A:00:00:00:00:02");

// One entry for each call of ride(), added before the connection is tried. A ride whose trainer
// refuses therefore still counts, with both flags left false.
struct Ride {
    bool trainerConnected = false;
    bool strapAttached = false;
};

// Carries one full loop between the two sides. A click on B becomes a command on the service,
// bridgeA passes it to hubSide, and the state that hubSide fills goes back the same way to B's
// screen. Neither side touches the other's objects, so a test has to let fake time pass before a
// click shows its effect.
class TwoDevicesTest : public BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        // The fonts before any widget: loading them later pulls faces from under laid-out labels.
        theme = appFontsTheme();
        // Both controllers are given this one token, which is what makes them two devices of a
        // single account.
        token = addAccount(QStringLiteral("bea@example.com"), true);
        accountA = signedIn(keychainA);
        accountB = signedIn(keychainB);

        central = createBleCentral(BleBackend::Simulated, scheduler);
        for (SimulatedPeripheral* p : static_cast<SimulatedBleCentral&>(*central).peripherals()) {
            // The cast is unchecked and relies on this id belonging to the FTMS trainer. With no
            // match the pointer stays null, which the test asserts before anything else.
            if (p->remoteId() == kTrainerId)
                trainer = static_cast<SimulatedFtmsTrainer*>(p);
        }
        hubSide = std::make_unique<HubCompanion>(HubCompanion::Options{
            .central = central.get(),
            .clock = clock,
            .scheduler = scheduler,
            .slot = slot,
            .rideWith = [this](RideLaunchRequest request, RideLaunchSlot::Lease lease) -> QCoro::Task<> {
                return ride(std::move(request), std::move(lease));
            },
            .sources = {
                .profile = [] { return std::optional(CyclistProfile{.name = QStringLiteral("Bea"), .ftpWatts = 250}); },
                .planned = [] { return std::vector<PlannedWorkout>{}; },
                .circuit3d = [] { return std::optional<CourseRoute>(); },
                .loadCircuit = {},
                .workoutLanguage = [] { return QStringLiteral("es"); },
            },
        });
        // The bridge works on this channel by reference, so the channel has to be built first and
        // outlive it.
        channelA = std::make_unique<BackendCompanionChannel>(SignedInClient(*accountA));
        bridgeA = std::make_unique<RideBridge>(
            *channelA, [this](const RideCommand& command) { hubSide->onCommand(command); },
            [this] {
                // Builds a fresh state each time the bridge asks for one: the profile name is set
                // here, and hubSide adds what it knows to the same object before it is turned into
                // JSON.
                HomeState state;
                state.profileName = std::optional<QString>(QStringLiteral("Bea"));
                hubSide->fillState(state);
                return toJson(state);
            },
            scheduler);
        bridgeA->start();

        window.resize(480, 900);
        navigator = new Navigator;
        holdNavigator(window, navigator);
        window.show();
        screenB = new CompanionScreen(CompanionModel::linkOver(*accountB),
                                      CompanionScreen::Services{.clock = clock, .scheduler = scheduler}, theme);
        navigator->push(screenB);
    }

    // The order matters. The navigator goes first, while B's account, the clock and the scheduler
    // still exist. The bridge goes before hubSide because both of its callbacks dereference
    // hubSide.
    void TearDown() override
    {
        delete navigator;
        navigator = nullptr;
        bridgeA.reset();
        hubSide.reset();
    }

    // Feeds the controller a ready-made sign-in answer instead of logging in, so no password or
    // request is needed. The token must already have been set by addAccount.
    std::unique_ptr<AccountController> signedIn(FakeKeychain& keychain)
    {
        auto account = std::make_unique<AccountController>(keychain, scheduler,
                                                           AccountController::Settings{.baseUrl = standin.baseUrl()});
        Json answer = Json::object();
        answer["token"] = token.toStdString();
        answer["emailVerified"] = true;
        answer["profile"] = Json{{"id", "u-1"}, {"name", "Bea"}, {"email", "bea@example.com"}};
        account->apply(answer);
        return account;
    }

    // Stands in for the real ride: connects the chosen devices, notes what it got and disconnects
    // again. The lease is a by-value parameter, so it lives in the coroutine's frame across each
    // co_await.
    QCoro::Task<> ride(RideLaunchRequest, RideLaunchSlot::Lease lease)
    {
        rides.push_back(Ride{});
        // An index is kept, not a reference, because another ride may be appended during the
        // co_await and move the vector's elements.
        const std::size_t index = rides.size() - 1;
        std::unique_ptr<Trainer> connected;
        if (hubSide)
            connected = co_await hubSide->connectChosen();
        // A failed connection gives a null trainer; the ride then skips straight to releasing the
        // lease.
        if (connected) {
            rides[index].trainerConnected = connected->connectionState() == TrainerConnectionState::Connected;
            // The strap can only be asked of an FtmsTrainer, so any other kind of trainer counts
            // as having none.
            const auto* ftms = dynamic_cast<const FtmsTrainer*>(connected.get());
            rides[index].strapAttached = ftms != nullptr && ftms->strap() != nullptr;
            co_await releaseTrainer(std::move(connected));
        }
        // Released only once the trainer has been let go, so a slot that is no longer busy means
        // that the ride is completely over.
        lease.release();
    }

    // Fake time in small steps, each with the loopback requests it started answered.
    void pass(Millis span)
    {
        // Whole steps only, so a span is rounded up: 250 ms passes as three steps, 300 ms of fake
        // time.
        for (Millis done{0}; done < span; done += 100ms) {
            scheduler.advance(100ms);
            // Several turns of the event loop, since one handled event can queue the next before a
            // request is even sent.
            for (int i = 0; i < 30; ++i)
                QCoreApplication::processEvents();
            waitUntil(
                [&] {
                    return accountA->client().requestsInFlight() == 0 && accountB->client().requestsInFlight() == 0;
                },
                std::chrono::milliseconds(2000));
        }
    }

    // Checks before each step, so a condition that already holds costs no fake time, and once more
    // after the last step. The default limit of 20 s allows 200 steps of 100 ms.
    bool passUntil(const std::function<bool()>& condition, Millis limit = 20s)
    {
        for (Millis done{0}; done < limit; done += 100ms) {
            if (condition())
                return true;
            pass(100ms);
        }
        return condition();
    }

    // Looked up anew on each call and not stored, so a test line does not depend on whether the
    // view was rebuilt while time passed.
    QAbstractButton* pickNamed(const QString& name) const { return companionDevicePick(screenB->hubView(), name); }
    Button* firstStart() const { return companionFirstStart(screenB->hubView()); }

    // Matches the whole label text exactly. It is also false while there is no hub view, so a
    // negative check alone does not prove that the view is there.
    bool showsLine(const QString& text) const
    {
        if (!screenB->hubView())
            return false;
        for (QLabel* l : screenB->hubView()->findChildren<QLabel*>()) {
            if (l->text() == text)
                return true;
        }
        return false;
    }

    Theme theme;
    QString token;
    FakeKeychain keychainA;
    FakeKeychain keychainB;
    std::unique_ptr<AccountController> accountA;
    std::unique_ptr<AccountController> accountB;
    std::unique_ptr<BleCentral> central;
    // Points into central, which owns the peripheral; it must not be used after central is gone.
    SimulatedFtmsTrainer* trainer = nullptr;
    RideLaunchSlot slot;
    std::unique_ptr<HubCompanion> hubSide;
    std::unique_ptr<BackendCompanionChannel> channelA;
    std::unique_ptr<RideBridge> bridgeA;
    QWidget window;
    Navigator* navigator = nullptr;
    CompanionScreen* screenB = nullptr;
    std::vector<Ride> rides;
};

TEST_F(TwoDevicesTest, TheCompanionChoosesTheDevicesAndStartsOneRideOnTheRidingComputer)
{
    ASSERT_TRUE(trainer);
    // The view appears only once a state from A has reached B, so this also shows that the bridge
    // is running.
    ASSERT_TRUE(passUntil([&] { return screenB->hubView() != nullptr; }));
    // B's first hub view sends one scan: A scans and lists both devices.
    ASSERT_TRUE(passUntil([&] { return pickNamed(QStringLiteral("Kestrovel Sim Trainer")) != nullptr; }));
    ASSERT_TRUE(passUntil([&] { return pickNamed(QStringLiteral("Kestrovel Sim HR")) != nullptr; }));
    // Finding two devices took a single scan: B's repeated polls did not start another.
    EXPECT_EQ(static_cast<SimulatedBleCentral&>(*central).scanStarts(), 1);
    ASSERT_TRUE(firstStart());
    EXPECT_FALSE(firstStart()->isEnabled()) << "no trainer chosen yet";

    QTest::mouseClick(pickNamed(QStringLiteral("Kestrovel Sim Trainer")), Qt::LeftButton);
    // Waits on A's side, since the click only sends a command. Choosing the strap next then starts
    // from a known trainer.
    ASSERT_TRUE(passUntil([&] { return hubSide->hasChosenTrainer(); }));
    QTest::mouseClick(pickNamed(QStringLiteral("Kestrovel Sim HR")), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return hubSide->chosenStrap().has_value(); }));
    // Now the way back: the button is enabled only after A's new state has reached B.
    ASSERT_TRUE(passUntil([&] { return firstStart() && firstStart()->isEnabled(); }));
    saveRender(window.grab().toImage(), QStringLiteral("companion_two_devices_hub"));

    // Two starts in one poll: one ride, on the connected trainer with its strap.
    QTest::mouseClick(firstStart(), Qt::LeftButton);
    QTest::mouseClick(firstStart(), Qt::LeftButton);
    // A ride that has begun and a free slot together mean that the first ride has ended, not that
    // none has started.
    ASSERT_TRUE(passUntil([&] { return !rides.empty() && !slot.isBusy(); }));
    // Leaves time for a second ride to show up, so that the count below would catch a start that
    // was merely late.
    pass(3s);
    ASSERT_EQ(rides.size(), 1u);
    EXPECT_TRUE(rides[0].trainerConnected);
    EXPECT_TRUE(rides[0].strapAttached);

    // A refused connection: "Conectando…", then the amber error, and A obeys again.
    trainer->setLatency({.connect = 2000ms, .discovery = 200ms, .operation = 20ms});
    // Only the next connection is refused. The 2 s connect time set above spans 20 steps of
    // pass(), long enough for the connecting state to travel to B and be seen.
    trainer->failConnects(1);
    QTest::mouseClick(firstStart(), Qt::LeftButton);
    EXPECT_TRUE(passUntil([&] { return showsLine(QStringLiteral("Conectando…")); }));
    ASSERT_TRUE(passUntil([&] { return showsLine(kConnectFailedText); }));
    EXPECT_FALSE(showsLine(QStringLiteral("Conectando…")));
    ASSERT_TRUE(passUntil([&] { return firstStart() && firstStart()->isEnabled(); }));
    QTest::mouseClick(firstStart(), Qt::LeftButton);
    // Three entries: the good ride, the refused one, which was recorded before it tried to
    // connect, and this retry at index 2.
    ASSERT_TRUE(passUntil([&] { return rides.size() == 3 && !slot.isBusy(); }));
    EXPECT_TRUE(rides[2].trainerConnected);
}

} // namespace
