/*
 * Drives the page as a rider and a companion would, with clicks and scripted commands, and checks
 * what a ride leaves behind: sessions, kept files, medals, shares, messages and the trainer's last
 * grade. Rides end by the end control, a companion's stop, the end of the route, the closing of
 * the window or the page itself going away. A command takes effect at a later poll, so each send()
 * is followed by fake time. Saves, dialogs and closing pages finish asynchronously and are awaited
 * with waitUntil().
 */
#include "route_ride_fixture.h"

#include "companion/ride_bridge.h"
#include "data/app_database.h"
#include "core/uuid.h"
#include "data/medal_repository.h"
#include "export/fit/fit_activity_encoder.h"
#include "ride/in_ride_medals.h"
#include "ride/kept_rides.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/navigator.h"
#include "ui/ride/end_button.h"

#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// Only a Ride-On carries a target here, and one without a target is a case of its own: the banner
// then speaks of "un ciclista".
RideCommand command(const QString& type, std::optional<QString> target = std::nullopt)
{
    return RideCommand{.type = type, .value = std::nullopt, .target = std::move(target)};
}

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class RouteRideScreenTest : public RouteRideFixture {
protected:
    void SetUp() override
    {
        RouteRideFixture::SetUp();
        openApp();
    }

    // Every save of a ride is refused with "disco lleno".
    void refuseSaves()
    {
        // A second connection to the app's database file. The trigger becomes part of the schema,
        // so it also binds the app's own connection, and it stays after this one is closed. It
        // stops inserts into `sessions` only; reading still works. The text in RAISE is what a
        // test later looks for in the snack bar.
        AppDatabase side(databaseFile());
        auto made = run(side.execute(SqlStatement{
            .sql = QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT, "
                                  "'disco lleno'); END"),
            .args = {}}));
        made.value();
        run(side.close()).value();
    }

    // Presses the dialog's button `index` once the dialog shows.
    bool answer(int index)
    {
        // Returns true only once no dialog is left, so a wait for a dialog after it finds the next
        // one and not the one just answered. In the end question button 0 rides on and 1 ends the
        // ride; in the summary 0 closes and 1 exports.
        if (!waitUntil([&] { return dialog() != nullptr; }))
            return false;
        click(dialog()->button(index));
        return waitUntil([&] { return dialog() == nullptr; });
    }
};

TEST_F(RouteRideScreenTest, AStopBeforeTheStartStoresNothingAndClosesThePage)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Llano"), 2000, true));
    // The page refuses the way back even before the start, so a ride that has not begun is ended
    // here by the companion.
    EXPECT_FALSE(page->allowsBack());
    EXPECT_TRUE(page->startButton()->isVisibleTo(page));
    channel.send({command(QStringLiteral("stop"))});
    advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return pageClosed(); }));
    // With nothing recorded there is no summary to answer: the page closes by itself and leaves
    // its message in the app's snack bar.
    EXPECT_EQ(snackText(), kNoDataText);
    EXPECT_TRUE(storedRides().isEmpty());
    // The trainer was never set to a grade.
    EXPECT_TRUE(trainer.grades().empty());
}

TEST_F(RouteRideScreenTest, AStopAndAResumeInOnePollLeaveTheTrainerFlatAndRecordNothing)
{
    openRide(straightRoute(QStringLiteral("Subida"), 3000, false, 0.05));
    // Both commands share one batch, so the resume is handled right behind the stop, before the
    // page has had time to close.
    channel.send({command(QStringLiteral("stop")), command(QStringLiteral("resume"))});
    advance(1500ms);
    ASSERT_TRUE(waitUntil([&] { return pageClosed(); }));
    EXPECT_EQ(snackText(), kNoDataText);
    // The page is closed by now. Trainer reports go on for 5 s so that anything still running
    // would send a grade of the 5 % climb.
    ride(5s, 200);
    // Two outcomes are right: the trainer was never given a grade, or the last one it was given is
    // flat.
    EXPECT_TRUE(trainer.grades().empty() || trainer.grades().back() == Grade{});
    EXPECT_TRUE(storedRides().isEmpty());
}

TEST_F(RouteRideScreenTest, AResumeAfterTheStartChangesNothing)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Llano"), 2000, true));
    click(page->startButton());
    ride(3s, 200);
    // A resume that started the ride anew would move this time, so it is compared after the
    // command.
    const auto startedAt = page->model().recorder().startedAt();
    channel.send({command(QStringLiteral("resume"))});
    ride(2s, 200);
    EXPECT_EQ(page->model().recorder().startedAt(), startedAt);
    EXPECT_TRUE(page->endButton()->isVisibleTo(page));
    EXPECT_FALSE(page->startButton()->isVisibleTo(page));
}

// The first banner is up by 1.0 s. The second is sent at 2.5 s and up by 3.5 s. The banner must
// still show at 5.0 s, which it would not if it kept the first one's timer, and be gone at 6.2 s.
TEST_F(RouteRideScreenTest, ASecondRideOnReplacesTheBannerAndStartsItsTimeAgain)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Llano"), 2000, true));
    channel.send({command(QStringLiteral("rideOn"), QStringLiteral("Ana"))});
    advance(1000ms);
    ASSERT_EQ(page->model().rideOn(), QStringLiteral("👍 Ride-On a Ana"));
    EXPECT_TRUE(page->rideOnBanner()->isVisibleTo(page));
    advance(1500ms);
    channel.send({command(QStringLiteral("rideOn"))});
    advance(1000ms);
    EXPECT_EQ(page->model().rideOn(), QStringLiteral("👍 Ride-On a un ciclista"));
    // 2.5 s after the second: still shown, the first one's end has passed.
    advance(1500ms);
    EXPECT_TRUE(page->model().rideOn().has_value());
    advance(1200ms);
    EXPECT_FALSE(page->model().rideOn().has_value());
    EXPECT_FALSE(page->rideOnBanner()->isVisibleTo(page));
}

TEST_F(RouteRideScreenTest, TenMinutesOnALoopEndThroughTheEndControlAndExportAfterThePageClosed)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Vuelta"), 2000, true, 0.0));
    click(page->startButton());
    ride(5min, 200);

    // Declined: the recording resumes and the time the dialog was open is not moving time.
    click(page->endButton());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(page->model().recorder().state(), RecorderState::Paused);
    // 30 s pass under the open question and this value must not move. The summary then reads 10:00
    // although 10:30 went by since the start.
    const Micros before = page->model().recorder().elapsed();
    ride(30s, 200);
    EXPECT_EQ(page->model().recorder().elapsed(), before);
    // The rider kept moving under the dialog.
    EXPECT_TRUE(page->model().controller().isRunning());
    ASSERT_TRUE(answer(0));
    EXPECT_EQ(page->model().recorder().state(), RecorderState::Recording);
    ride(5min, 200);

    click(page->endButton());
    ASSERT_TRUE(answer(1)) << "no end confirmation";
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; })) << "no summary";
    EXPECT_TRUE(dialogShows(kRideSavedTitle));
    EXPECT_TRUE(dialogShows(QStringLiteral("Potencia media 200 W")));
    EXPECT_TRUE(dialogShows(QStringLiteral("Duración 10:00")));
    const QList<SessionSummary> rides = storedRides();
    ASSERT_EQ(rides.size(), 1);
    EXPECT_EQ(rides.front().workoutName, QStringLiteral("Vuelta"));
    EXPECT_NEAR(double(rides.front().duration.count()), 600, 2);
    EXPECT_EQ(rides.front().avgPower, 200);
    auto stored = run(context().sessions.findById(rides.front().id));
    ASSERT_TRUE(stored.value().has_value());
    EXPECT_NEAR(double(stored.value()->samples.size()), 600, 2);

    ASSERT_TRUE(answer(1));
    ASSERT_TRUE(waitUntil([&] { return pageClosed(); }));
    // The export goes on after the page has closed, so its offer is awaited separately.
    ASSERT_TRUE(waitUntil([&] { return platform.share.offers().size() == 1; }));
    EXPECT_TRUE(platform.share.offers().front().request.filePath.endsWith(QStringLiteral(".fit")));
    EXPECT_FALSE(platform.share.offers().front().fileBytes.isEmpty());
}

TEST_F(RouteRideScreenTest, AShortRouteRiddenToItsEndIsStoredOnce)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Corta"), 300, false));
    click(page->startButton());
    // 300 m in 90 s takes an average of only 12 km/h, so the end is reached with time to spare.
    // The seconds left over also show that a finished ride does not record on.
    ride(90s, 250);
    ASSERT_TRUE(page->model().isFinished());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(dialogShows(kRideSavedTitle));
    EXPECT_TRUE(dialogShows(QStringLiteral("Distancia 0.3 km")));
    ASSERT_EQ(storedRides().size(), 1);
    ASSERT_TRUE(answer(0));
    ASSERT_TRUE(waitUntil([&] { return pageClosed(); }));
    // More reports after the page has closed would bring out a second save or a new grade.
    ride(3s, 250);
    EXPECT_EQ(storedRides().size(), 1);
    EXPECT_EQ(trainer.grades().back(), Grade{});
}

TEST_F(RouteRideScreenTest, ARefusedSaveIsReportedAndThePageStillCloses)
{
    // In place before the page opens, so it already holds when the ride is saved.
    refuseSaves();
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Vuelta"), 2000, true));
    click(page->startButton());
    ride(20s, 200);
    channel.send({command(QStringLiteral("stop"))});
    advance(1500ms);
    // A failed save still ends in a summary, under another title, and the rider has to answer it
    // before the page closes.
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(dialogShows(kRideNotSavedTitle));
    ASSERT_TRUE(snackText().has_value());
    // The message joins the app's prefix with the database's own words, so the rider learns the
    // reason.
    EXPECT_TRUE(snackText()->startsWith(kSaveFailedPrefix)) << snackText()->toStdString();
    EXPECT_TRUE(snackText()->contains(QStringLiteral("disco lleno")));
    ASSERT_TRUE(answer(0));
    ASSERT_TRUE(waitUntil([&] { return pageClosed(); }));
    EXPECT_TRUE(storedRides().isEmpty());
}

TEST_F(RouteRideScreenTest, ClosingTheWindowMidRideStoresTheRideWithoutADialog)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Vuelta"), 2000, true));
    click(page->startButton());
    ride(40s, 180);
    root->exitHooks().requestExit();
    // The exit is finished only after its hooks have run, the saving of the ride among them. They
    // need fake time, hence the 10 ms on each try.
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(10ms);
        return root->exitHooks().state() == ExitHooks::State::Finished;
    }));
    EXPECT_EQ(dialog(), nullptr);
    root.reset();
    // Outside an event loop deleteLater() does not take effect by itself. This carries out the
    // pending deletions before the file is opened again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Read through a new connection, which shows that the ride reached the file and not just the
    // memory of the app that has gone.
    AppDatabase db(databaseFile());
    SessionRepository sessions(db, clock);
    auto rides = run(sessions.history(10));
    ASSERT_EQ(rides.value().size(), 1);
    EXPECT_NEAR(double(rides.value().front().duration.count()), 40, 2);
    run(db.close()).value();
}

TEST_F(RouteRideScreenTest, ARideWhoseSaveFailsAsTheWindowClosesIsKeptAsAFitFileAndNoted)
{
    refuseSaves();
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Vuelta"), 2000, true));
    click(page->startButton());
    ride(30s, 180);
    root->exitHooks().requestExit();
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(10ms);
        return root->exitHooks().state() == ExitHooks::State::Finished;
    }));
    EXPECT_EQ(dialog(), nullptr);
    // The refused ride has to turn up in the folder that services() names as the keep folder, as
    // one file.
    const QStringList kept = takeKeptRides(keptDirectory());
    ASSERT_EQ(kept.size(), 1) << "the ride was lost with only a log line";
    QFile file(kept.front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_GT(file.size(), 0);
    EXPECT_TRUE(kept.front().endsWith(QStringLiteral(".fit")));
}

// The three rides share their name and start, so nothing but their content and id tells them
// apart. Their lengths of 30, 45 and 60 samples make each file different, and a replaced one would
// show.
TEST_F(RouteRideScreenTest, RidesKeptUnderTheSameNameAndStartNeverReplaceOneAnother)
{
    std::shared_ptr<RideStore> store = services().engine.store;
    const WallTime start = clock.now();
    std::vector<RecordedSession> rides;
    for (int seconds : {30, 45, 60}) {
        RecordedSession ride{.id = newUuidV4(),
                             .startedAt = start,
                             .duration = std::chrono::seconds{seconds},
                             .workoutName = QStringLiteral("Vuelta"),
                             .ftpWatts = kFtp};
        for (int i = 0; i < seconds; ++i)
            ride.samples.push_back(RecordedSample{.elapsed = std::chrono::seconds{i + 1},
                                                  .timestamp = start + std::chrono::seconds{i + 1},
                                                  .power = 180});
        ASSERT_NO_THROW(run(keepUnsavedRide(store, ride, QStringLiteral("Test"))).value());
        rides.push_back(std::move(ride));
    }
    const QStringList kept = takeKeptRides(keptDirectory());
    ASSERT_EQ(kept.size(), 3) << kept.join(u',').toStdString();
    // Pairs path i with ride i, so the kept files must also come back in the order in which they
    // were kept.
    for (std::size_t i = 0; i < rides.size(); ++i) {
        QFile file(kept[qsizetype(i)]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << kept[qsizetype(i)].toStdString();
        // Compared byte for byte with a new encoding of the same ride, which also catches a file
        // that was cut short or mixed up.
        EXPECT_EQ(file.readAll(), FitActivityEncoder{}.encode(rides[i])) << "ride " << i << " was replaced";
    }
    // The notice has to name each file, as its paths are how the rider finds the rides again.
    const QString notice = keptRidesText(kept);
    for (const QString& path : kept)
        EXPECT_TRUE(notice.contains(path)) << notice.toStdString();
}

TEST_F(RouteRideScreenTest, TheEndQuestionGoesWhenTheRideEndsAnotherWay)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Vuelta"), 2000, true));
    click(page->startButton());
    ride(20s, 200);
    click(page->endButton());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    ASSERT_TRUE(dialogShows(kConfirmEndTitle));
    channel.send({command(QStringLiteral("stop"))});
    advance(1500ms);
    // Waits for the summary's title and not for just any dialog, because the question is already
    // open and would satisfy that at once.
    ASSERT_TRUE(waitUntil([&] { return dialogShows(kRideSavedTitle); })) << "no summary";
    // dialog() returns a single match and could hide a leftover question, so the dialogs are
    // counted.
    EXPECT_EQ(page->window()->findChildren<MessageDialog*>().size(), 1) << "the question stays under the summary";
    EXPECT_FALSE(dialogShows(kConfirmEndTitle));
    ASSERT_TRUE(answer(0));
    ASSERT_TRUE(waitUntil([&] { return pageClosed(); }));
    EXPECT_EQ(storedRides().size(), 1);
}

TEST_F(RouteRideScreenTest, TheDraftFollowsTheRidersWithTheWindowHidden)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Vuelta"), 20000, true));
    // Hidden before the start, so that the riders and the draft cannot depend on the page being
    // painted.
    root->hide();
    click(page->startButton());
    // Copies the gaps out as plain numbers, so that the values from before the ride can be
    // compared with those after it.
    auto gaps = [&] {
        std::vector<int> all;
        for (const NearbyRider& rider : page->model().nearby())
            all.push_back(rider.gapMeters);
        return all;
    };
    const std::vector<int> before = gaps();
    // The six simulated riders start around the rider; whatever their gaps, the factor matches them after each
    // step, with nothing drawn.
    for (int i = 0; i < 20; ++i) {
        // One report and one controller step, so the factor is checked after each step and not
        // only at the end.
        ride(500ms, 200);
        EXPECT_DOUBLE_EQ(page->model().controller().draftFactor(), draftFromNearby(page->model().nearby()));
    }
    EXPECT_EQ(page->model().nearby().size(), 6u);
    EXPECT_NE(gaps(), before);
}

TEST_F(RouteRideScreenTest, ThePublishedStateFollowsTheRide)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Vuelta"), 2000, true));
    // Long enough for a first state to be published before the start, which has to call itself
    // idle.
    advance(1100ms);
    ASSERT_FALSE(channel.published.empty());
    EXPECT_EQ(channel.published.back()["mode"], "route");
    EXPECT_EQ(channel.published.back()["idle"], true);
    click(page->startButton());
    ride(10s, 200);
    EXPECT_EQ(channel.published.back()["running"], true);
    // Asked of the model directly, so that the state and the nearby riders compared below belong
    // to the same moment. The last published state may be older.
    const Json state = page->model().rideState();
    EXPECT_EQ(state["title"], "Vuelta");
    EXPECT_EQ(state["power"], 200);
    // Signed out of presence (no world): the six simulated riders, of whom only those within 100 m are sent.
    ASSERT_EQ(page->model().nearby().size(), 6u);
    std::vector<std::string> near;
    for (const NearbyRider& rider : page->model().nearby()) {
        // The limit is strict and counts both ways: a rider 99 m behind is sent, one 100 m ahead
        // is not. The state must also keep the order of nearby().
        if (std::abs(rider.gapMeters) < 100)
            near.push_back(rider.riderId.toStdString());
    }
    ASSERT_EQ(state["nearby"].size(), near.size());
    for (std::size_t i = 0; i < near.size(); ++i)
        EXPECT_EQ(state["nearby"][i]["id"], near[i]);
}

TEST_F(RouteRideScreenTest, ClosingThePageDuringTheHistoryLoadOrTheSaveIsClean)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Vuelta"), 2000, true));
    // Closed before the history has loaded.
    page->finish();
    // The first page has to be done before the second opens, because openRide() replaces `pushed`.
    // It was never started, so the one stored ride at the end comes from the second page.
    ASSERT_TRUE(waitUntil([&] { return pushed->done(); }));

    page = openRide(straightRoute(QStringLiteral("Vuelta"), 2000, true));
    click(page->startButton());
    ride(30s, 200);
    channel.send({command(QStringLiteral("stop"))});
    advance(1100ms);
    // The save is on its way: the page goes now.
    page->finish();
    ASSERT_TRUE(waitUntil([&] { return pushed->done(); }));
    // The save has to complete without the page that began it.
    ASSERT_TRUE(waitUntil([&] { return storedRides().size() == 1; }));
}

TEST_F(RouteRideScreenTest, TiersEarnedDuringTheRideAreShownAndStoredAfterThePageHasGone)
{
    // Nine short rides two days apart: the tenth reaches the first tier of the ride count at its first second.
    for (int i = 0; i < 9; ++i) {
        // Runs from 2 days ago for i = 0 to 18 days ago for i = 8, so all nine rides lie before
        // the one ridden now.
        const WallTime start = clock.now() - std::chrono::days(2 * i + 2);
        RecordedSession earlier{.id = newUuidV4(), .startedAt = start, .duration = 60s, .samples = {}};
        for (int t = 0; t < 60; ++t)
            earlier.samples.push_back({.elapsed = std::chrono::seconds(t),
                                       .timestamp = start + std::chrono::seconds(t),
                                       .power = 150,
                                       .distanceMeters = t * 8.0});
        run(context().sessions.save(earlier, profile.id)).value();
    }
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Vuelta"), 2000, true));
    // The medals are null until the history has loaded. The ride starts after that, so that the
    // nine earlier rides count.
    ASSERT_TRUE(waitUntil([&] { return page->model().medals() != nullptr; }));
    click(page->startButton());
    ASSERT_TRUE(waitUntil([&] {
        ride(1s, 200);
        return page->model().medals()->showing().has_value();
    }));
    EXPECT_TRUE(page->medalNotice()->isVisibleTo(page));
    // Copied, because the page and its model go away before the grant is looked up.
    const MedalGrant shown = *page->model().medals()->showing();
    // The page goes in the middle of the ride, with no stop and no summary, and the tier just
    // shown must still be stored.
    page->finish();
    ASSERT_TRUE(waitUntil([&] { return pushed->done(); }));
    ASSERT_TRUE(waitUntil([&] {
        auto granted = run(context().medals.allFor(profile.id));
        for (const MedalGrant& grant : granted.value()) {
            if (grant.key() == shown.key())
                return true;
        }
        return false;
    }));
}

TEST_F(RouteRideScreenTest, AFailedExportIsToldOnTheWindowAfterThePageHasClosed)
{
    RouteRideScreen* page = openRide(straightRoute(QStringLiteral("Corta"), 300, false));
    click(page->startButton());
    ride(90s, 250);
    // Set before the summary is answered, because button 1 starts the export.
    platform.share.failNext(QStringLiteral("sin destino"));
    ASSERT_TRUE(answer(1));
    ASSERT_TRUE(waitUntil([&] { return pageClosed(); }));
    // Read from the app's snack bar, which outlives the page, so the failure still reaches the
    // rider.
    ASSERT_TRUE(waitUntil([&] { return snackText() == kExportFailedPrefix + QStringLiteral("sin destino"); }))
        << snackText().value_or(QString()).toStdString();
}

} // namespace
