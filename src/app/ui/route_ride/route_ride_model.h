#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "domain/climb.h"
#include "domain/course_route.h"
#include "domain/cyclist_profile.h"
#include "domain/metric_key.h"
#include "domain/recorded_session.h"
#include "multiplayer/bot_pack.h"
#include "multiplayer/nearby_rider.h"
#include "multiplayer/rider_snapshot.h"
#include "ui/route_ride/ride_series.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovel {

class AccountController;
class CompanionChannel;
class InRideMedals;
class PresenceService;
class RideBridge;
class RideStore;
class RouteRideController;
class SessionRecorder;
class Trainer;
struct RideCommand;

// The draft factor that the riders 1 to 12 m ahead give: 0.33 behind a rider 2 m ahead or closer, falling
// linearly to 0 at 12 m, plus 0.06 / i for the i-th further rider in that band; at most 0.5.
double draftFromNearby(const std::vector<NearbyRider>& riders);

// The `count` riders nearest to the rider by |gap|, riders at the same distance in list order.
std::vector<NearbyRider> nearestRiders(const std::vector<NearbyRider>& riders, int count);

// The services a route ride works with; the app root owns them all for the whole run.
struct RouteRideEngineServices {
    // Where the ride, its tiers and, when the save fails as the window closes, its FIT file go.
    std::shared_ptr<RideStore> store;
    AccountController& accounts;
    // The run's companion link; none: the ride is not mirrored to a companion.
    CompanionChannel* companion = nullptr;
    // Where the presence reports go; none takes the account's backend client's.
    std::optional<QString> presenceBaseUrl;
    const Clock& clock;
    Scheduler& scheduler;
};

// How a finished ride was stored.
struct RideOutcome {
    RecordedSession session;
    // Nothing when it was stored or had no samples to store.
    std::optional<QString> saveError;

    bool hasSamples() const { return !session.samples.empty(); }
};

// One route ride from "Empezar" to the stored ride, without pixels: it owns the controller, the recorder, the
// simulated riders, the companion bridge, the presence reports and the ride's medals, keeps the per-second series
// of the overlay and answers the companion. What the rider sees of the end (the confirmation, the summary, the
// page closing) goes through the hooks.
//
// UI thread. The trainer and every service must outlive it. dispose() (the page's close hook) ends everything in
// the order the page closes; a coroutine of the model that resumes after it does nothing more, but a save already
// handed to the repository completes and syncs.
class RouteRideModel final : public Observable {
    Q_OBJECT
public:
    static constexpr Millis kSampleInterval{1000};
    static constexpr Millis kRideOnFor{2600};
    static constexpr int kShownNearby = 6;

    struct Hooks {
        // The end control's question; true to end the ride.
        std::function<QCoro::Task<bool>()> confirmEnd;
        // Shown once the ride is stored (or was not); the model closes the page after it.
        std::function<QCoro::Task<>(RideOutcome)> showSummary;
        // Closes the page.
        std::function<void()> close;
    };

    struct Ride {
        CourseRoute route;
        CyclistProfile profile;
        std::optional<QString> worldId;
    };

    RouteRideModel(Trainer& trainer, Ride ride, RouteRideEngineServices services, Hooks hooks,
                   QObject* parent = nullptr);
    ~RouteRideModel() override;

    // The opening: listens to the controller, makes the presence reports, starts the bridge and the sampler and
    // loads what the medals need.
    void open();
    // "Empezar" and the companion's "resume": the recorder, the presence reports and the controller. Nothing once
    // started or ending.
    void start();
    // The end, at most once: the controller stopped (the trainer flat), the recorder stopped, the ride stored when
    // it has samples, then the summary and the page closed. `withSummary` false stores and stops there (the app
    // exiting); a save that fails then keeps the ride's FIT file in the data folder, as the workout ride does.
    // Completes once the ride is stored or kept.
    QCoro::Task<> finish(bool withSummary = true);
    // finish() for whoever does not await it (the companion's "stop", the route's end): its failure is logged.
    QCoro::Task<> finishDetached();
    // The end control: pauses the recording, asks, then ends or resumes.
    QCoro::Task<> endWithConfirmation();
    void applyCommand(const RideCommand& command);
    void selectMetric(MetricKey key);
    // The page's close: everything stops and goes, in order.
    void dispose();

    // The route ride's published state (mode "route").
    Json rideState() const;
    RiderSnapshot snapshot() const;

    bool isStarted() const { return m_started; }
    bool isFinished() const { return m_finished; }
    bool isDisposed() const { return m_disposed; }
    const CourseRoute& route() const;
    const CyclistProfile& profile() const { return m_ride.profile; }
    bool video() const;
    RouteRideController& controller() const { return *m_controller; }
    SessionRecorder& recorder() const { return *m_recorder; }
    Trainer& trainer() const { return m_trainer; }
    const std::vector<Climb>& climbs() const;
    // Every rider around: the service's first, then the six simulated ones.
    const std::vector<NearbyRider>& nearby() const { return m_nearby; }
    const QSet<MetricKey>& selected() const { return m_selected; }
    const RideSeries& series() const { return m_series; }
    const std::optional<QString>& rideOn() const { return m_rideOn; }
    const BotPack& bots() const { return m_bots; }
    PresenceService* presence() const { return m_presence; }
    // Null without a companion link.
    RideBridge* bridge() const { return m_bridge; }
    InRideMedals* medals() const { return m_medals; }

Q_SIGNALS:
    // The end has begun, however it was asked for: a question still open over the page has nothing left to ask.
    void endBegan();

private:
    void onControllerStep();
    void onPresence();
    void sample();
    void refreshNearby();
    QCoro::Task<> prepareMedals();
    void showRideOn(const QString& banner);
    QCoro::Task<> runEndWithConfirmation();

    Trainer& m_trainer;
    Ride m_ride;
    RouteRideEngineServices m_services;
    Hooks m_hooks;
    RouteRideController* m_controller = nullptr;
    SessionRecorder* m_recorder = nullptr;
    mutable std::optional<std::vector<Climb>> m_climbs;
    BotPack m_bots;
    RideBridge* m_bridge = nullptr;
    PresenceService* m_presence = nullptr;
    InRideMedals* m_medals = nullptr;
    bool m_started = false;
    bool m_finished = false;
    bool m_disposed = false;
    std::optional<QString> m_rideOn;
    TimerHandle m_rideOnTimer;
    std::vector<NearbyRider> m_nearby;
    QSet<MetricKey> m_selected;
    RideSeries m_series;
    TimerHandle m_sampler;
    std::optional<MonoTime> m_lastBotTick;
};

} // namespace kestrovel
