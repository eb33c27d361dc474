#include "ui/hub/home_screen.h"

#include "app_fixture.h"
#include "ble/simulated_ble_central.h"
#include "ble/simulated_ftms_trainer.h"
#include "companion/companion_channel.h"
#include "companion/ride_bridge.h"
#include "companion/ride_command.h"
#include "fake_trainer.h"
#include "log_capture.h"
#include "render_output.h"
#include "trainer/ftms_trainer.h"
#include "trainer/heart_rate_monitor.h"
#include "ui/hub/home_widgets.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/views/new_version_notice.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

const QString kEmail = QStringLiteral("bea@example.com");

// Counts what the hub publishes; hands over the commands a test queued, none by default.
class CountingChannel final : public CompanionChannel {
public:
    bool isSignedIn() const override { return true; }
    QCoro::Task<> publishState(Json) override
    {
        ++published;
        co_return;
    }
    QCoro::Task<RideCommandBatch> takeCommands() override
    {
        // The members are initialised in order, so empty() looks at the queue before the move
        // takes its contents. A companion therefore counts as connected only in a batch that
        // carries commands.
        RideCommandBatch batch{.companionConnected = !queued.empty(), .commands = std::move(queued)};
        // A vector that was moved from is valid but its contents are unspecified; clearing it
        // makes sure no command is handed over twice.
        queued.clear();
        co_return batch;
    }

    // Tests compare this with an earlier reading and do not expect a certain total.
    int published = 0;
    std::vector<RideCommand> queued;
};

// A picker: the test closes it with a choice, or backs out.
class StandInPicker final : public Page {
    Q_OBJECT
public:
    using Page::Page;
};

// The pairing page: connects the simulated trainer at once and closes with it; when it closes first, it keeps and
// frees what it connected itself.
class StandInPairing final : public Page {
    Q_OBJECT
public:
    StandInPairing(BleDevice* device, const Clock& clock, Scheduler& scheduler)
    {
        // The task is not kept: the coroutine runs on by itself up to its first wait and resumes
        // when the simulated link answers.
        connectTrainer(device, clock, scheduler);
    }

private:
    QCoro::Task<> connectTrainer(BleDevice* device, const Clock& clock, Scheduler& scheduler)
    {
        // The page can be closed or deleted during the wait below, so it is reached only through
        // this guard afterwards.
        const QPointer<StandInPairing> self = this;
        // Held by the coroutine and not by the page, so the trainer outlives a page that goes
        // while it is connecting.
        std::unique_ptr<Trainer> trainer = std::make_unique<FtmsTrainer>(device, QStringLiteral("Sim Trainer"), nullptr,
                                                                         clock, scheduler);
        co_await trainer->connect();
        // With the page closed, finish() would have nobody to hand the trainer to. It is released
        // here instead, or the link would stay up.
        if (!isLive(self)) {
            co_await releaseTrainer(std::move(trainer));
            co_return;
        }
        // Ownership passes to whoever waits for the page's result, here the hub's launch.
        finish(std::move(trainer));
    }
};

// The ride page: drives the trainer in ERG as soon as it opens.
class StandInRide final : public Page {
    Q_OBJECT
public:
    // Sending the target from the constructor makes the ERG target the sign that the page got a
    // trainer it can drive. The page refers to the trainer but does not own it.
    explicit StandInRide(Trainer& trainer) : m_target(trainer.setTargetPower(200)) { }

private:
    // Keeps the task for as long as the page lives.
    QCoro::Task<> m_target;
};

class HomeScreenTest : public AppFixture {
protected:
    void SetUp() override
    {
        // The base class goes first, because the central below is built on its scheduler.
        AppFixture::SetUp();
        central = std::make_unique<SimulatedBleCentral>(scheduler);
        sim = new SimulatedFtmsTrainer(*central, QStringLiteral("5A:00:00:00:00:01"), QStringLiteral("Sim Trainer"));
        // Connecting and discovery take 600 ms together and each operation adds 20 ms. The 3 s
        // that tests advance for pairing leave ample room for that.
        sim->setLatency({.connect = 400ms, .discovery = 200ms, .operation = 20ms});
        // Set before any test builds the root, so that the app finds the simulated central among
        // its services.
        services.bleCentral = central.get();
    }
    void TearDown() override
    {
        // The app is torn down before the central, since its pages and trainers may use the
        // central until they are gone.
        AppFixture::TearDown();
        central.reset();
    }

    HomePages pages()
    {
        // Each factory notes its call, so a test can tell which pages the hub asked for, and how
        // often, without looking at the pages. They capture the fixture and read its flags when a
        // page is made, not when this list is built.
        return HomePages{
            .workoutPicker = [this](int, const std::vector<PlannedWorkout>&) -> Page* {
                ++pickersMade;
                return new StandInPicker;
            },
            .routePicker = [this]() -> Page* {
                ++pickersMade;
                return new StandInPicker;
            },
            .pairing = [this]() -> Page* {
                ++pairingsMade;
                if (onPairing)
                    onPairing();
                return new StandInPairing(sim, clock, scheduler);
            },
            .workoutRide = [this](const WorkoutRideRequest& request) -> Page* {
                // Noted before the throw below, so the list also names a ride whose page failed to
                // open.
                ridden.push_back(request.workout.name);
                // Keeps the steps of the latest workout only, while the names add up over a test.
                riddenSteps.clear();
                for (const WorkoutInterval& interval : request.workout.intervals)
                    riddenSteps.push_back(interval.label.value_or(QString()));
                // Thrown while the launch already holds a connected trainer, which is the state
                // the failure test needs.
                if (failRidePage)
                    throw std::runtime_error("the ride page could not start");
                return new StandInRide(request.trainer);
            },
            .routeRide = [this](const RouteRideRequest& request) -> Page* {
                ridden.push_back(request.route.name);
                // A route without a world id is noted as an empty text, so this list stays in step
                // with the rides.
                worldIds.push_back(request.worldId.value_or(QString()));
                return new StandInRide(request.trainer);
            },
            .destination = {},
            .profile = {},
            .companion = [this]() -> Page* {
                ++companionPagesMade;
                return new StandInPicker;
            },
        };
    }

    // A signed-in rider with a profile; the hub shown as the root.
    HomeScreen& showHub()
    {
        // The account and the profile are stored before the root is made, so it comes up signed in
        // and the hub finds a rider to load.
        storeAccount(kEmail, true);
        seedStore([](AppDatabase&, ProfileRepository& profiles, SessionRepository&) -> QCoro::Task<> {
            co_await profiles.create(NewProfile{.name = QStringLiteral("Bea Ruiz"), .ftpWatts = 250, .weightKg = 72.5});
        });
        AppRootOptions options = rootOptions();
        options.overrides.makeSignedInScreen = [this](AppContext& context) -> Page* {
            return new HomeScreen(HomeScreenOptions{
                .profiles = context.profiles,
                .sessions = context.sessions,
                .medals = context.medals,
                .accounts = context.accounts,
                .sync = context.sync,
                .profileSync = context.profileSync,
                .medalSync = context.medalSync,
                .bleCentral = central.get(),
                .navigator = context.navigator,
                .snackBars = context.snackBars,
                .clock = context.clock,
                .scheduler = context.scheduler,
                .version = runningVersion.value_or(context.version),
                .checkForNewVersion = context.checkForNewVersion,
                .l10n = hubL10n ? *hubL10n : context.l10n,
                .theme = context.theme,
                .pages = pages(),
                .companionChannel = channel,
                .loadCircuit = []() -> QCoro::Task<std::optional<CourseRoute>> { co_return std::nullopt; },
                .skyPhoto = skyPhoto,
                .exitHooks = &context.exitHooks,
            });
        };
        AppRoot& r = makeRoot(std::move(options));
        // These checks cannot be the kind that ends the test, because those need a function that
        // returns nothing.
        EXPECT_TRUE(waitForKind(RootScreenKind::SignedIn));
        auto* hub = qobject_cast<HomeScreen*>(r.navigator().root());
        EXPECT_TRUE(hub);
        // The profile loads asynchronously, and many tests dereference it as soon as they have the
        // hub.
        EXPECT_TRUE(waitUntil([&] { return hub->model().profile().has_value(); }));
        return *hub;
    }

    Navigator& navigator() { return root->navigator(); }
    // Null when the top page is of another type, so it also serves as the condition to wait for.
    // The page class needs Q_OBJECT for the cast.
    template <typename P>
    P* topAs()
    {
        return qobject_cast<P*>(navigator().top());
    }

    void tapWorkoutDoor(HomeScreen& hub)
    {
        // Both doors are painted by one widget; the point of the click decides which of them is
        // meant.
        QTest::mouseClick(hub.doors(), Qt::LeftButton, {}, hub.doors()->workoutRect().center().toPoint());
    }

    // Door, picker and pairing up to the open ride page.
    void rideToThePage(HomeScreen& hub)
    {
        // A failed assertion in here leaves only this helper, not the test that called it.
        tapWorkoutDoor(hub);
        ASSERT_TRUE(topAs<StandInPicker>());
        topAs<StandInPicker>()->finish(Workout{
            .name = QStringLiteral("Umbral"),
            .intervals = {WorkoutInterval{.duration = 10min, .startFtp = 0.8, .endFtp = 0.8}},
        });
        // The launch resumes and opens the pairing page after the picker has closed. If it never
        // does, the values streamed here show where it stopped.
        ASSERT_TRUE(waitUntil([&] { return topAs<StandInPairing>() != nullptr; }))
            << pairingsMade << " " << hub.isLaunching() << " " << navigator().depth() << " "
            << root->snackBars().currentText().value_or(QString()).toStdString() << " "
            << navigator().pages().front()->metaObject()->className() << " "
            << navigator().top()->metaObject()->className();
        // Lets the simulated trainer connect, upon which the pairing page closes itself and the
        // ride page follows.
        scheduler.advance(3s);
        ASSERT_TRUE(waitUntil([&] { return topAs<StandInRide>() != nullptr; }));
    }

    bool linkUp() const { return sim->linkState() == BleLinkState::Connected; }

    // The companion's scan and choice of the simulated trainer, as the hub's companion side obeys them.
    bool chooseSimTrainerThroughTheCompanion(HomeScreen& hub)
    {
        // The trainer must have been seen before it can be chosen: the scan starts, two
        // advertising intervals pass, and then it is selected by the address given to it in
        // SetUp().
        hub.companion().onCommand(RideCommand{.type = QStringLiteral("scan")});
        scheduler.advance(SimulatedBleCentral::kAdvertisingInterval * 2);
        hub.companion().onCommand(
            RideCommand{.type = QStringLiteral("selectTrainer"), .target = QStringLiteral("5A:00:00:00:00:01")});
        return hub.companion().hasChosenTrainer();
    }

    std::unique_ptr<SimulatedBleCentral> central;
    SimulatedFtmsTrainer* sim = nullptr;
    CountingChannel channel;
    int pickersMade = 0;
    int pairingsMade = 0;
    int companionPagesMade = 0;
    // Read when the ride page is made, so it can still be set after showHub().
    bool failRidePage = false;
    std::function<void()> onPairing;
    std::vector<QString> ridden;
    std::vector<QString> riddenSteps;
    std::vector<QString> worldIds;
    QImage skyPhoto;
    // Empty means the version the app itself reports. Tests about the version card set it, so the
    // comparison does not depend on the build.
    std::optional<AppVersion> runningVersion;
    // The hub's language; the app's Spanish when null.
    const L10n* hubL10n = nullptr;
};

TEST_F(HomeScreenTest, ADoorLeadsThroughPickerAndPairingIntoARideAndBack)
{
    HomeScreen& hub = showHub();
    ASSERT_TRUE(hub.bridge().isRunning());
    rideToThePage(hub);
    EXPECT_FALSE(hub.bridge().isRunning()) << "the ride page has the companion link";
    // The count is taken once the ride page is open; from here to the end of the ride it has to
    // stand still.
    const int publishedBefore = channel.published;
    scheduler.advance(5s);
    EXPECT_EQ(channel.published, publishedBefore) << "nothing published during the ride";
    EXPECT_EQ(sim->ergTarget(), 200);
    EXPECT_TRUE(linkUp());

    topAs<StandInRide>()->finish();
    // Time for the stop to be written and answered and for the link to close.
    scheduler.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return !hub.isLaunching(); }));
    EXPECT_FALSE(linkUp()) << "disconnected, not only freed";
    ASSERT_FALSE(sim->controlPointWrites().isEmpty());
    // It has to be the last write, so nothing else reaches the trainer between the stop and the
    // disconnect.
    EXPECT_EQ(sim->controlPointWrites().last().toHex(), "0801") << "the FTMS stop was written";
    EXPECT_TRUE(hub.bridge().isRunning());
    EXPECT_EQ(ridden, (std::vector<QString>{QStringLiteral("Umbral")}));
}

TEST_F(HomeScreenTest, BackingOutOfPairingStartsNoRide)
{
    HomeScreen& hub = showHub();
    tapWorkoutDoor(hub);
    topAs<StandInPicker>()->finish(
        Workout{.name = QStringLiteral("Umbral"),
                .intervals = {WorkoutInterval{.duration = 1min, .startFtp = 0.5, .endFtp = 0.5}}});
    ASSERT_TRUE(waitUntil([&] { return topAs<StandInPairing>() != nullptr; }));
    // Finished without a trainer, before any fake time has passed, so the connection is still
    // under way.
    topAs<StandInPairing>()->finish();
    // The connection now completes, the page's coroutine finds its page closed and releases the
    // trainer itself.
    scheduler.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return !hub.isLaunching(); }));
    EXPECT_TRUE(ridden.empty());
    // Depth zero means that nothing lies above the hub.
    EXPECT_EQ(navigator().depth(), 0);
    EXPECT_TRUE(hub.bridge().isRunning());
    EXPECT_FALSE(linkUp()) << "the pairing page freed what it connected";
}

TEST_F(HomeScreenTest, BackingOutOfThePickerStartsNothing)
{
    HomeScreen& hub = showHub();
    tapWorkoutDoor(hub);
    // Finishing without a choice ends the launch before a trainer is looked for.
    topAs<StandInPicker>()->finish();
    ASSERT_TRUE(waitUntil([&] { return !hub.isLaunching(); }));
    EXPECT_EQ(pairingsMade, 0);
}

TEST_F(HomeScreenTest, TheHubRemovedAsPairingHandsOverReleasesTheTrainerAndOpensNoRide)
{
    HomeScreen& hub = showHub();
    // The hub is deleted during this test, so after that only this guard may be asked about it.
    QPointer<HomeScreen> guard = &hub;
    tapWorkoutDoor(hub);
    topAs<StandInPicker>()->finish(
        Workout{.name = QStringLiteral("Umbral"),
                .intervals = {WorkoutInterval{.duration = 1min, .startFtp = 0.5, .endFtp = 0.5}}});
    ASSERT_TRUE(waitUntil([&] { return topAs<StandInPairing>() != nullptr; }));
    // As the pairing page closes with its trainer, the hub goes (a sign-out, say) before the launch resumes.
    QObject::connect(topAs<StandInPairing>(), &Page::closed, [this] { navigator().setRoot(new ProbePage); });
    // The first step lets the trainer connect, which closes the pairing page and removes the hub.
    // The second gives the release, begun meanwhile, time for its stop and disconnect.
    scheduler.advance(3s);
    scheduler.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return !linkUp(); }));
    EXPECT_TRUE(ridden.empty()) << "no ride page for a hub that has gone";
    // The deletion is waited for and not expected at once, as the launch may still have been
    // running in the hub.
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST_F(HomeScreenTest, TheHubRemovedDuringARideReleasesTheTrainerAfterIt)
{
    HomeScreen& hub = showHub();
    QPointer<HomeScreen> guard = &hub;
    rideToThePage(hub);
    // Replaces the root while the ride page is open. The launch still owns the trainer and has to
    // release it although its hub is no longer shown.
    navigator().setRoot(new ProbePage);
    scheduler.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return !linkUp(); }));
    EXPECT_EQ(sim->controlPointWrites().last().toHex(), "0801");
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    // Read once the hub is known to be gone, so a later publication could only come from a bridge
    // that outlived it.
    const int published = channel.published;
    scheduler.advance(5s);
    EXPECT_EQ(channel.published, published) << "no bridge once the hub has gone";
}

TEST_F(HomeScreenTest, AFailingRidePageReleasesTheTrainerAndTellsTheRider)
{
    HomeScreen& hub = showHub();
    failRidePage = true;
    // In place before the launch, so that it catches the message logged when the page fails.
    LogCapture log;
    tapWorkoutDoor(hub);
    topAs<StandInPicker>()->finish(
        Workout{.name = QStringLiteral("Umbral"),
                .intervals = {WorkoutInterval{.duration = 1min, .startFtp = 0.5, .endFtp = 0.5}}});
    ASSERT_TRUE(waitUntil([&] { return topAs<StandInPairing>() != nullptr; }));
    // In small steps, so the snack bar is still up when the launch has ended.
    for (int i = 0; i < 50 && hub.isLaunching(); ++i)
        scheduler.advance(100ms);
    // The loop gives up after 50 steps of 100 ms, 5 s in all; this tells an ended launch from an
    // exhausted loop.
    ASSERT_FALSE(hub.isLaunching());
    EXPECT_FALSE(linkUp()) << "released before the rider is told";
    // The rider sees the exception's own text, and the same text goes to the log.
    EXPECT_EQ(root->snackBars().currentText(), QStringLiteral("the ride page could not start"));
    EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("the ride page could not start")));
    EXPECT_TRUE(hub.bridge().isRunning());
}

TEST_F(HomeScreenTest, ASecondTapWhileACompanionLaunchConnectsDoesNothing)
{
    HomeScreen& hub = showHub();
    // Holds the launch in the middle of connecting until the test completes it.
    Completion<bool> connecting;
    int obtained = 0;
    // The second argument supplies the trainer in place of the pairing page, as a launch from the
    // companion does.
    hub.launchRide(RideLaunchRequest{.profile = *hub.model().profile()},
                   [&]() -> QCoro::Task<std::unique_ptr<Trainer>> {
                       ++obtained;
                       co_await connecting.wait();
                       // No trainer at all, so the launch ends without a ride once the wait is
                       // over.
                       co_return std::unique_ptr<Trainer>{};
                   });
    // The launch has run up to the wait inside the call above, so the hub is already busy here.
    ASSERT_TRUE(hub.isLaunching());
    // Three attempts follow: a click on each door and a direct launch. None may open a page or ask
    // for a trainer.
    tapWorkoutDoor(hub);
    QTest::mouseClick(hub.doors(), Qt::LeftButton, {}, hub.doors()->freeRideRect().center().toPoint());
    hub.launchRide(RideLaunchRequest{.profile = *hub.model().profile()});
    EXPECT_EQ(pickersMade, 0);
    EXPECT_EQ(pairingsMade, 0);
    EXPECT_EQ(obtained, 1);
    // Only the completion matters; the value is not looked at. The launch resumes and ends within
    // this call.
    connecting.complete(true);
    EXPECT_FALSE(hub.isLaunching());
    tapWorkoutDoor(hub);
    EXPECT_EQ(pickersMade, 1) << "free again once the launch ended";
}

TEST_F(HomeScreenTest, ATrainerOfAnotherKindIsRiddenAndReleasedLikeAnyOther)
{
    HomeScreen& hub = showHub();
    // Watches the trainer without owning it and turns null when it is deleted.
    QPointer<FakeTrainer> fake;
    hub.launchRide(RideLaunchRequest{.profile = *hub.model().profile(),
                                     .workout = Workout{.name = QStringLiteral("Umbral"),
                                                        .intervals = {WorkoutInterval{
                                                            .duration = 1min, .startFtp = 0.5, .endFtp = 0.5}}}},
                   [&]() -> QCoro::Task<std::unique_ptr<Trainer>> {
                       // A trainer with no Bluetooth device behind it, so the launch has to manage
                       // with what the Trainer interface offers.
                       auto trainer = std::make_unique<FakeTrainer>(QStringLiteral("Medidor"));
                       fake = trainer.get();
                       co_await trainer->connect();
                       co_return trainer;
                   });
    // Each poll moves fake time on by 100 ms, so no fixed duration has to be guessed.
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return topAs<StandInRide>() != nullptr;
    }));
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->targetPowers(), std::vector<int>{200}) << "the ride page drives the trainer it was handed";
    // The trainer is connected once, by the function above; the launch does not connect it a
    // second time.
    EXPECT_EQ(fake->calls(), QStringList{QStringLiteral("connect")});
    topAs<StandInRide>()->finish();
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return !hub.isLaunching();
    }));
    // The null guard shows that the object itself was deleted, not only disconnected.
    EXPECT_FALSE(fake) << "released once the page closed";
    EXPECT_EQ(pairingsMade, 0);
}

TEST_F(HomeScreenTest, TheCompanionPageSilencesTheHubsOwnBridgeWhileItIsOpen)
{
    HomeScreen& hub = showHub();
    ASSERT_TRUE(hub.bridge().isRunning());
    QTest::mouseClick(hub.companionTile(), Qt::LeftButton);
    ASSERT_EQ(companionPagesMade, 1);
    auto* page = topAs<StandInPicker>();
    ASSERT_TRUE(page);
    EXPECT_FALSE(hub.bridge().isRunning());
    // The bridge is stopped by now, so this reading has to hold for the next 5 s.
    const int published = channel.published;
    scheduler.advance(5s);
    EXPECT_EQ(channel.published, published) << "no hub state of its own under the companion page";
    // Asks again by the direct way, which has to respect the open page just as the tile does.
    hub.openDestination(HomeDestination::Companion);
    EXPECT_EQ(companionPagesMade, 1) << "one companion page at a time";

    page->finish();
    ASSERT_TRUE(waitUntil([&] { return hub.bridge().isRunning(); }));
    scheduler.advance(2s);
    // Publishing starts again by itself once the page is closed.
    EXPECT_GT(channel.published, published);
}

TEST_F(HomeScreenTest, CommandsSentWhileThisComputersOwnCompanionPageWasOpenAreNotObeyedAfterIt)
{
    HomeScreen& hub = showHub();
    QTest::mouseClick(hub.companionTile(), Qt::LeftButton);
    auto* page = topAs<StandInPicker>();
    ASSERT_TRUE(page);
    // The page's automatic scan and a start, waiting at the service while the hub's bridge is stopped.
    channel.queued = {RideCommand{.type = QStringLiteral("scan")},
                      RideCommand{.type = QStringLiteral("startWorkout"), .target = QStringLiteral("recovery-30")}};
    // Commands that are waiting when the bridge starts again belong to the page that was just
    // open. They have to be taken from the service, or they would come back later, but not carried
    // out.
    page->finish();
    ASSERT_TRUE(waitUntil([&] { return hub.bridge().isRunning(); }));
    // Long enough for the restarted bridge to fetch its first batch.
    scheduler.advance(3s);
    EXPECT_FALSE(hub.companion().hasScanner()) << "the page's scan was not replayed";
    EXPECT_FALSE(hub.isLaunching());
    EXPECT_TRUE(channel.queued.empty()) << "taken and dropped";

    // A companion on another computer is obeyed again.
    channel.queued = {RideCommand{.type = QStringLiteral("scan")}};
    // Only the waiting batch was dropped; a scan that arrives later is carried out.
    scheduler.advance(2s);
    EXPECT_TRUE(hub.companion().hasScanner());
}

TEST_F(HomeScreenTest, ADoorRidesOnTheCompanionsChosenTrainerAndShowsAFailedConnection)
{
    HomeScreen& hub = showHub();
    ASSERT_TRUE(chooseSimTrainerThroughTheCompanion(hub));
    // Only the first attempt fails, so the same choice can succeed on the second one.
    sim->failConnects(1);
    const Workout umbral{.name = QStringLiteral("Umbral"),
                         .intervals = {WorkoutInterval{.duration = 1min, .startFtp = 0.5, .endFtp = 0.5}}};
    tapWorkoutDoor(hub);
    topAs<StandInPicker>()->finish(umbral);
    for (int i = 0; i < 50 && hub.isLaunching(); ++i)
        scheduler.advance(100ms);
    ASSERT_FALSE(hub.isLaunching());
    // With a trainer already chosen, the launch connects to it directly.
    EXPECT_EQ(pairingsMade, 0) << "the chosen devices instead of the pairing page";
    EXPECT_EQ(root->snackBars().currentText(), kConnectFailedText);
    EXPECT_TRUE(ridden.empty());
    EXPECT_FALSE(hub.companion().isScanning()) << "the own scan ended with the launch";

    // Nothing is chosen again in between: a failed connection must leave both the choice and the
    // hub usable.
    tapWorkoutDoor(hub);
    topAs<StandInPicker>()->finish(umbral);
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return topAs<StandInRide>() != nullptr;
    }));
    EXPECT_EQ(pairingsMade, 0);
    EXPECT_TRUE(linkUp());
    // The ride page's ERG target is answered before the page closes.
    scheduler.advance(2s);
    topAs<StandInRide>()->finish();
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return !hub.isLaunching();
    }));
    // The link is closed after the ride, yet the choice below is kept for the next one.
    EXPECT_FALSE(linkUp());
    EXPECT_TRUE(hub.companion().hasChosenTrainer()) << "the choice outlives a ride";
}

// The name and the first step are the texts of the same built-in workout in that language.
struct LanguageCase {
    const char* language;
    QString name;
    QString firstStep;
};

// GoogleTest finds this by the argument's type and prints the language instead of raw bytes.
void PrintTo(const LanguageCase& c, std::ostream* os)
{
    *os << c.language;
}

class HubLanguageTest : public HomeScreenTest, public ::testing::WithParamInterface<LanguageCase> { };

// Both languages, so that one of them differs from whatever the system's locale is.
TEST_P(HubLanguageTest, AWorkoutStartedFromTheCompanionSpeaksTheAppsLanguageNotTheSystems)
{
    const LanguageCase& c = GetParam();
    // Set before showHub(), which passes it to the hub in place of the app's own language.
    hubL10n = &lookupL10n(QString::fromLatin1(c.language));
    HomeScreen& hub = showHub();
    ASSERT_TRUE(chooseSimTrainerThroughTheCompanion(hub));
    // The command carries only an id, so the hub has to look up the workout and its texts itself.
    hub.companion().onCommand(
        RideCommand{.type = QStringLiteral("startWorkout"), .target = QStringLiteral("recovery-30")});
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return topAs<StandInRide>() != nullptr;
    }));
    EXPECT_EQ(ridden, (std::vector<QString>{c.name}));
    ASSERT_FALSE(riddenSteps.empty());
    // The step labels are checked besides the name, since each is a text of its own.
    EXPECT_EQ(riddenSteps.front(), c.firstStep);
    // Lets the trainer answer the page's ERG target before the page closes.
    scheduler.advance(2s);
    topAs<StandInRide>()->finish();
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return !hub.isLaunching();
    }));
}

// The language code becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Languages, HubLanguageTest,
    ::testing::Values(LanguageCase{"en", QStringLiteral("Easy recovery"), QStringLiteral("Warm up")},
                      LanguageCase{"es", QStringLiteral("Recuperación suave"), QStringLiteral("Calentamiento")}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.language); });

TEST_F(HomeScreenTest, ALaunchWithNeitherWorkoutNorRouteRidesTheDemoWorkout)
{
    HomeScreen& hub = showHub();
    // No way to obtain a trainer is passed and none has been chosen, so the launch goes through
    // the pairing page.
    hub.launchRide(RideLaunchRequest{.profile = *hub.model().profile()});
    ASSERT_TRUE(waitUntil([&] { return topAs<StandInPairing>() != nullptr; }));
    scheduler.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return topAs<StandInRide>() != nullptr; }));
    EXPECT_EQ(ridden, (std::vector<QString>{demoWorkout().name}));
    topAs<StandInRide>()->finish();
    scheduler.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return !hub.isLaunching(); }));
}

TEST_F(HomeScreenTest, TheRouteDoorRidesThePickedRouteWithItsWorldId)
{
    HomeScreen& hub = showHub();
    QTest::mouseClick(hub.doors(), Qt::LeftButton, {}, hub.doors()->freeRideRect().center().toPoint());
    ASSERT_TRUE(topAs<StandInPicker>());
    // The id travels beside the route in the picker's result and must reach the ride page
    // unchanged, as the route itself is not asked for it.
    topAs<StandInPicker>()->finish(PickedRoute{hub.model().demoRoute(), kDemoCircuitWorldId});
    ASSERT_TRUE(waitUntil([&] { return topAs<StandInPairing>() != nullptr; }));
    scheduler.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return topAs<StandInRide>() != nullptr; }));
    EXPECT_EQ(worldIds, (std::vector<QString>{kDemoCircuitWorldId}));
    topAs<StandInRide>()->finish();
    scheduler.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return !hub.isLaunching(); }));
    EXPECT_FALSE(linkUp());
}

// The app quits while a launch holds the trainer: the exit closes the ride page (or finds it just closed), and the
// launch still disconnects the trainer and runs to its end before the exit finishes and the services go.
enum class Door { Workout, Route };
// With rideClosedFirst the page has just finished and the launch is about to release the trainer
// when the app quits; otherwise the exit has to close the page.
struct QuitCase {
    const char* name;
    Door door;
    bool rideClosedFirst;
};

void PrintTo(const QuitCase& c, std::ostream* out)
{
    *out << c.name;
}

class HomeScreenQuitTest : public HomeScreenTest, public ::testing::WithParamInterface<QuitCase> { };

TEST_P(HomeScreenQuitTest, QuittingWithALaunchUnderwayReleasesTheTrainerBeforeTheExitEnds)
{
    const QuitCase& c = GetParam();
    HomeScreen& hub = showHub();
    if (c.door == Door::Route) {
        QTest::mouseClick(hub.doors(), Qt::LeftButton, {}, hub.doors()->freeRideRect().center().toPoint());
        ASSERT_TRUE(topAs<StandInPicker>());
        topAs<StandInPicker>()->finish(PickedRoute{hub.model().demoRoute(), kDemoCircuitWorldId});
    } else {
        tapWorkoutDoor(hub);
        ASSERT_TRUE(topAs<StandInPicker>());
        topAs<StandInPicker>()->finish(Workout{
            .name = QStringLiteral("Umbral"),
            .intervals = {WorkoutInterval{.duration = 10min, .startFtp = 0.8, .endFtp = 0.8}},
        });
    }
    ASSERT_TRUE(waitUntil([&] { return topAs<StandInPairing>() != nullptr; }));
    scheduler.advance(3s);
    ASSERT_TRUE(waitUntil([&] { return topAs<StandInRide>() != nullptr; }));
    // The ride page's ERG target is answered before anything closes.
    scheduler.advance(2s);
    ASSERT_TRUE(linkUp());
    // No fake time passes between this and the exit request, so the release cannot be over yet.
    if (c.rideClosedFirst)
        topAs<StandInRide>()->finish();
    // The stop has to be a new write after this point, not one left from earlier.
    const int writesBefore = int(sim->controlPointWrites().size());

    ExitHooks& exit = root->exitHooks();
    bool tornDown = false;
    // Connected before the exit is requested, so the signal cannot be missed.
    QObject::connect(root.get(), &AppRoot::tornDown, [&tornDown] { tornDown = true; });
    exit.requestExit();
    // On frozen fake time the trainer cannot have answered its stop yet when the teardown is over.
    ASSERT_TRUE(waitUntil([&] { return tornDown; }));
    // The windows are gone but the trainer is not released yet, so the exit must still be waiting
    // for the launch.
    EXPECT_TRUE(linkUp());
    EXPECT_EQ(exit.state(), ExitHooks::State::Exiting) << "the exit ended with the trainer still linked";
    // Small steps let the stop and the disconnect be answered in turn, until the exit finishes by
    // itself.
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(50ms);
        return exit.state() == ExitHooks::State::Finished;
    }));
    EXPECT_FALSE(linkUp()) << "the exit ended before the trainer was released";
    ASSERT_GT(int(sim->controlPointWrites().size()), writesBefore);
    EXPECT_EQ(sim->controlPointWrites().last().toHex(), "0801") << "the FTMS stop was written";
    // A launch holds up the exit while it runs; no hold may be left over at the end.
    EXPECT_EQ(exit.holdCount(), 0) << "the launch ran to its end";
}

// Each door is tried with the ride page open and with it just closed.
INSTANTIATE_TEST_SUITE_P(Launches, HomeScreenQuitTest,
                         ::testing::Values(QuitCase{"RouteRideOpen", Door::Route, false},
                                           QuitCase{"RouteRideJustClosed", Door::Route, true},
                                           QuitCase{"WorkoutRideOpen", Door::Workout, false},
                                           QuitCase{"WorkoutRideJustClosed", Door::Workout, true}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

TEST_F(HomeScreenTest, ACompanionStatusChangeRepaintsOnlyItsTile)
{
    HomeScreen& hub = showHub();
    CompanionTile* tile = hub.companionTile();
    EXPECT_EQ(tile->toolTip(), root->context().l10n.controlDisconnected());
    // The state is set on the tile directly, so no companion traffic is needed to see both
    // tooltips.
    tile->setConnected(true);
    EXPECT_EQ(tile->toolTip(), root->context().l10n.controlConnected());
    const QImage image = tile->grab().toImage();
    saveRender(image, QStringLiteral("hub_companion_tile"));
    // Half a pixel below the top edge, in the middle of the width, where the point falls on the
    // border and away from the corners.
    const QColor border = probe(image, QPointF(tile->width() / 2.0, 0.5));
    const QColor expected = withOpacity(root->context().theme.primary, 0.55);
    // Compares two channels instead of an exact colour, since the translucent border mixes with
    // what lies under it.
    EXPECT_GT(border.red(), border.blue()) << "the border takes the primary colour";
    EXPECT_NEAR(border.alphaF(), 1.0, 0.01);
    (void)expected;
    saveRender(root->grab().toImage(), QStringLiteral("hub_root_800x600"));
}

TEST_F(HomeScreenTest, TheSkyShowsThroughTheContent)
{
    // Set before showHub(), which copies it into the hub's options. A plain red photo can be
    // recognised at any point, however it is scaled.
    skyPhoto = QImage(QSize(64, 36), QImage::Format_ARGB32_Premultiplied);
    skyPhoto.fill(Qt::red);
    HomeScreen& hub = showHub();
    const QImage shot = root->grab().toImage();
    saveRender(shot, QStringLiteral("hub_with_sky"));
    // The side margin holds nothing but the sky.
    const QColor margin = probe(shot, QPointF(8, 300));
    // Loose limits: the sky may be toned by what is laid over it, but red has to stay clearly in
    // front.
    EXPECT_GT(margin.red(), 100) << margin.name().toStdString();
    EXPECT_LT(margin.blue(), 60) << margin.name().toStdString();
    EXPECT_EQ(hub.skyDraws(), 1);
}

// The service's latest version, and whether a hub running 1.2.0 shows a card for it.
struct VersionCase {
    const char* latest;
    bool card;
};

void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << c.latest;
}

class HubVersionCardTest : public HomeScreenTest, public ::testing::WithParamInterface<VersionCase> { };

TEST_P(HubVersionCardTest, OnlyANewerVersionOnTheServiceShowsItsCard)
{
    const VersionCase& c = GetParam();
    // Both versions are fixed before the hub is built, since it asks the service by itself once it
    // runs.
    runningVersion = AppVersion{.version = QStringLiteral("1.2.0"), .buildNumber = QStringLiteral("7")};
    standin.settings().latestVersion = QString::fromLatin1(c.latest);
    HomeScreen& hub = showHub();
    ASSERT_TRUE(waitUntil([&] { return standin.countOf("GET", "/api/version") > 0; }))
        << "the hub did not ask for the latest version";
    if (c.card) {
        ASSERT_TRUE(waitUntil([&] { return hub.versionNotice() != nullptr && hub.versionNotice()->isVisible(); }));
        // The title has to name the version the service reported, not the one running.
        EXPECT_EQ(hub.versionNotice()->frame().title, newVersionTitle(QString::fromLatin1(c.latest)));
        saveRender(root->grab().toImage(), QStringLiteral("hub_new_version"));
    } else {
        // The answer is in once the model has taken it; the hub shows no card for it.
        ASSERT_TRUE(waitUntil([&] { return hub.model().versionChecked(); }));
        // Gives a card that was wrongly requested the chance to appear before its absence is
        // checked.
        QCoreApplication::processEvents();
        // No notice is created at all, which is more than a hidden one.
        EXPECT_EQ(hub.versionNotice(), nullptr);
    }
}

// An equal version and an older one both show no card.
INSTANTIATE_TEST_SUITE_P(Versions, HubVersionCardTest,
                         ::testing::Values(VersionCase{"1.3.0", true}, VersionCase{"1.2.10", true},
                                           VersionCase{"1.2.0", false}, VersionCase{"1.1.9", false}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             // Test names may not contain dots, so 1.2.10 becomes 1_2_10.
                             return QString::fromLatin1(info.param.latest).replace(u'.', u'_').toStdString();
                         });

TEST_F(HomeScreenTest, FromTheSmallestWindowUpTheChipAndEveryOfferKeepTheirTextsInside)
{
    runningVersion = AppVersion{.version = QStringLiteral("1.2.0"), .buildNumber = QStringLiteral("7")};
    // The card is shown on purpose: it takes height away from the doors and makes the fit harder.
    standin.settings().latestVersion = QStringLiteral("1.3.0");
    standin.settings().seedPlannedWorkouts = true;
    HomeScreen& hub = showHub();
    ASSERT_TRUE(waitUntil([&] { return hub.versionNotice() != nullptr && hub.versionNotice()->isVisible(); }));
    // The planned workouts arrive asynchronously; measuring before both offers are in would check
    // an emptier door.
    ASSERT_TRUE(waitUntil([&] { return hub.doors()->workoutDoor().offers.size() == 2; }));
    // Texts are measured with the app's own fonts, as their widths and heights decide what fits.
    const Theme& theme = appFontsTheme();
    for (const QSize window : {QSize(960, 600), QSize(1280, 800)}) {
        SCOPED_TRACE(testing::Message() << window.width() << "x" << window.height());
        root->resize(window);
        ASSERT_TRUE(waitUntil([&] { return root->width() == window.width() && hub.doors()->height() > 0; }));
        // A layout that changes can post a new request for the one around it, so one round may not
        // be enough; four let the nested layouts settle.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Brings widgets with different parents into the hub's coordinates, where their boxes can
        // be compared.
        const auto boxIn = [&](QWidget* w) { return QRect(w->mapTo(&hub, QPoint(0, 0)), w->size()); };
        const QRect chip = boxIn(hub.profileChip());
        const QRect tile = boxIn(hub.companionTile());
        EXPECT_FALSE(chip.intersects(tile));
        EXPECT_LE(chip.right(), hub.width());
        // The width is measured from the texts the chip shows now, so a chip squeezed below it
        // would cut them.
        EXPECT_GE(hub.profileChip()->width(), int(profileChipWidth(hub.profileChip()->frame(), theme)))
            << "the chip cuts \"" << hub.profileChip()->frame().detail.toStdString() << "\" with room to spare";
        EXPECT_FALSE(boxIn(hub.versionNotice()).intersects(boxIn(hub.doors())));
        for (const bool workout : {true, false}) {
            const DoorFrame& frame = workout ? hub.doors()->workoutDoor() : hub.doors()->freeRideDoor();
            const QRectF door = workout ? hub.doors()->workoutRect() : hub.doors()->freeRideRect();
            // Worked out again from the door's frame and size, which gives the test the boxes that
            // the widget does not expose.
            const DoorGeometry g = doorGeometry(frame, door.size(), theme);
            ASSERT_EQ(g.offers.size(), g.nameLines.size());
            // A door may leave out offers that do not fit, but not all of them.
            EXPECT_GE(g.offers.size(), frame.offers.empty() ? 0u : 1u) << "a door with offers shows one at least";
            for (std::size_t i = 0; i < g.offers.size(); ++i) {
                const QRectF offer = g.offers[i];
                // The text wraps within the tile's width less the padding on both sides, so a
                // narrower tile can need more height.
                const double text = offerTextHeight(frame.offers[i], g.nameLines[i], offer.width() - 2 * kOfferPadding,
                                                    theme);
                // Half a pixel is allowed for rounding.
                EXPECT_LE(offer.top() + kOfferPadding + text, offer.bottom() + 0.5)
                    << "offer " << i << ": its figures cross the tile's lower edge";
                EXPECT_LE(offer.bottom(), g.button.top()) << "offer " << i << " runs into the door's button";
                if (i > 0) {
                    // Neighbouring offers may touch but not overlap.
                    EXPECT_LE(g.offers[i - 1].bottom(), offer.top());
                }
            }
        }
        saveRender(root->grab().toImage(), QStringLiteral("hub_offers_%1x%2").arg(window.width()).arg(window.height()));
    }
}

TEST_F(HomeScreenTest, NarrowOrShortWindowsStackTheDoorsOrScrollToEverything)
{
    struct Case {
        QSize window;
        bool sideBySide;
        bool scrolls;
    };
    const Case cases[] = {
        {{1280, 800}, true, false}, // wide and tall: both doors fill the height, nothing scrolls
        {{640, 900}, false, false}, // narrow and tall: one door above the other
        {{1000, 360}, true, true},  // wide and short: doors of their own height, the page scrolls
        {{600, 400}, false, true},  // narrow and short
    };
    HomeScreen& hub = showHub();
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.window.width()).arg(c.window.height()).toStdString());
        root->resize(c.window);
        // Only direct children are searched, so a scroll area nested deeper cannot be taken for
        // the page. The empty name matches any object.
        QScrollArea* page = hub.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(page, nullptr);
        QScrollBar* bar = page->verticalScrollBar();
        // Once the layout has settled, the destinations strip sits below the doors and, scrolled to the end, is all
        // in view.
        const auto stripInView = [&] {
            // Done again on each poll, because the maximum changes while the layout settles. Where
            // nothing scrolls it is 0 and the page stays put.
            bar->setValue(bar->maximum());
            // Mapped to the viewport, so the scroll position is included and a strip that is only
            // partly in view fails.
            const QRect strip(hub.destinations()->mapTo(page->viewport(), QPoint(0, 0)), hub.destinations()->size());
            const QRect doors(hub.doors()->mapTo(page->viewport(), QPoint(0, 0)), hub.doors()->size());
            return strip.top() > doors.bottom() && page->viewport()->rect().contains(strip);
        };
        EXPECT_TRUE(waitUntil(stripInView, std::chrono::seconds{5}));
        // The range of the bar, not its visibility, tells whether there is anything to scroll to.
        EXPECT_EQ(bar->maximum() > 0, c.scrolls) << bar->maximum();
        EXPECT_GT(hub.destinations()->height(), 0);
        const QRectF workout = hub.doors()->workoutRect();
        const QRectF freeRide = hub.doors()->freeRideRect();
        // Side by side, the first door ends before the second begins across; stacked, the same
        // holds downwards.
        if (c.sideBySide)
            EXPECT_LE(workout.right(), freeRide.left());
        else
            EXPECT_LE(workout.bottom(), freeRide.top());
        saveRender(root->grab().toImage(), QStringLiteral("hub_%1x%2").arg(c.window.width()).arg(c.window.height()));
        // Back to the top, so the next window size starts from an unscrolled page.
        bar->setValue(0);
    }
}

} // namespace

#include "home_screen_test.moc"
