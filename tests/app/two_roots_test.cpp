// Two whole apps on one stand-in account and one fake time: A rides on the simulated trainer, B opens the companion
// page from its own hub and drives A's ride through the service.
#include "app/app_root.h"
#include "backend/account_controller.h"
#include "backend/backend_client.h"
#include "backend_fixture.h"
#include "companion_probe.h"
#include "ble/ble_central_factory.h"
#include "ble/simulated_ble_central.h"
#include "companion/ride_bridge.h"
#include "data/app_database.h"
#include "data/session_repository.h"
#include "data/write_records.h"
#include "fake_platform.h"
#include "l10n/l10n.h"
#include "render_output.h"
#include "ui/companion/companion_screen.h"
#include "ui/hub/home_screen.h"
#include "ui/hub/home_widgets.h"
#include "ui/hub/hub_companion.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/navigator.h"
#include "routes/picked_route.h"
#include "ui/route_ride/route_ride_screen.h"
#include "ui/workout_ride/ride_screen.h"
#include "ui/workout_ride/ride_screen_model.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

const QString kEmail = QStringLiteral("bea@example.com");
const QString kTrainerName = QStringLiteral("Kestrovel Sim Trainer");
const QString kBandName = QStringLiteral("Kestrovel Sim HR");

// One computer: its own fake native services, simulated central, keychain and store.
struct Computer {
    // The fake platform's services are taken as they are, except that bleCentral is replaced by
    // this computer's own simulator. The pointer in services does not own it; central does.
    explicit Computer(Scheduler& scheduler) : central(createBleCentral(BleBackend::Simulated, scheduler))
    {
        services = platform.services();
        services.bleCentral = central.get();
    }

    // The downcast holds because the constructor asks for BleBackend::Simulated and nothing here
    // replaces central afterwards.
    SimulatedBleCentral& simulated() const { return static_cast<SimulatedBleCentral&>(*central); }
    // Returns nullptr when no simulated device has that name, so a test must check the result
    // before it reads the link state.
    SimulatedPeripheral* peripheralNamed(const QString& name) const
    {
        for (SimulatedPeripheral* p : simulated().peripherals()) {
            if (p->platformName() == name)
                return p;
        }
        return nullptr;
    }

    // Declaration order matters: members are destroyed from the last to the first, so root goes
    // before the store's directory, the simulator and the fake services that it was given. A new
    // member that the app uses belongs above root.
    FakePlatform platform;
    PlatformServices services;
    std::unique_ptr<BleCentral> central;
    QTemporaryDir dir;
    std::unique_ptr<AppRoot> root;
    // Set by openHub and owned by root's navigator, so it must not be used once root has been
    // reset.
    HomeScreen* hub = nullptr;
};

class TwoRootsTest : public BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        theme = appFontsTheme();
        token = addAccount(kEmail, true);
        for (Computer* c : {&a, &b}) {
            ASSERT_TRUE(c->dir.isValid());
            const Account account{
                .id = standin.userIdOf(kEmail).value_or(QString()),
                .name = QStringLiteral("Bea"),
                .email = kEmail,
                .token = token,
                .emailVerified = true,
            };
            // Written under the key and in the JSON form that AccountController restores from, so
            // the app started by openHub comes up signed in without going through a login.
            c->platform.keychain.put(AccountController::keychainKey(), QString::fromStdString(toJson(account).dump()));
            seedProfile(*c);
        }
    }

    void TearDown() override
    {
        // B first: its page stops polling before A's ride goes.
        for (Computer* c : {&b, &a}) {
            // A test that stopped early may not have opened this app, in which case there is
            // nothing to shut down.
            if (!c->root)
                continue;
            // The exit hooks may need time to finish, and time is fake, so the wait itself
            // advances it by 100 ms at each check. The root is destroyed only after that wait.
            c->root->exitHooks().requestExit();
            EXPECT_TRUE(waitUntil([&] {
                scheduler.advance(100ms);
                return c->root->exitHooks().state() == ExitHooks::State::Finished;
            }));
            c->root.reset();
            // Objects given to deleteLater would otherwise stay until an event loop gets to them.
            // They are deleted here, while the computer's services still exist and before the next
            // app goes down.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        for (Computer* c : {&a, &b})
            c->platform.keychain.releaseAll();
    }

    // Shared by seedProfile and openHub, so the app opens the very file that holds the seeded
    // profile.
    static QString databaseFile(const Computer& c) { return c.dir.filePath(QStringLiteral("data/quorvane.sqlite")); }

    // Runs before the app exists and closes the database again, so the app later opens a file that
    // nobody else holds. Calling value() on each result turns a failed insert or close into an
    // exception here, not a puzzling timeout in openHub.
    void seedProfile(Computer& c)
    {
        AppDatabase db(databaseFile(c));
        auto profile = ProfilesCompanion::forInsert(QStringLiteral("p0"), fromUnixSeconds(1'700'000'000),
                                                    fromUnixSeconds(1'700'000'000), QStringLiteral("Bea"), 250);
        profile.isActive = true;
        run(db.insert(profile)).value();
        run(db.close()).value();
    }

    // The app on `c`, signed in, its hub showing the profile; false with the step that failed otherwise.
    bool openHub(Computer& c)
    {
        // Both apps get the same clock, scheduler and service address but different files, so they
        // meet only through the service. The language is fixed to Spanish because the tests find
        // buttons by their texts, such as "Salir" and "Guardar".
        c.root = std::make_unique<AppRoot>(AppRootOptions{
            .platform = c.services,
            .l10n = lookupL10n(u"es"),
            .version = {},
            .theme = theme,
            .overrides =
                {
                    .clock = &clock,
                    .scheduler = &scheduler,
                    .databaseFile = databaseFile(c),
                    .baseUrl = standin.baseUrl(),
                    .legacyAccountFile = c.dir.filePath(QStringLiteral("kestrovel_account.json")),
                    .makeSignedInScreen = nullptr,
                    .splash = nullptr,
                },
        });
        c.root->resize(1280, 800);
        c.root->show();
        if (!waitUntil([&] { return c.root->rootScreenKind() == RootScreenKind::SignedIn; })) {
            ADD_FAILURE() << "the app never showed the signed-in screen";
            return false;
        }
        // The hub is the navigator's root, not a page pushed on it; that is why depth() is 0 while
        // only the hub shows.
        c.hub = qobject_cast<HomeScreen*>(c.root->navigator().root());
        if (!c.hub) {
            ADD_FAILURE() << "the signed-in screen is not the hub";
            return false;
        }
        if (!waitUntil([&] { return c.hub->model().profile().has_value(); })) {
            ADD_FAILURE() << "the hub never showed the profile";
            return false;
        }
        return true;
    }

    // Fake time in small steps, each with the loopback requests it started answered.
    void pass(Millis span)
    {
        // The span is rounded up to whole steps of 100 ms: pass(250ms) takes three steps and
        // advances 300 ms. Both roots are dereferenced in the loop, so openHub must have succeeded
        // for A and B first.
        for (Millis done{0}; done < span; done += 100ms) {
            scheduler.advance(100ms);
            // Work queued by the advance has to run before the requests are counted. Without these
            // rounds the count could still be 0 because a request had not started yet, and the
            // step would end too early.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
            // The result is ignored: requests still open at the limit do not fail the step, and
            // the caller's own condition decides.
            waitUntil(
                [&] {
                    return a.root->accounts().client().requestsInFlight() == 0
                        && b.root->accounts().client().requestsInFlight() == 0;
                },
                2000ms);
        }
    }

    // The limit counts fake time. With the default 30 s there are up to 300 steps, the condition
    // being checked before each of them and once more after the last, so a change made by the
    // final step still counts.
    bool passUntil(const std::function<bool()>& condition, Millis limit = 30s)
    {
        for (Millis done{0}; done < limit; done += 100ms) {
            if (condition())
                return true;
            pass(100ms);
        }
        return condition();
    }

    // The cast gives nullptr when another page is on top, so these lookups also tell whether the
    // page is open at all.
    CompanionScreen* companionPage() const { return qobject_cast<CompanionScreen*>(b.root->navigator().top()); }
    RideScreen* ridePage() const { return qobject_cast<RideScreen*>(a.root->navigator().top()); }

    // Looked up afresh at each call, and nullptr while the page has no hub view or the device is
    // not listed. Callers therefore repeat the call after a wait and do not keep the pointer.
    QAbstractButton* pickNamed(const QString& name) const
    {
        CompanionScreen* page = companionPage();
        return companionDevicePick(page ? page->hubView() : nullptr, name);
    }

    Button* firstStart() const
    {
        CompanionScreen* page = companionPage();
        return companionFirstStart(page ? page->hubView() : nullptr);
    }

    // One button serves for start, pause and resume, so its text tells which state B has heard of.
    // Requiring the text and the enabled state together means that a wait on this ends only when a
    // click would do what the text says.
    Button* wideButtonReading(const QString& text) const
    {
        CompanionScreen* page = companionPage();
        if (!page || !page->workoutView())
            return nullptr;
        Button* wide = page->workoutView()->wideButton();
        return wide && wide->frame().text == text && wide->isEnabled() ? wide : nullptr;
    }

    // Idle also stands for no ride page on A or a page without a runner, which lets a wait poll
    // this while the page is still opening.
    RunnerState runnerState() const
    {
        RideScreen* ride = ridePage();
        return ride && ride->model().runner() ? ride->model().runner()->state() : RunnerState::Idle;
    }

    RouteRideScreen* routePage() const { return qobject_cast<RouteRideScreen*>(a.root->navigator().top()); }

    // The start button of the hub view's row named `name` ("Salir" for a route, "Comenzar" for a workout).
    Button* startButtonOfRow(const QString& name, const QString& text) const
    {
        // Searches all widgets below the content for one with a direct child whose accessible name
        // matches, then looks for the button at any depth inside it. A match without such a button
        // does not end the search. The result is nullptr if nothing fits.
        CompanionScreen* page = companionPage();
        if (!page || !page->hubView() || !page->hubView()->content())
            return nullptr;
        for (QWidget* row : page->hubView()->content()->findChildren<QWidget*>()) {
            bool named = false;
            // Only direct children count. With a search at any depth, a container of several rows
            // would match as well, and the button found in it might belong to another row.
            for (QWidget* label : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                named = named || label->accessibleName() == name;
            if (!named)
                continue;
            for (Button* button : row->findChildren<Button*>()) {
                if (button->frame().text == text)
                    return button;
            }
        }
        return nullptr;
    }

    // B chooses A's simulated trainer and band from its companion page, opened from B's hub.
    void chooseDevicesFromB()
    {
        QTest::mouseClick(b.hub->companionTile(), Qt::LeftButton);
        ASSERT_TRUE(companionPage());
        ASSERT_TRUE(passUntil([&] { return pickNamed(kTrainerName) && pickNamed(kBandName); }));
        QTest::mouseClick(pickNamed(kTrainerName), Qt::LeftButton);
        // The band is picked only after A holds the trainer, so the two commands do not overlap. A
        // failed assertion returns from this helper alone, so the caller has to wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(passUntil([&] { return a.hub->companion().hasChosenTrainer(); }));
        QTest::mouseClick(pickNamed(kBandName), Qt::LeftButton);
        ASSERT_TRUE(passUntil([&] { return a.hub->companion().chosenStrap().has_value(); }));
    }

    Theme theme;
    QString token;
    // The scheduler comes from the base fixture, which is built before these members and destroyed
    // after them.
    Computer a{scheduler};
    Computer b{scheduler};
};

TEST_F(TwoRootsTest, TheSecondAppOpensTheCompanionFromItsHubAndDrivesARideOnTheFirst)
{
    ASSERT_TRUE(openHub(a));
    ASSERT_TRUE(openHub(b));
    SimulatedPeripheral* trainer = a.peripheralNamed(kTrainerName);
    SimulatedPeripheral* band = a.peripheralNamed(kBandName);
    ASSERT_TRUE(trainer && band);
    ASSERT_TRUE(a.hub->bridge().isRunning());
    ASSERT_TRUE(b.hub->bridge().isRunning());

    // B opens the companion from its hub's tile; its own hub goes silent under the page.
    QTest::mouseClick(b.hub->companionTile(), Qt::LeftButton);
    ASSERT_TRUE(companionPage());
    EXPECT_FALSE(b.hub->bridge().isRunning());

    // B's first hub view sends one scan: A scans, B's computer does not, and A lists both devices.
    ASSERT_TRUE(passUntil([&] { return companionPage()->hubView() != nullptr; }));
    ASSERT_TRUE(passUntil([&] { return pickNamed(kTrainerName) && pickNamed(kBandName); }));
    EXPECT_EQ(a.simulated().scanStarts(), 1);
    EXPECT_EQ(b.simulated().scanStarts(), 0) << "B's own hub took no command";
    EXPECT_FALSE(b.hub->bridge().isRunning());

    // B chooses both devices; its start buttons come on once A holds the trainer.
    QTest::mouseClick(pickNamed(kTrainerName), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return a.hub->companion().hasChosenTrainer(); }));
    QTest::mouseClick(pickNamed(kBandName), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return a.hub->companion().chosenStrap().has_value(); }));
    EXPECT_EQ(a.hub->companion().chosenTrainer()->name, kTrainerName);
    EXPECT_EQ(a.hub->companion().chosenStrap()->name, kBandName);
    // B shows A's devices, but the choice must land on A alone; B's own companion state stays
    // empty.
    EXPECT_FALSE(b.hub->companion().hasChosenTrainer());
    ASSERT_TRUE(passUntil([&] { return firstStart() && firstStart()->isEnabled(); }));
    saveRender(b.root->grab().toImage(), QStringLiteral("app_two_roots_companion_hub"));

    // "Comenzar": A's workout ride page opens on A's navigator over the connected trainer and band.
    QTest::mouseClick(firstStart(), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return ridePage() != nullptr; }));
    // One page lies over A's hub: depth 0 is the hub by itself, 1 the ride page.
    EXPECT_EQ(a.root->navigator().depth(), 1);
    EXPECT_EQ(trainer->linkState(), BleLinkState::Connected);
    EXPECT_EQ(band->linkState(), BleLinkState::Connected);
    EXPECT_EQ(b.root->navigator().depth(), 1) << "nothing opened on B but its companion page";
    EXPECT_FALSE(qobject_cast<RideScreen*>(b.root->navigator().top()));

    // B follows the ride in the workout view and drives it: start, pause, resume.
    ASSERT_TRUE(passUntil([&] { return companionPage()->workoutView() != nullptr; }));
    EXPECT_EQ(companionPage()->shownBody(), CompanionBody::Workout);
    ASSERT_TRUE(passUntil([&] { return wideButtonReading(QStringLiteral("Empezar")) != nullptr; }));
    QTest::mouseClick(wideButtonReading(QStringLiteral("Empezar")), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return runnerState() == RunnerState::Running; }));
    pass(3s);
    // A is already running at this point, but B learns of it only through the service, so its
    // button needs a wait of its own.
    ASSERT_TRUE(passUntil([&] { return wideButtonReading(QStringLiteral("Pausar")) != nullptr; }));
    saveRender(b.root->grab().toImage(), QStringLiteral("app_two_roots_companion_workout"));
    QTest::mouseClick(wideButtonReading(QStringLiteral("Pausar")), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return runnerState() == RunnerState::Paused; }));
    ASSERT_TRUE(passUntil([&] { return wideButtonReading(QStringLiteral("Reanudar")) != nullptr; }));
    QTest::mouseClick(wideButtonReading(QStringLiteral("Reanudar")), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return runnerState() == RunnerState::Running; }));
    pass(2s);

    // B ends the ride after the question; A shows its completion, B the finished ride, and "Guardar" stores it.
    ASSERT_TRUE(passUntil([&] { return wideButtonReading(QStringLiteral("Pausar")) != nullptr; }));
    QTest::mouseClick(companionPage()->workoutView()->stopButton(), Qt::LeftButton);
    // The click opens the question at once as a child of the page, so no time has to pass before
    // it is found. Button 1 is the answer that ends the ride, as the wait for A's completed ride
    // confirms.
    auto* dialog = companionPage()->findChild<MessageDialog*>();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return ridePage() && ridePage()->model().completed().has_value(); }));
    // Copied now because saving closes A's ride page, and the id is still needed to look the ride
    // up in the store.
    const QString rideId = ridePage()->model().completed()->id;
    EXPECT_FALSE(ridePage()->model().completed()->samples.empty());
    ASSERT_TRUE(passUntil([&] { return companionPage()->doneView() != nullptr; }));
    Button* save = nullptr;
    // The search is part of the condition, so the button found comes from the view as it is after
    // the last step, and it is clicked before more time passes.
    ASSERT_TRUE(passUntil([&] {
        save = nullptr;
        if (companionPage()->doneView()) {
            for (Button* button : companionPage()->doneView()->buttons()) {
                if (button->frame().text == QStringLiteral("Guardar"))
                    save = button;
            }
        }
        return save != nullptr;
    }));
    QTest::mouseClick(save, Qt::LeftButton);
    // Saving from B must both close the page on A and let go of the trainer; either one alone
    // would leave A unable to count as back on its hub.
    ASSERT_TRUE(passUntil(
        [&] { return a.root->navigator().depth() == 0 && trainer->linkState() == BleLinkState::Disconnected; }));
    auto stored = track(a.root->sessions().findById(rideId));
    ASSERT_TRUE(waitDone(stored));
    EXPECT_TRUE(stored.value().has_value()) << "the ride B saved is in A's store";

    // With A back on its hub, B's page shows the hub again; closing it wakes B's own bridge.
    ASSERT_TRUE(passUntil([&] { return companionPage() && companionPage()->hubView() != nullptr; }));
    ASSERT_TRUE(b.root->navigator().back());
    ASSERT_TRUE(passUntil([&] { return b.root->navigator().depth() == 0; }));
    EXPECT_TRUE(b.hub->bridge().isRunning());
}

TEST_F(TwoRootsTest, TheCompanionStartsFollowsAndEndsARouteRideOnTheFirst)
{
    ASSERT_TRUE(openHub(a));
    ASSERT_TRUE(openHub(b));
    ASSERT_NO_FATAL_FAILURE(chooseDevicesFromB());

    // "Salir" on the test circuit's row: A's route page opens, B's page turns to the route view.
    const QString circuit = a.hub->model().demoRoute().name;
    ASSERT_TRUE(passUntil([&] {
        Button* go = startButtonOfRow(circuit, QStringLiteral("Salir"));
        return go && go->isEnabled();
    })) << "no enabled start on the row of "
        << circuit.toStdString();
    QTest::mouseClick(startButtonOfRow(circuit, QStringLiteral("Salir")), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return routePage() != nullptr; }));
    ASSERT_TRUE(passUntil([&] { return companionPage()->routeView() != nullptr; }));
    EXPECT_EQ(companionPage()->shownBody(), CompanionBody::Route);

    // B starts the ride; once it runs, B's start goes.
    Button* start = companionPage()->routeView()->startButton();
    ASSERT_TRUE(passUntil([&] { return start->isVisibleTo(companionPage()); }));
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return routePage()->model().isStarted(); }));
    pass(3s);
    ASSERT_TRUE(passUntil([&] { return !start->isVisibleTo(companionPage()); }));
    saveRender(b.root->grab().toImage(), QStringLiteral("app_two_roots_companion_route"));

    // B ends it after the question: A's ride ends, is stored, and its summary waits for the rider on A.
    QTest::mouseClick(companionPage()->routeView()->stopButton(), Qt::LeftButton);
    auto* dialog = companionPage()->findChild<MessageDialog*>();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] { return routePage() && routePage()->model().isFinished(); }));
    MessageDialog* summary = nullptr;
    // The summary is built on A's route page and may come after the ride counts as finished, so it
    // is waited for; the assignment inside the condition keeps the pointer for the click below.
    ASSERT_TRUE(passUntil([&] { return (summary = routePage()->findChild<MessageDialog*>()) != nullptr; }));
    auto stored = track(a.root->sessions().history(10));
    ASSERT_TRUE(waitDone(stored));
    // SetUp stored a profile but no rides, so exactly one entry means that the ride was saved
    // once. The summary has not been answered yet, so saving does not depend on the rider.
    ASSERT_EQ(stored.value().size(), 1) << "the ride B ended is in A's store";
    EXPECT_EQ(stored.value().front().workoutName, circuit);

    // Closed on A: A is back on its hub, the trainer is free, and B's page shows the hub again.
    QTest::mouseClick(summary->button(0), Qt::LeftButton);
    ASSERT_TRUE(passUntil([&] {
        return a.root->navigator().depth() == 0
            && a.peripheralNamed(kTrainerName)->linkState() == BleLinkState::Disconnected;
    }));
    ASSERT_TRUE(passUntil([&] { return companionPage()->hubView() != nullptr; }));
}
} // namespace
