/*
 * Puts a route ride page under a test's full control: the companion is a script, the trainer is a
 * fake and time moves through the scheduler. openApp() comes first, because services() and
 * openRide() read the root and the profile that it sets up. After openRide(), ride() and advance()
 * move time on, and the test reads the effects from the trainer's grades, the channel's published
 * states, the dialog, the snack bar and the stored sessions.
 */
#pragma once

#include "app_fixture.h"
#include "companion/companion_channel.h"
#include "companion/ride_command.h"
#include "data/profile_repository.h"
#include "domain/course_route.h"
#include "fake_trainer.h"
#include "recording/session_recorder.h"
#include "ride/ride_store.h"
#include "routes/route_ride_controller.h"
#include "ui/kit/dialog.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/route_ride/route_ride_screen.h"

#include <QLabel>
#include <QPointer>

#include <deque>
#include <vector>

namespace kestrovel::test {

// The companion's side as a script: each poll takes the next batch of commands; every published state is kept.
class ScriptedChannel final : public CompanionChannel {
public:
    bool isSignedIn() const override { return signedIn; }
    QCoro::Task<> publishState(Json state) override
    {
        published.push_back(std::move(state));
        co_return;
    }
    // Takes one batch at most. Commands of one send() arrive together, while two send() calls need
    // two polls. An empty queue still answers as connected, so a silent companion is not a lost
    // one.
    QCoro::Task<RideCommandBatch> takeCommands() override
    {
        RideCommandBatch batch{.companionConnected = true, .commands = {}, .skipped = 0};
        if (!queued.empty()) {
            batch.commands = std::move(queued.front());
            queued.pop_front();
        }
        co_return batch;
    }
    void send(std::vector<RideCommand> commands) { queued.push_back(std::move(commands)); }

    bool signedIn = true;
    std::vector<Json> published;
    std::deque<std::vector<RideCommand>> queued;
};

// A straight route of `meters`, flat or climbing at `grade`, one point every 50 m.
inline CourseRoute straightRoute(const QString& name, double meters, bool loop, double grade = 0.0)
{
    CourseRoute route{.name = name, .points = {}, .loop = loop};
    // The half metre keeps the end point in: 300 m gives seven points, 0 to 300. A length off the
    // 50 m raster ends early, so 320 m stops at 300. A loop gets the same points and differs only
    // in its flag.
    for (double d = 0; d <= meters + 0.5; d += 50)
        route.points.push_back({.distanceMeters = d, .elevationMeters = 100 + d * grade});
    return route;
}

// The app signed in over the stand-in with a profile, and route ride pages pushed on its navigator with the fake
// trainer, the scripted companion and fake time.
class RouteRideFixture : public AppFixture {
protected:
    static constexpr int kFtp = 250;

    // The account and the profile are stored before the root is made, so that it finds them as it
    // starts. A failed ASSERT only leaves this function, but as SetUp() calls it, GoogleTest then
    // skips the test body.
    void openApp()
    {
        storeAccount(QStringLiteral("bea@example.com"), true);
        seedStore([](AppDatabase&, ProfileRepository& profiles, SessionRepository&) -> QCoro::Task<> {
            co_await profiles.create(NewProfile{.name = QStringLiteral("Bea Ruiz"), .ftpWatts = kFtp});
        });
        AppRootOptions options = rootOptions();
        options.overrides.makeSignedInScreen = [](AppContext&) -> Page* { return new ProbePage; };
        AppRoot& r = makeRoot(std::move(options));
        r.resize(1280, 800);
        ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
        auto active = run(r.context().profiles.active());
        ASSERT_TRUE(active.value().has_value());
        profile = *active.value();
        trainer.setConnectionState(TrainerConnectionState::Connected);
    }

    AppContext& context() { return root->context(); }

    // Each call builds a new ride store over the same session repository. The profile's id is read
    // at the call, so a call before openApp() would bind the store to an empty profile.
    RouteRideScreen::Services services()
    {
        AppContext& c = context();
        return RouteRideScreen::Services{
            .engine =
                RouteRideEngineServices{
                    .store = std::make_shared<AppRideStore>(
                        AppRideStore::Services{
                            .sessions = c.sessions,
                            .sync = c.sync,
                            .medals = c.medals,
                            .medalSync = c.medalSync,
                            .share = platform.share,
                            .exportFolder = dir.filePath(QStringLiteral("exports")),
                            .keepFolder = keptDirectory(),
                        },
                        profile.id),
                    .accounts = c.accounts,
                    .companion = &channel,
                    .presenceBaseUrl = std::nullopt,
                    .clock = c.clock,
                    .scheduler = c.scheduler,
                },
            .exporter = SessionExport(platform.share, dir.filePath(QStringLiteral("exports"))),
            .snackBars = c.snackBars,
            .exitHooks = &c.exitHooks,
            .videoWorld = {},
            .circuit = {},
            .decoder = [](const SpriteDecodeRequest&) { return SpritePictures{}; },
        };
    }

    // `pushed` and `ridePage` follow the latest page only, so wait for one page to finish before
    // opening another.
    RouteRideScreen* openRide(CourseRoute route, std::optional<QString> worldId = std::nullopt)
    {
        auto* page = new RouteRideScreen(
            trainer, RouteRideModel::Ride{.route = std::move(route), .profile = profile, .worldId = std::move(worldId)},
            services(), test::appFontsTheme());
        pushed = std::make_unique<TaskResult<void>>(track(root->navigator().push(page)));
        ridePage = page;
        return page;
    }

    // A deleted page counts as closed, and so does one that was never opened: a wait on this
    // before openRide() passes at once.
    bool pageClosed() const { return !ridePage || ridePage->isFinished(); }

    // The message dialog shown over the page now, if any.
    MessageDialog* dialog() { return ridePage ? ridePage->window()->findChild<MessageDialog*>() : nullptr; }

    // Whether a label of the dialog holds `text`.
    bool dialogShows(const QString& text)
    {
        if (!dialog())
            return false;
        for (const QLabel* label : dialog()->findChildren<QLabel*>()) {
            if (label->text().contains(text))
                return true;
        }
        return false;
    }

    // The trainer reports every 500 ms, as the controller steps.
    void ride(Millis span, int watts)
    {
        // The report comes before the step, so the step works with the new values. Spans round up
        // to whole steps: 1.2 s runs three of them, 1.5 s in all.
        for (Millis t{0}; t < span; t += Millis{500}) {
            trainer.emitMetrics({.power = watts, .cadence = 90, .speedKmh = 30.0, .heartRate = 140});
            scheduler.advance(Millis{500});
        }
    }

    void advance(Millis span)
    {
        // Time without trainer reports, in steps of 100 ms, for what happens before a start or
        // between companion polls.
        for (Millis t{0}; t < span; t += Millis{100})
            scheduler.advance(Millis{100});
    }

    QList<SessionSummary> storedRides()
    {
        // Needs a live root, so a test that has reset it must open the database file itself.
        auto rides = run(context().sessions.history(100));
        return rides.value();
    }

    std::optional<QString> snackText() { return context().snackBars.currentText(); }

    // Where a ride whose save failed as the window closed is kept.
    QString keptDirectory() const { return dir.filePath(QStringLiteral("kept")); }

    CyclistProfile profile;
    FakeTrainer trainer;
    ScriptedChannel channel;
    QPointer<RouteRideScreen> ridePage;
    std::unique_ptr<TaskResult<void>> pushed;
};

} // namespace kestrovel::test
