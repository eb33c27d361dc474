#include "app/app_root.h"
#include "companion/ride_bridge.h"
#include "ui/hub/home_screen.h"
#include "ble/ble_central_factory.h"
#include "ble/simulated_ble_central.h"
#include "ui/hub/home_widgets.h"
#include "ui/hub/ride_launch.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/pairing/device_list.h"
#include "ui/pairing/device_tile.h"
#include "ui/pairing/pairing_screen.h"
#include "ui/pickers/route_picker_screen.h"
#include "ui/pickers/workout_card.h"
#include "ui/pickers/workout_picker_screen.h"
#include "app/splash_screen.h"
#include "app/store_error_screen.h"
#include "app_fixture.h"
#include "backend/sync_service.h"
#include "data/write_records.h"
#include "log_capture.h"
#include "ride/kept_rides.h"
#include "render_output.h"
#include "test_rides.h"
#include "ui/account/account_screen.h"
#include "ui/account/link_device_screen.h"
#include "ui/account/verify_pending_screen.h"
#include "ui/achievements/achievements_screen.h"
#include "ui/achievements/medal_board.h"
#include "ui/history/history_screen.h"
#include "ui/kit/button.h"
#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/overlay.h"
#include "ui/ride/end_button.h"
#include "ui/workout_ride/completion_view.h"
#include "ui/workout_ride/ride_displays.h"
#include "ui/workout_ride/ride_screen.h"
#include "ui/workout_ride/ride_screen_model.h"
#include "ui/workout_ride/ride_view.h"
#include "backend/backend_client.h"
#include "data/session_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

const QString kEmail = QStringLiteral("bea@example.com");
// A fixed base: seeded rides and profiles lie whole hours or days after it, so their order never
// depends on when the tests run.
const WallTime kDay0 = fromUnixSeconds(1'700'000'000);

// A workout ride whose stored distance runs at 20 m/s: 200 W on the flat replays at about a third of that.
RecordedSession overCountedRide(WallTime startedAt)
{
    RecordedSession ride = rideOf(startedAt, {.seconds = 1200});
    for (RecordedSample& sample : ride.samples) {
        // The distance is a running total, not a step per sample: the sample at 600 s gets 20 *
        // 600 = 12,000 m. That is far more than 200 W can explain, which is what makes the
        // start-up repair pick the ride.
        sample.distanceMeters = 20.0 * double(sample.elapsed.count());
        sample.targetWatts = 200;
    }
    return ride;
}

// Inserts rows directly, so several live profiles with the same name can stand side by side for
// the merge to find. Only p0 is active, and the later ones are an hour apart: a count of 3 gives
// p0 at kDay0, p1 one hour later and p2 two hours later. Seeds that save rides under "p0" rely on
// this naming.
QCoro::Task<> addLiveProfiles(AppDatabase& db, int count)
{
    for (int i = 0; i < count; ++i) {
        auto profile = ProfilesCompanion::forInsert(QStringLiteral("p%1").arg(i), kDay0 + std::chrono::hours{i},
                                                    kDay0 + std::chrono::hours{i}, QStringLiteral("Bea"), 250);
        profile.isActive = i == 0;
        co_await db.insert(profile);
    }
}

// Keeps only the lines that report a success, in the order they were logged. The failure lines
// begin with "Start-up: the ..." and are left out, so an empty list means that nothing was merged
// or repaired, not that nothing went wrong.
QStringList startUpLines(const LogCapture& log)
{
    QStringList lines;
    for (const QString& line : log.lines()) {
        if (line.startsWith(QLatin1String("Start-up: merged")) || line.startsWith(QLatin1String("Start-up: repaired")))
            lines.append(line);
    }
    return lines;
}

using AppRootTest = AppFixture;

TEST_F(AppRootTest, NothingStoredShowsTheSplashFirstThenTheAccountScreenWithoutARequest)
{
    // The capture has to exist before the root does, or the first start-up lines would be missed.
    LogCapture log;
    AppRoot& r = makeRoot();
    QList<RootScreenKind> kinds;
    // Connected before the event loop runs again, so no change of screen is missed. The splash is
    // already up by now and therefore never appears in the list.
    QObject::connect(&r, &AppRoot::rootScreenChanged, &r, [&](RootScreenKind kind) { kinds.append(kind); });

    // The first frame, before the database worker has answered anything.
    ASSERT_EQ(r.rootScreenKind(), RootScreenKind::Splash);
    auto* splash = qobject_cast<SplashScreen*>(r.navigator().root());
    ASSERT_TRUE(splash);
    EXPECT_TRUE(r.hasDatabase()) << "the merge has begun";
    EXPECT_FALSE(r.hasSyncService());
    const QImage frame = r.grab().toImage();
    const Theme theme;
    EXPECT_TRUE(near(probe(frame, QPointF(4, 4)), theme.pageBackground));
    // The lockup's position is mapped into the root's coordinates because the probes below read an
    // image of the whole root.
    const QRect lockup(splash->lockup()->mapTo(&r, QPoint(0, 0)), splash->lockup()->size());
    EXPECT_EQ(lockup.height(), 72);
    EXPECT_NEAR(lockup.center().x(), r.width() / 2, 1);
    bool drawn = false;
    // Walks the middle line of the lockup in steps of two pixels and stops at the first one that
    // differs from the background by more than the tolerance of 8. It proves that something is
    // painted, not what it looks like.
    for (int x = lockup.left(); x < lockup.right() && !drawn; x += 2)
        drawn = !near(probe(frame, QPointF(x, lockup.center().y())), theme.pageBackground, 8);
    EXPECT_TRUE(drawn) << "the lockup is painted";
    EXPECT_EQ(splash->ring()->width(), 22);
    // The gap runs from the bottom edge of the lockup to the top of the ring: with a lockup 72
    // high at y 300, the ring has to start at 372 + kGap.
    EXPECT_EQ(splash->ring()->y() - (splash->lockup()->y() + splash->lockup()->height()), SplashScreen::kGap);
    saveRender(frame, QStringLiteral("app_splash"));

    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    EXPECT_EQ(kinds, QList<RootScreenKind>{RootScreenKind::Account});
    EXPECT_TRUE(qobject_cast<AccountScreen*>(r.navigator().root()));
    EXPECT_TRUE(r.isReady());
    EXPECT_TRUE(r.hasSyncService() && r.hasMedalSync()) << "made at the end of the start-up";
    EXPECT_TRUE(standin.requests().empty());
    EXPECT_TRUE(startUpLines(log).isEmpty()) << "nothing merged or repaired says nothing";
    EXPECT_EQ(probesMade, 0);
}

TEST_F(AppRootTest, AStoredVerifiedAccountGoesStraightToTheSignedInScreenAndExchangesOnce)
{
    // Account and ride are both in place before the root is made, so the start-up finds them as a
    // second run of the app would.
    storeAccount(kEmail, true);
    seedStore([](AppDatabase&, ProfileRepository& profiles, SessionRepository& sessions) -> QCoro::Task<> {
        const CyclistProfile profile
            = co_await profiles.create(NewProfile{.name = QStringLiteral("Bea"), .ftpWatts = 250});
        co_await sessions.save(rideOf(kDay0), profile.id);
    });
    AppRoot& r = makeRoot();
    QList<RootScreenKind> kinds;
    QObject::connect(&r, &AppRoot::rootScreenChanged, &r, [&](RootScreenKind kind) { kinds.append(kind); });

    ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
    EXPECT_EQ(kinds, QList<RootScreenKind>{RootScreenKind::SignedIn}) << "from the splash straight on";
    EXPECT_TRUE(qobject_cast<ProbePage*>(r.navigator().root()));
    EXPECT_EQ(probesMade, 1);
    // Waits for the expected requests and also for quiet: no sync running and nothing in flight.
    // Without the quiet part a second upload could still be on its way when the counts below are
    // read, and the test would pass too early.
    ASSERT_TRUE(waitUntil([&] {
        return standin.ridesOf(kEmail).size() == 1 && standin.countOf("GET", "/api/profile") >= 1
            && standin.countOf("GET", "/api/medals") >= 1 && !r.syncService().isRunning()
            && r.accounts().client().requestsInFlight() == 0;
    }));
    EXPECT_EQ(standin.ridesOf(kEmail).front().uploads, 1) << "the ride goes up once";
    EXPECT_EQ(standin.countOf("POST", "/api/sessions"), 1);
}

TEST_F(AppRootTest, SigningInSendsTheRidesThatWaitedWhileSignedOut)
{
    // Rides stored by an earlier run that then signed out: nothing goes up before the sign-in, both go up once after
    // it, without waiting for the 120 s run (fake time never moves here).
    addAccount(kEmail, true);
    seedStore([](AppDatabase&, ProfileRepository& profiles, SessionRepository& sessions) -> QCoro::Task<> {
        const CyclistProfile profile
            = co_await profiles.create(NewProfile{.name = QStringLiteral("Bea"), .ftpWatts = 250});
        co_await sessions.save(rideOf(kDay0), profile.id);
        co_await sessions.save(rideOf(kDay0 + std::chrono::hours{24}), profile.id);
    });
    AppRoot& r = makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    EXPECT_EQ(standin.countOf("POST", "/api/sessions"), 0);

    auto signIn = r.accounts().login(kEmail, QStringLiteral("Secreto123"));
    run(std::move(signIn)).value();
    // Waiting for the sync to stop as well as for both rides leaves no running pass that could add
    // another upload after the check.
    ASSERT_TRUE(waitUntil([&] { return standin.ridesOf(kEmail).size() == 2 && !r.syncService().isRunning(); }));
    EXPECT_EQ(standin.countOf("POST", "/api/sessions"), 2);
    for (const auto& ride : standin.ridesOf(kEmail))
        EXPECT_EQ(ride.uploads, 1);
}

// The sign-in goes on for this run whatever the keychain does; the rider hears once when it will not outlast the run.
TEST_F(AppRootTest, AKeychainThatRefusesTheAccountIsToldOnceAndTheSignInGoesOn)
{
    addAccount(kEmail, true);
    // Set before the sign-in, since signing in is what writes the account to the keychain.
    platform.keychain.setRefuseWrites(true);
    AppRoot& r = makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    EXPECT_FALSE(r.snackBars().currentText());

    run(r.accounts().login(kEmail, QStringLiteral("Secreto123"))).value();
    ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
    // The expected text is looked up in the same Spanish strings the app shows, so a reworded
    // notice does not break the test.
    const QString notice = lookupL10n(u"es").accountNotRemembered();
    ASSERT_TRUE(waitUntil([&] { return r.snackBars().currentText() == notice; }));
    // The keychain stays empty although the rider is signed in: the account lives only in this
    // run.
    EXPECT_FALSE(platform.keychain.value(AccountController::keychainKey()));
    saveRender(r.grab().toImage(), QStringLiteral("app_account_not_stored"));

    // A second write that fails (a sign-in again) says nothing new.
    run(r.accounts().login(kEmail, QStringLiteral("Secreto123"))).value();
    // Lets the outcome of the second write arrive. A repeated notice would then be queued behind
    // the one still showing, which the waiting count would reveal.
    QCoreApplication::processEvents();
    EXPECT_EQ(r.snackBars().waitingCount(), 0);
    // Ten seconds of fake time take the first notice off the screen. An empty bar afterwards shows
    // that no second notice was waiting to take its place.
    scheduler.advance(10s);
    EXPECT_FALSE(r.snackBars().currentText());
    EXPECT_EQ(r.rootScreenKind(), RootScreenKind::SignedIn);
}

TEST_F(AppRootTest, AKeychainThatStoresTheAccountSaysNothing)
{
    addAccount(kEmail, true);
    AppRoot& r = makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    run(r.accounts().login(kEmail, QStringLiteral("Secreto123"))).value();
    ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
    // The write may finish after the screen has changed, so the test waits for the stored value.
    // Only then does one more turn of the event loop give a wrong notice its chance to appear,
    // which makes the empty snack bar below mean something.
    ASSERT_TRUE(waitUntil([&] { return platform.keychain.value(AccountController::keychainKey()).has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(r.snackBars().currentText());
    EXPECT_EQ(r.snackBars().waitingCount(), 0);
}

TEST_F(AppRootTest, AnUnverifiedAccountWaitsOnTheVerifyScreenUntilTheRiderConfirms)
{
    storeAccount(kEmail, false);
    AppRoot& r = makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::VerifyPending));
    auto* verify = qobject_cast<VerifyPendingScreen*>(r.navigator().root());
    ASSERT_TRUE(verify);
    // The start-up's own requests must be over before the profile fetches are counted. A late one
    // would raise the count and satisfy the last wait without any help from the confirmation.
    ASSERT_TRUE(waitUntil([&] { return r.accounts().client().requestsInFlight() == 0; }));
    const int profileFetches = standin.countOf("GET", "/api/profile");

    // Changes the account on the service only. The app learns of it when the recheck button makes
    // it ask.
    standin.verifyEmail(kEmail);
    QTest::mouseClick(verify->recheckButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
    EXPECT_EQ(probesMade, 1);
    EXPECT_TRUE(waitUntil([&] { return standin.countOf("GET", "/api/profile") > profileFetches; }))
        << "the confirmation's notification runs the syncs";
}

TEST_F(AppRootTest, SigningOutClosesThePagesAndDeletesTheOldRootWhileANotificationKeepsThem)
{
    storeAccount(kEmail, true);
    AppRoot& r = makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
    // A QPointer turns null when its widget is deleted, which lets the end of the test see whether
    // the old root is really gone.
    QPointer<QWidget> signedIn = r.navigator().root();
    // The tracked push is done when its page closes, so it tells apart a page that is still open
    // from one closed by the change of root.
    auto pushed = track(r.navigator().push(new Page));
    ASSERT_EQ(r.navigator().depth(), 1);

    // A heartbeat that changes nothing of the kind notifies all the same.
    Q_EMIT r.accounts().changed();
    EXPECT_EQ(r.navigator().root(), signedIn.data());
    EXPECT_EQ(r.navigator().depth(), 1);
    EXPECT_FALSE(pushed.done());
    EXPECT_EQ(probesMade, 1);

    run(r.accounts().logout()).value();
    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    EXPECT_TRUE(qobject_cast<AccountScreen*>(r.navigator().root()));
    EXPECT_TRUE(pushed.done()) << "the page over the old root closed without a result";
    EXPECT_EQ(r.navigator().depth(), 0);
    // Widgets released with deleteLater are destroyed only when their DeferredDelete event is
    // handled. Sending those events here makes the deletion happen now instead of at some later
    // turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(signedIn.isNull());
}

TEST_F(AppRootTest, TheAccountScreenOpensDeviceLinkingOverItself)
{
    AppRoot& r = makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    auto* screen = qobject_cast<AccountScreen*>(r.navigator().root());
    ASSERT_TRUE(screen && screen->phoneButton());
    QTest::mouseClick(screen->phoneButton(), Qt::LeftButton);
    ASSERT_EQ(r.navigator().depth(), 1);
    EXPECT_TRUE(qobject_cast<LinkDeviceScreen*>(r.navigator().top()));
    // The page asks for its device code by opening, with no further click, and does so once.
    EXPECT_TRUE(waitUntil([&] { return standin.countOf("POST", "/api/auth/device") == 1; }));
}

TEST_F(AppRootTest, TheDefaultSignedInScreenIsTheHubAndASignOutLeavesIt)
{
    storeAccount(kEmail, true);
    AppRootOptions options = rootOptions();
    // With the fixture's factory cleared, the root falls back to its own signed-in screen instead
    // of the probe page.
    options.overrides.makeSignedInScreen = nullptr;
    AppRoot& r = makeRoot(std::move(options));
    ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
    auto* hub = qobject_cast<HomeScreen*>(r.navigator().root());
    ASSERT_TRUE(hub);
    EXPECT_TRUE(waitUntil([&] { return hub->model().hasProfileReport(); })) << "the hub follows the active profile";
    EXPECT_TRUE(hub->bridge().isRunning()) << "started on first show";
    saveRender(r.grab().toImage(), QStringLiteral("app_signed_in"));

    // The sign-out is started but not waited for. What matters is that the root follows the
    // account to the account screen.
    auto out = track(r.accounts().logout());
    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    EXPECT_FALSE(r.accounts().account());
}

TEST_F(AppRootTest, TheHubsWorkoutDoorRidesAWorkoutToItsSaveOnTheSimulatedTrainer)
{
    // The simulated central runs on the test's scheduler, so advertising, connecting and
    // disconnecting happen only when fake time is advanced. It has to be put into services before
    // openRealHub builds the root.
    const std::unique_ptr<BleCentral> made = createBleCentral(BleBackend::Simulated, scheduler);
    auto& central = dynamic_cast<SimulatedBleCentral&>(*made);
    services.bleCentral = &central;
    SimulatedPeripheral* trainer = nullptr;
    for (SimulatedPeripheral* p : central.peripherals()) {
        // Kept as a pointer to the peripheral itself, so the end of the test can ask the trainer's
        // side whether the link was dropped.
        if (p->platformName() == QLatin1String("Kestrovel Sim Trainer"))
            trainer = p;
    }
    ASSERT_NE(trainer, nullptr);
    seedStore([](AppDatabase& db, ProfileRepository&, SessionRepository&) { return addLiveProfiles(db, 1); });
    HomeScreen* hub = openRealHub(kEmail);
    ASSERT_TRUE(hub);
    AppRoot& r = *root;

    // The route door opens the route picker; back leaves nothing behind.
    QTest::mouseClick(hub->doors(), Qt::LeftButton, {}, hub->doors()->freeRideRect().center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RoutePickerScreen*>(r.navigator().top()) != nullptr; }));
    ASSERT_TRUE(backToRootScreen());

    // The workout door: the picker, a workout, then the pairing screen over the simulated central.
    QTest::mouseClick(hub->doors(), Qt::LeftButton, {}, hub->doors()->workoutRect().center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<WorkoutPickerScreen*>(r.navigator().top()) != nullptr; }));
    auto* picker = qobject_cast<WorkoutPickerScreen*>(r.navigator().top());
    ASSERT_FALSE(picker->cards().empty());
    QTest::mouseClick(picker->cards().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PairingScreen*>(r.navigator().top()) != nullptr; }));
    auto* pairing = qobject_cast<PairingScreen*>(r.navigator().top());
    // The pairing list fills from advertisements. One interval of fake time lets the trainer send
    // one; without it there would be no tile to find.
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    DeviceTile* tile = nullptr;
    for (DeviceTile* t : pairing->trainerList()->tiles()) {
        if (t->deviceName() == QLatin1String("Kestrovel Sim Trainer"))
            tile = t;
    }
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    QTest::mouseClick(pairing->connectButton(), Qt::LeftButton);
    // The connection is made in fake time too: the ride page cannot open until these seconds have
    // passed on the scheduler.
    scheduler.advance(5s);

    // The ride page over the connected trainer.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RideScreen*>(r.navigator().top()) != nullptr; }));
    auto* ride = qobject_cast<RideScreen*>(r.navigator().top());
    RideScreenModel& model = ride->model();
    const int steps = int(model.workout().intervals.size());
    ASSERT_GE(steps, 2);
    ASSERT_TRUE(ride->rideView());
    TopControls* controls = ride->rideView()->topControls();
    QTest::mouseClick(controls->startButton(), Qt::LeftButton);
    // Advances one second at a time and lets the event loop run after every tick, so that work
    // queued by one second, such as an arriving command, is handled before the next second starts.
    const auto rideFor = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            scheduler.advance(1s);
            QCoreApplication::processEvents();
        }
    };
    rideFor(20);
    EXPECT_EQ(model.runner()->state(), RunnerState::Running);
    // A loose lower bound: 20 seconds were ridden, but the test does not insist that all of the
    // first ones count as moving time.
    EXPECT_GE(model.recorder()->samples().size(), 15u);

    // Pause and resume from the controls.
    QTest::mouseClick(controls->pauseButton(), Qt::LeftButton);
    EXPECT_EQ(model.runner()->state(), RunnerState::Paused);
    const std::size_t pausedAt = model.recorder()->samples().size();
    rideFor(5);
    EXPECT_EQ(model.recorder()->samples().size(), pausedAt) << "no moving time while paused";
    // The same button pauses and resumes, so a second click has to bring the runner back to
    // Running.
    QTest::mouseClick(controls->pauseButton(), Qt::LeftButton);
    rideFor(2);
    EXPECT_EQ(model.runner()->state(), RunnerState::Running);

    // The companion raises the intensity, skips a step and jumps to the last one.
    const QString token = r.accounts().account()->token;
    // Sends the command through the service, as a companion would, instead of calling the model.
    // The wait covers only the sending. The ride picks the command up later, which is why the
    // checks below keep riding until its effect shows.
    const auto post = [&](QString type, std::optional<double> value) {
        auto sent
            = track(r.accounts().client().sendRideCommand(token, RideCommandRequest{.type = type, .value = value}));
        EXPECT_TRUE(waitDone(sent));
    };
    post(QStringLiteral("ergBias"), 1.0);
    // Each poll rides one more second: with fake time standing still the ride would never fetch
    // the command. A bias of 1.0 has to leave the intensity at 105 percent.
    EXPECT_TRUE(waitUntil([&] {
        rideFor(1);
        return model.runner()->intensityPercent() == 105;
    }));
    // Read at this moment rather than assumed to be 0, since the seconds ridden so far may already
    // have carried the workout into a later step.
    const int skippedFrom = model.runner()->intervalIndex().value_or(0);
    post(QStringLiteral("skip"), std::nullopt);
    EXPECT_TRUE(waitUntil([&] {
        rideFor(1);
        // The star is written once the trainer has taken the new target.
        return model.runner()->intervalIndex() == skippedFrom + 1
            && model.scorer()->starFor(skippedFrom) == SegmentStar::Empty;
    }));
    // Steps are counted from zero, so the last one is steps - 1: a workout of 6 steps is sent 5.
    post(QStringLiteral("gotoStep"), double(steps - 1));
    EXPECT_TRUE(waitUntil([&] {
        rideFor(1);
        return model.runner()->intervalIndex() == steps - 1;
    }));

    // Ride the last step out: the completion view replaces the live view.
    EXPECT_TRUE(waitUntil(
        [&] {
            // Ten fake seconds per poll bring a long last step to its end in few rounds. The limit
            // is raised to 60 s because the ride may still need many of them.
            rideFor(10);
            return ride->completionView() != nullptr;
        },
        60s));
    ASSERT_TRUE(ride->completionView());
    // A copy, because saving closes the page and the model goes with it, while the id and the
    // samples are still compared with the store afterwards.
    const RecordedSession done = *model.completed();
    ASSERT_FALSE(done.samples.empty());
    // The first sample stands at 1 s, the second at 2 s and so on. Neither the five paused seconds
    // nor the skipped steps may leave a gap or a repeated second.
    for (std::size_t i = 0; i < done.samples.size(); ++i)
        ASSERT_EQ(done.samples[i].elapsed, std::chrono::seconds(i + 1)) << "one sample per moving second";
    // The page may be deleted while the save runs. The wait below therefore tests for null first
    // and calls isLive only on a page that still exists.
    QPointer<RideScreen> page = ride;
    QTest::mouseClick(ride->completionView()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return page.isNull() || !page->isLive();
    }));
    // Leaving the ride also lets go of the trainer, and that takes fake time on the simulated
    // link. The wait ends only when the trainer reports itself disconnected and the hub is the
    // only screen left.
    EXPECT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return trainer->linkState() == BleLinkState::Disconnected && r.navigator().depth() == 0;
    }));

    // The ride is in the store, every second of it, and reaches the service.
    auto history = track(r.sessions().history(10));
    ASSERT_TRUE(waitDone(history));
    ASSERT_EQ(history.value().size(), 1);
    EXPECT_EQ(history.value().front().id, done.id);
    auto stored = track(r.sessions().findById(done.id));
    ASSERT_TRUE(waitDone(stored));
    ASSERT_TRUE(stored.value().has_value());
    EXPECT_EQ(stored.value()->samples.size(), done.samples.size());
    EXPECT_TRUE(waitUntil([&] {
        // Time has to keep moving here as well, so that an upload waiting for the scheduler can
        // start.
        scheduler.advance(100ms);
        return standin.ridesOf(kEmail).size() == 1;
    }));
    EXPECT_GE(standin.countOf("POST", "/api/sessions"), 1);
}

TEST_F(AppRootTest, AStopWhileTheEndIsAskedEndsTheRideAndClosingTheWindowSavesIt)
{
    const std::unique_ptr<BleCentral> made = createBleCentral(BleBackend::Simulated, scheduler);
    auto& central = dynamic_cast<SimulatedBleCentral&>(*made);
    services.bleCentral = &central;
    seedStore([](AppDatabase& db, ProfileRepository&, SessionRepository&) { return addLiveProfiles(db, 1); });
    HomeScreen* hub = openRealHub(kEmail);
    ASSERT_TRUE(hub);
    AppRoot& r = *root;
    QTest::mouseClick(hub->doors(), Qt::LeftButton, {}, hub->doors()->workoutRect().center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<WorkoutPickerScreen*>(r.navigator().top()) != nullptr; }));
    QTest::mouseClick(qobject_cast<WorkoutPickerScreen*>(r.navigator().top())->cards().front(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PairingScreen*>(r.navigator().top()) != nullptr; }));
    auto* pairing = qobject_cast<PairingScreen*>(r.navigator().top());
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    // The trainer has to be selected before connectButton is clicked, as the connection goes to
    // the chosen tile.
    for (DeviceTile* t : pairing->trainerList()->tiles()) {
        if (t->deviceName() == QLatin1String("Kestrovel Sim Trainer"))
            QTest::mouseClick(t, Qt::LeftButton);
    }
    QTest::mouseClick(pairing->connectButton(), Qt::LeftButton);
    scheduler.advance(5s);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RideScreen*>(r.navigator().top()) != nullptr; }));
    auto* ride = qobject_cast<RideScreen*>(r.navigator().top());
    RideScreenModel& model = ride->model();
    // The ride page refuses to be left by going back, so back() returns false and the page stays.
    // The end button and a command are the ways out tried below.
    EXPECT_FALSE(ride->allowsBack());
    EXPECT_FALSE(r.navigator().back()) << "Escape never ends a ride";

    QTest::mouseClick(ride->rideView()->topControls()->startButton(), Qt::LeftButton);
    for (int i = 0; i < 12; ++i) {
        scheduler.advance(1s);
        QCoreApplication::processEvents();
    }
    // The end control asks; a "stop" from the companion meanwhile ends the ride and takes the question away.
    QTest::mouseClick(ride->rideView()->topControls()->endButton(), Qt::LeftButton);
    // Asking already pauses the ride, so no moving time is recorded while the rider decides.
    // Taking the question back would normally resume it, which is the case the Idle check below
    // guards against.
    EXPECT_EQ(model.runner()->state(), RunnerState::Paused);
    ASSERT_EQ(ride->findChildren<Overlay*>().size(), 1);
    // Given straight to the model, without the service, so that it arrives for certain while the
    // question is open.
    model.applyCommand(RideCommand{.type = QStringLiteral("stop")});
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return ride->completionView() != nullptr;
    }));
    // The overlay is released with deleteLater and would still be found as a child until its
    // deletion event has been handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ride->findChildren<Overlay*>().isEmpty());
    EXPECT_EQ(model.runner()->state(), RunnerState::Idle) << "the cancelled question restarted nothing";
    const std::size_t samples = model.completed()->samples.size();
    // Twelve seconds were ridden before the end was asked, so ten samples leave room for a slow
    // first second or two.
    EXPECT_GE(samples, 10u);

    // Closing the window on the completion view saves the ride before the app goes.
    const QString id = model.completed()->id;
    exitRoot();
    // The hub's launch still lets go of the trainer over the simulated link.
    for (int i = 0; i < 50; ++i) {
        // Fifty steps of 100 ms give the link 5 s of fake time, with the event loop running in
        // between so that waiting work can go on.
        scheduler.advance(100ms);
        QCoreApplication::processEvents();
    }
    // The app has gone by now, so a second database object on the same file shows what was really
    // written, not what the app still held in memory.
    AppDatabase db(databaseFile());
    SessionRepository sessions(db, clock);
    const std::optional<RecordedSession> stored = run(sessions.findById(id)).value();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->samples.size(), samples);
    run(db.close()).value();
}

TEST_F(AppRootTest, TheHubsHistoryAndAchievementsOpenTheirScreens)
{
    seedStore([](AppDatabase& db, ProfileRepository&, SessionRepository&) { return addLiveProfiles(db, 1); });
    HomeScreen* hub = openRealHub(kEmail);
    ASSERT_TRUE(hub);
    AppRoot& r = *root;

    // Finds the position of the destination in the hub's list and clicks the middle of its
    // rectangle, so the test does not depend on the order of the items. A destination that is not
    // offered is recorded as a failure, but the test runs on.
    const auto tapDestination = [&](HomeDestination destination) {
        const std::vector<DestinationItem>& items = hub->destinations()->items();
        for (int i = 0; i < int(items.size()); ++i) {
            if (items[std::size_t(i)].destination == destination) {
                QTest::mouseClick(hub->destinations(), Qt::LeftButton, {},
                                  hub->destinations()->itemRect(i).center().toPoint());
                return;
            }
        }
        ADD_FAILURE() << "the hub offers no such destination";
    };

    tapDestination(HomeDestination::History);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<HistoryScreen*>(r.navigator().top()) != nullptr; }));
    auto* history = qobject_cast<HistoryScreen*>(r.navigator().top());
    // The seed holds a profile and no rides. Waiting for the empty view tells a finished load
    // without rides from one that is still running.
    ASSERT_TRUE(waitUntil([&] { return history->model().showsEmptyView(); })) << "a new rider has no rides yet";
    ASSERT_TRUE(backToRootScreen());

    tapDestination(HomeDestination::Achievements);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<AchievementsScreen*>(r.navigator().top()) != nullptr; }));
    auto* board = qobject_cast<AchievementsScreen*>(r.navigator().top());
    EXPECT_EQ(board->board()->cards().size(), 8u);
    EXPECT_EQ(board->board()->header().heading, QStringLiteral("Tus medallas"));
}

TEST_F(AppRootTest, TheStartUpLogsWhatItMergedAndRepaired)
{
    seedStore([](AppDatabase& db, ProfileRepository&, SessionRepository& sessions) -> QCoro::Task<> {
        co_await addLiveProfiles(db, 3);
        // Three rides a day apart, all under the active profile p0 and all with a distance that is
        // too long.
        for (int i = 0; i < 3; ++i)
            co_await sessions.save(overCountedRide(kDay0 + std::chrono::hours{24 * i}), QStringLiteral("p0"));
    });
    // Created after the seeding and before the root, so the captured lines come from the start-up
    // alone.
    LogCapture log;
    makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    // Three live profiles are merged into one, which makes 2 duplicates, and all three rides are
    // repaired. The list also fixes the order: the merge reports before the repair.
    EXPECT_EQ(startUpLines(log), (QStringList{QStringLiteral("Start-up: merged 2 duplicate profiles"),
                                              QStringLiteral("Start-up: repaired the distances of 3 old rides")}));
}

TEST_F(AppRootTest, TheNextStartTellsWhereARideThatFailedToSaveWasKeptOnce)
{
    const QString folder = QFileInfo(databaseFile()).absolutePath();
    // Two rides of the same route, each kept under a name of its own: the notice names both.
    const QStringList paths = {
        QDir(folder).filePath(QStringLiteral("Kestrovel - Vuelta 2026-05-01 10.00.00.fit")),
        QDir(folder).filePath(QStringLiteral("Kestrovel - Vuelta 2026-05-01 10.00.00 (2).fit")),
    };
    // The notes go into the folder of the database file, which is where the start looks for them,
    // and they must be there before the root is made.
    for (const QString& path : paths)
        noteKeptRide(folder, path);
    makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    ASSERT_TRUE(root->snackBars().currentText().has_value());
    for (const QString& path : paths)
        EXPECT_TRUE(root->snackBars().currentText()->contains(path)) << root->snackBars().currentText()->toStdString();
    // Taking the notes also removes them. The start has already done so, which leaves nothing for
    // a later start to tell again.
    EXPECT_TRUE(takeKeptRides(folder).isEmpty()) << "told once";
    root->resize(1280, 800);
    scheduler.advance(1s);
    saveRender(root->grab().toImage(), QStringLiteral("app_kept_ride_notice"));
}

TEST_F(AppRootTest, AFailedMergeAndRepairAreLoggedAndTheStartGoesOn)
{
    seedStore([](AppDatabase& db, ProfileRepository&, SessionRepository& sessions) -> QCoro::Task<> {
        co_await addLiveProfiles(db, 2);
        co_await sessions.save(overCountedRide(kDay0), QStringLiteral("p0"));
        // From here on SQLite aborts any UPDATE on profiles, so the merge fails when it tries to
        // change a row. The trigger comes after the inserts, and reading the table still works.
        co_await db.execute({QStringLiteral("CREATE TRIGGER no_profile_changes BEFORE UPDATE ON profiles "
                                            "BEGIN SELECT RAISE(ABORT, 'profiles are read-only'); END")});
        // SQLite keeps a text in a column meant for numbers, so the update succeeds and the
        // trouble shows only when the repair reads the samples back.
        co_await db.execute({QStringLiteral("UPDATE samples SET power = 'lots'")});
    });
    LogCapture log;
    AppRoot& r = makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::Account));
    // Neither failure counts as a store that cannot be used: the start goes on to the account
    // screen instead of the error screen.
    EXPECT_FALSE(r.storeFailure());
    const QString lines = log.lines().join(u'\n');
    EXPECT_TRUE(lines.contains(QLatin1String("Start-up: the profile merge failed"))) << qPrintable(lines);
    EXPECT_TRUE(lines.contains(QLatin1String("Start-up: the distance repair failed"))) << qPrintable(lines);
    EXPECT_TRUE(startUpLines(log).isEmpty());
}

TEST_F(AppRootTest, AStoreThatCannotOpenShowsTheFileAndTheReasonAndNothingElse)
{
    // An empty ordinary file. A path that needs a folder of the same name cannot be created below
    // it, which gives the second case its error.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    {
        AppDatabase newer(dir.filePath(QStringLiteral("newer/quorvane.sqlite")));
        // user_version is the number SQLite keeps in the file for the application's schema. 99
        // marks a store written by a newer app, which this one has to refuse. The file is closed
        // again before the root tries it.
        run(newer.execute({QStringLiteral("PRAGMA user_version = 99")})).value();
        run(newer.close()).value();
    }
    // One way for the store to fail: a label for the test output, the path handed to the root and
    // a part of the reason the page has to show.
    struct Case {
        const char* label;
        QString file;
        const char* reason;
    };
    const Case cases[] = {
        {"no data folder", QString(), "There is no app data directory"},
        {"below a plain file", dir.filePath(QStringLiteral("plain/quorvane.sqlite")), "Cannot create the directory"},
        {"a newer schema", dir.filePath(QStringLiteral("newer/quorvane.sqlite")), "schema version 99"},
    };
    // Stored once and valid for all the cases, so the check for no account in the loop shows that
    // the root left it alone, not that there was none.
    storeAccount(kEmail, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AppRootOptions options = rootOptions();
        options.overrides.databaseFile = c.file;
        AppRoot& r = makeRoot(std::move(options));
        ASSERT_TRUE(waitForKind(RootScreenKind::StoreError));
        auto* page = qobject_cast<StoreErrorScreen*>(r.navigator().root());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->failure().filePath, c.file);
        EXPECT_TRUE(page->reasonLabel()->text().contains(QLatin1String(c.reason)))
            << qPrintable(page->reasonLabel()->text());
        // Without a path there is nothing to look for on the label.
        if (!c.file.isEmpty()) {
            EXPECT_TRUE(page->fileLabel()->text().contains(c.file));
        }
        EXPECT_FALSE(r.accounts().account()) << "the stored account is never restored over a broken store";
        EXPECT_EQ(probesMade, 0);
        if (c.file.contains(QLatin1String("plain")))
            saveRender(r.grab().toImage(), QStringLiteral("app_store_error"));
        // The root of this case has to be gone before the next pass makes its own.
        exitRoot();
    }
}

TEST_F(AppRootTest, APagesExitStepEndsBeforeTheDatabaseCloses)
{
    storeAccount(kEmail, true);
    AppRoot& r = makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
    // The start-up's syncs are let finish first, so the exit below has only the page's own step to
    // wait for.
    ASSERT_TRUE(
        waitUntil([&] { return !r.syncService().isRunning() && r.accounts().client().requestsInFlight() == 0; }));
    QStringList events;
    QObject::connect(&r, &AppRoot::tornDown, &r, [&] { events.append(QStringLiteral("torn down")); });
    ProfileRepository& profiles = r.profiles();
    // The step belongs to the page on the navigator and uses the repository after a pause, so it
    // only works if the exit keeps the database open until the step has ended.
    r.exitHooks().add(r.navigator().root(), QStringLiteral("save"), [&]() -> QCoro::Task<> {
        co_await scheduler.sleep(1000ms);
        co_await profiles.create(NewProfile{.name = QStringLiteral("Carla"), .ftpWatts = 230});
        events.append(QStringLiteral("saved"));
    });

    r.exitHooks().requestExit();
    // The step sleeps in fake time, so the exit cannot finish until this second passes. Advancing
    // before requestExit would not help, because the sleep starts with the exit.
    scheduler.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return r.exitHooks().state() == ExitHooks::State::Finished; }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("saved"), QStringLiteral("torn down")}));
    // The root is destroyed before the file is opened again, so the check reads a store that the
    // app has let go of.
    root.reset();

    AppDatabase reopened(databaseFile());
    ProfileRepository check(reopened, clock);
    const std::optional<CyclistProfile> saved = run(check.active()).value();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, QStringLiteral("Carla"));
    run(reopened.close()).value();
}

TEST_F(AppRootTest, QuittingDuringAnUploadAndAKeychainWriteIsClean)
{
    storeAccount(kEmail, true);
    seedStore([](AppDatabase&, ProfileRepository& profiles, SessionRepository& sessions) -> QCoro::Task<> {
        const CyclistProfile profile
            = co_await profiles.create(NewProfile{.name = QStringLiteral("Bea"), .ftpWatts = 250});
        co_await sessions.save(rideOf(kDay0), profile.id);
    });
    // The upload reaches the service but gets no answer, however often it is tried, so it is still
    // open when the app quits.
    standin.addFault("POST", "/api/sessions", standin::Fault{.hold = true, .times = standin::Fault::kEvery});
    AppRoot& r = makeRoot();
    ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
    ASSERT_TRUE(waitUntil([&] { return standin.countOf("POST", "/api/sessions") == 1; }));
    ASSERT_TRUE(r.syncService().isRunning());
    // From here the keychain keeps its operations waiting. The sign-out's removal therefore cannot
    // finish, and the held count of 1 shows that it has begun.
    platform.keychain.setHolding(true);
    r.accounts().logout();
    ASSERT_EQ(platform.keychain.heldCount(), 1);

    // The app has to go while one request and one keychain operation are both still open, without
    // waiting for either to be released.
    exitRoot();
    EXPECT_FALSE(root);
    platform.keychain.setHolding(false);
    // The removal finishes only now, with the root already destroyed. It must not touch anything
    // the app owned, and the account must still be gone from the keychain, or the next start would
    // sign the rider in again.
    platform.keychain.releaseAll();
    EXPECT_FALSE(platform.keychain.value(AccountController::keychainKey())) << "the sign-out's removal went through";
}

} // namespace
