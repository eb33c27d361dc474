/*
 * Runs one route ride without drawing anything. open() wires the signals and starts the bridge,
 * the sampler and the medal loading; start() sets the recorder, the presence reports and the
 * controller going; finish() stops them, saves and hands over to the hooks. Controller steps and
 * presence reports both pass through refreshNearby(), which rebuilds the rider list and feeds the
 * draft factor back to the controller. m_started, m_finished and m_disposed gate these paths, and
 * a coroutine that resumes checks a QPointer and m_disposed before it touches the model again.
 * dispose() deletes the owned objects and nulls their pointers, so some const readers test for
 * null.
 */
#include "ui/route_ride/route_ride_model.h"

#include "backend/account_controller.h"
#include "companion/ride_bridge.h"
#include "companion/ride_command.h"
#include "companion/route_state.h"
#include "core/json_read.h"
#include "core/log.h"
#include "multiplayer/presence_service.h"
#include "recording/session_recorder.h"
#include "routes/picked_route.h"
#include "routes/route_ride_controller.h"
#include "trainer/trainer.h"
#include "ride/companion_commands.h"
#include "ride/in_ride_medals.h"
#include "ride/ride_store.h"

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

QString describe(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

const QString kWho = QStringLiteral("Route ride");

} // namespace

// Riders 4 m and 7 m ahead give (1 - 0.2) * 0.33 = 0.264 for the nearer one plus 0.06 for the
// other: 0.324.
double draftFromNearby(const std::vector<NearbyRider>& riders)
{
    std::vector<int> gaps;
    for (const NearbyRider& rider : riders) {
        // Gaps are signed, positive being ahead: a rider level with this one (0) or behind gives
        // no shelter.
        if (rider.gapMeters >= 1 && rider.gapMeters <= 12)
            gaps.push_back(rider.gapMeters);
    }
    if (gaps.empty())
        return 0.0;
    // Only the nearest gap counts by its distance; the others count by their place in the list, so
    // the nearest must be in front.
    std::sort(gaps.begin(), gaps.end());
    // The inner clamp makes 1 m count like 2 m: (1 - 2) / 10 would otherwise push the factor above
    // 0.33.
    double x = (1.0 - std::clamp((gaps.front() - 2) / 10.0, 0.0, 1.0)) * 0.33;
    for (std::size_t i = 1; i < gaps.size(); ++i)
        x += 0.06 / double(i);
    // The sum of 0.06 / i has no limit of its own: behind a rider at 2 m, ten more in the band add
    // about 0.176, and 0.506 is cut to 0.5.
    return std::clamp(x, 0.0, 0.5);
}

std::vector<NearbyRider> nearestRiders(const std::vector<NearbyRider>& riders, int count)
{
    std::vector<NearbyRider> sorted = riders;
    // Compared as 64-bit magnitudes: a gap from the service may be the integer range's lowest value.
    std::stable_sort(sorted.begin(), sorted.end(), [](const NearbyRider& a, const NearbyRider& b) {
        return std::llabs(static_cast<long long>(a.gapMeters)) < std::llabs(static_cast<long long>(b.gapMeters));
    });
    // A negative count passes this test too and is raised to 0, giving an empty list; a count
    // beyond the size leaves the list whole.
    if (int(sorted.size()) > count)
        sorted.resize(std::size_t(std::max(count, 0)));
    return sorted;
}

RouteRideModel::RouteRideModel(Trainer& trainer, Ride ride, RouteRideEngineServices services, Hooks hooks,
                               QObject* parent) :
    Observable(parent),
    m_trainer(trainer),
    m_ride(std::move(ride)),
    m_services(services),
    m_hooks(std::move(hooks))
{
    m_controller = new RouteRideController(m_ride.route, m_trainer, m_services.clock, m_services.scheduler, this);
    // The recorder's callback holds the bare controller pointer, so the recorder must go before
    // the controller, as dispose() does.
    m_recorder = new SessionRecorder(
        m_trainer, [controller = m_controller] { return controller->position(); },
        SessionRecorder::Options{.workoutName = m_ride.route.name, .ftpWatts = m_ride.profile.ftpWatts},
        m_services.clock, m_services.scheduler, this);
    // The bridge is only built here and starts in open(). Its callbacks use the model, which is
    // why dispose() deletes it first.
    if (m_services.companion) {
        m_bridge = new RideBridge(
            *m_services.companion, [this](const RideCommand& command) { applyCommand(command); },
            [this] { return rideState(); }, m_services.scheduler, this);
    }
    // Places the simulated riders around distance 0, so that the list is filled before the first
    // controller step.
    m_nearby = m_bots.nearby(0.0);
}

RouteRideModel::~RouteRideModel()
{
    dispose();
}

// Still answers after dispose(), from the model's own copy, once the controller is gone.
const CourseRoute& RouteRideModel::route() const
{
    return m_controller ? m_controller->route() : m_ride.route;
}

bool RouteRideModel::video() const
{
    return m_ride.worldId == kCircuit3dWorldId;
}

// Detected on the first call and then kept, so later calls cost nothing and the returned reference
// stays valid as long as the model.
const std::vector<Climb>& RouteRideModel::climbs() const
{
    if (!m_climbs)
        m_climbs = detectClimbs(m_ride.route);
    return *m_climbs;
}

// Must run once: a second call would double the connections and make another presence service.
void RouteRideModel::open()
{
    connect(m_controller, &Observable::changed, this, &RouteRideModel::onControllerStep);
    connect(m_recorder, &Observable::changed, this, &RouteRideModel::notifyListeners);
    // Without a world there is no presence service, and the nearby list then holds just the
    // simulated riders. Without an account the reports carry no token and use the profile's name.
    if (m_ride.worldId) {
        const std::optional<Account>& account = m_services.accounts.account();
        m_presence = new PresenceService(
            PresenceService::Settings{
                .baseUrl = m_services.presenceBaseUrl.value_or(m_services.accounts.client().baseUrl()),
                .token = account ? std::optional<QString>(account->token) : std::nullopt,
                .name = account ? account->name : m_ride.profile.name,
                .worldId = *m_ride.worldId,
            },
            m_services.scheduler, this);
        connect(m_presence, &Observable::changed, this, &RouteRideModel::onPresence);
    }
    if (m_bridge)
        m_bridge->start();
    // The timer runs from the opening, but sample() drops its ticks until the ride has started.
    m_sampler = m_services.scheduler.periodic(kSampleInterval, [this] { sample(); });
    prepareMedals();
}

void RouteRideModel::start()
{
    // A "stop" and a "resume" in one poll, or a second click, must not ride on after the end.
    if (m_started || m_finished || m_disposed)
        return;
    // Set before the listeners are told, so that their redraw already sees a started ride.
    m_started = true;
    notifyListeners();
    m_recorder->start();
    if (m_presence)
        m_presence->start([this] { return snapshot(); });
    // The controller keeps its own failures; its start only waits on the trainer.
    [](QPointer<RouteRideController> controller) -> QCoro::Task<> {
        // The pointer comes in as a parameter, which is copied into the coroutine frame; a capture
        // would die with the temporary lambda while the coroutine is suspended.
        if (controller)
            co_await controller->start();
    }(m_controller);
}

void RouteRideModel::onControllerStep()
{
    // The end runs synchronously up to its first suspension and notifies listeners on the way, so
    // m_disposed is tested after it. Further steps that report the end are harmless, because
    // finish() lets one call through.
    if (m_controller->isFinished())
        finishDetached();
    if (!m_started || m_disposed)
        return;
    const MonoTime now = m_services.clock.monotonic();
    // The first step counts as zero time, so the wait before the start does not move the simulated
    // riders. Later ones use the real interval: steps at 10.00 s and 10.25 s advance them by 250
    // ms.
    const Micros step = m_lastBotTick ? std::chrono::duration_cast<Micros>(now - *m_lastBotTick) : Micros{0};
    m_lastBotTick = now;
    m_bots.advance(m_ride.route, step);
    refreshNearby();
    notifyListeners();
}

void RouteRideModel::onPresence()
{
    refreshNearby();
    notifyListeners();
}

void RouteRideModel::refreshNearby()
{
    // Set on every step and report, not when drawing: a hidden window draws nothing, and the draft must not freeze.
    std::vector<NearbyRider> riders;
    if (m_presence)
        riders = m_presence->riders();
    const std::vector<NearbyRider> bots = m_bots.nearby(m_controller->distanceMeters());
    // The service's riders go first: nearestRiders() sorts stably, so at equal distance they come
    // before a simulated one.
    riders.insert(riders.end(), bots.begin(), bots.end());
    m_nearby = std::move(riders);
    // Simulated riders give draft as well, since the factor is taken from the joined list.
    m_controller->setDraftFactor(draftFromNearby(m_nearby));
}

void RouteRideModel::sample()
{
    if (!m_started || m_disposed)
        return;
    // A reading the trainer does not have is stored as 0, so the series keeps one entry per tick.
    const TrainerMetrics latest = m_trainer.lastMetrics();
    m_series.append(RideSecond{
        .progress = m_controller->progress(),
        .power = double(latest.power.value_or(0)),
        .heartRate = double(latest.heartRate.value_or(0)),
        .cadence = double(latest.cadence.value_or(0)),
        .speedKmh = m_controller->speedKmh(),
    });
    // The series matters to the display only while a metric is selected; otherwise the append
    // needs no redraw.
    if (!m_selected.isEmpty())
        notifyListeners();
}

QCoro::Task<> RouteRideModel::finishDetached()
{
    // Nobody awaits this task, so an exception not caught here would go unreported.
    try {
        co_await finish();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Route ride: the end of the ride failed: %1").arg(describe(e)));
    }
}

QCoro::Task<> RouteRideModel::finish(bool withSummary)
{
    // m_disposed is tested before the recorder is used, because dispose() sets that pointer to
    // null.
    if (m_finished || m_disposed || m_recorder->state() == RecorderState::Stopped)
        co_return;
    // Set before the first suspension, so a second caller, such as the companion's "stop" during
    // the route's own end, returns at once without waiting for the first one's save.
    m_finished = true;
    // Taken before the listeners run, since one of them may close the page and delete the model.
    QPointer<RouteRideModel> self = this;
    notifyListeners();
    Q_EMIT endBegan();
    if (!self || m_disposed)
        co_return;
    co_await m_controller->stop();
    if (!self || m_disposed)
        co_return;
    // The session now belongs to this coroutine, so the save below does not depend on the recorder
    // or the model still being there.
    RideOutcome outcome{.session = m_recorder->stop(), .saveError = std::nullopt};
    notifyListeners();

    if (outcome.hasSamples()) {
        // The store is shared: the save and the sync go on when the page closes meanwhile.
        const std::shared_ptr<RideStore> store = m_services.store;
        try {
            co_await saveThenSync(store, outcome.session);
        } catch (const std::exception& e) {
            // The failure is kept as data instead of thrown on, so the summary can still appear
            // and tell the rider.
            outcome.saveError = describe(e);
            logLine(QStringLiteral("Route ride: the ride was not saved: %1").arg(*outcome.saveError));
        }
        // The window is closing (or the page went while the save ran): no summary will offer the ride again, so it
        // must not vanish with the page.
        if (outcome.saveError && (!withSummary || !self || m_disposed)) {
            co_await keepUnsavedRide(store, outcome.session, kWho);
            co_return;
        }
    }
    if (!self || m_disposed || !withSummary)
        co_return;
    if (m_hooks.showSummary) {
        QCoro::Task<> summary = m_hooks.showSummary(std::move(outcome));
        co_await std::move(summary);
    }
    if (!self || m_disposed)
        co_return;
    // Comes after the summary has been awaited, so the page stays up underneath it.
    if (m_hooks.close)
        m_hooks.close();
}

QCoro::Task<> RouteRideModel::endWithConfirmation()
{
    if (m_finished || m_disposed || m_recorder->state() == RecorderState::Stopped)
        co_return;
    // Remembered so that a refusal resumes only a recording that was paused here.
    const bool wasRecording = m_recorder->state() == RecorderState::Recording;
    // Only the recording pauses: the rider keeps moving and the trainer keeps its grade while the dialog is open.
    if (wasRecording)
        m_recorder->pause();
    QPointer<RouteRideModel> self = this;
    // Without a confirmation hook the ride ends unasked.
    bool confirmed = true;
    if (m_hooks.confirmEnd) {
        QCoro::Task<bool> answer = m_hooks.confirmEnd();
        confirmed = co_await std::move(answer);
    }
    if (!self || m_disposed)
        co_return;
    if (confirmed) {
        co_await finish();
        co_return;
    }
    // A "stop" from the companion while the dialog was open has ended the ride: nothing to resume.
    if (wasRecording && !m_finished)
        m_recorder->resume();
}

namespace {

// The commands a route ride obeys.
class RouteCommands final : public CompanionCommands {
public:
    RouteCommands(RouteRideModel& model, std::function<void(const QString&)> showRideOn) :
        m_model(model),
        m_showRideOn(std::move(showRideOn))
    { }

    // Starts the ride; once it is started, start() ignores the command, so this does not resume a
    // paused recording.
    void resume() override { m_model.start(); }
    // Ends the ride without the confirmation that the end control asks for.
    void stop() override { m_model.finishDetached(); }
    void rideOn(const QString& banner) override { m_showRideOn(banner); }

private:
    RouteRideModel& m_model;
    std::function<void(const QString&)> m_showRideOn;
};

} // namespace

void RouteRideModel::applyCommand(const RideCommand& command)
{
    if (m_disposed)
        return;
    RouteCommands commands(*this, [this](const QString& banner) { showRideOn(banner); });
    dispatchCompanionCommand(command, commands);
}

void RouteRideModel::showRideOn(const QString& banner)
{
    // Without this the older timer would clear the newer banner: with banners at 0 s and 2 s, the
    // second would vanish at 2.6 s instead of 4.6 s.
    m_rideOnTimer.cancel();
    m_rideOn = banner;
    notifyListeners();
    m_rideOnTimer = m_services.scheduler.singleShot(kRideOnFor, [this] {
        m_rideOn.reset();
        notifyListeners();
    });
}

void RouteRideModel::selectMetric(MetricKey key)
{
    // remove() tells whether the key was in the set, so one call switches a selected metric off
    // and an unselected one on.
    if (!m_selected.remove(key))
        m_selected.insert(key);
    notifyListeners();
}

Json RouteRideModel::rideState() const
{
    RouteRideState state{
        .started = m_started,
        .finished = m_finished,
        .latest = m_trainer.lastMetrics(),
        .speedKmh = m_controller ? m_controller->speedKmh() : 0.0,
        .distanceMeters = m_controller ? m_controller->distanceMeters() : 0.0,
        .movingTime = m_recorder ? m_recorder->elapsed() : Micros{0},
        .grade = m_controller ? m_controller->grade() : Grade{},
        .title = m_ride.route.name,
        .nearby = {},
    };
    // The companion gets the whole list in its stored order, not cut to the nearest few.
    for (const NearbyRider& rider : m_nearby)
        state.nearby.push_back({.id = rider.riderId, .name = rider.name, .gapMeters = rider.gapMeters});
    return toJson(state);
}

RiderSnapshot RouteRideModel::snapshot() const
{
    const TrainerMetrics latest = m_trainer.lastMetrics();
    const double distance = m_controller ? m_controller->distanceMeters() : 0.0;
    // Completed laps count from 0: 12.5 km on a 5 km route is lap 2. A route of no length stays on
    // lap 0 instead of dividing by zero.
    const double total = m_ride.route.totalDistanceMeters();
    return RiderSnapshot{
        .distanceMeters = distance,
        .lap = total > 0 ? int(std::floor(distance / total)) : 0,
        .power = latest.power,
        .speedKmh = m_controller ? m_controller->speedKmh() : 0.0,
        .cadence = latest.cadence,
        .heartRate = latest.heartRate,
    };
}

QCoro::Task<> RouteRideModel::prepareMedals()
{
    QPointer<RouteRideModel> self = this;
    QCoro::Task<std::unique_ptr<InRideMedals>> loading = loadInRideMedals(
        m_services.store, m_ride.profile.ftpWatts, m_ride.route.name, m_services.clock, m_services.scheduler);
    std::unique_ptr<InRideMedals> medals = co_await std::move(loading);
    // If the page closed during the loading, the unique_ptr still owns the medals and frees them
    // here.
    if (!self || m_disposed || !medals)
        co_return;
    // Ownership passes to the Qt parent on the next line; dispose() normally deletes them earlier.
    m_medals = medals.release();
    m_medals->setParent(this);
    // The medals are checked on each recorder change from here on, and a change in them reaches
    // the view through their own signal.
    connect(m_recorder, &Observable::changed, m_medals, [this] {
        if (m_medals && m_recorder)
            m_medals->check(*m_recorder);
    });
    connect(m_medals, &Observable::changed, this, &RouteRideModel::notifyListeners);
    notifyListeners();
}

void RouteRideModel::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that anything called or resumed during the teardown sees a disposed model and
    // backs out.
    m_disposed = true;
    m_sampler.cancel();
    m_rideOnTimer.cancel();
    delete m_bridge;
    m_bridge = nullptr;
    // Cut before the deletions, so that no late signal runs a slot on half-removed objects.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    if (m_recorder) {
        disconnect(m_recorder, nullptr, this, nullptr);
        if (m_medals)
            disconnect(m_recorder, nullptr, m_medals, nullptr);
    }
    if (m_medals) {
        m_medals->dispose();
        delete m_medals;
        m_medals = nullptr;
    }
    delete m_presence;
    m_presence = nullptr;
    // Before the controller, whose position the recorder's callback reads.
    delete m_recorder;
    m_recorder = nullptr;
    delete m_controller;
    m_controller = nullptr;
}

} // namespace kestrovel
