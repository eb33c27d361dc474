/*
 * Carries out the companion's hub commands and connects the devices chosen through them. A start
 * command passes from onCommand() through start(), which takes the launch slot, to startWorkout()
 * or startRoute(), and both end in launch(), which hands request and lease to rideWith.
 * connectChosen() is the other entry, called from outside to turn the choice into a connected
 * trainer. The connecting and launching flags together make the object busy, which blocks scans,
 * choices and new starts. Since the object can go during a wait, the coroutines hold a QPointer to
 * it and check that before touching members again.
 */
#include "ui/hub/hub_companion.h"

#include "companion/ride_command.h"
#include "core/log.h"
#include "ride/companion_commands.h"
#include "domain/workout_catalog.h"
#include "routes/picked_route.h"
#include "trainer/ble_scanner.h"
#include "trainer/device_state_error.h"
#include "trainer/trainer.h"
#include "trainer/heart_rate_monitor.h"
#include "trainer/trainer_factory.h"

namespace kestrovel {

namespace {

// Marks the id of a planned workout: "plan:42" means the planned workout whose own id is "42".
const QString kPlanPrefix = QStringLiteral("plan:");

// The id alone is not enough: the device must also have the wanted kind, so a strap's id cannot be
// taken as a trainer. The result is a copy, which stays valid when the list is replaced.
std::optional<DiscoveredDevice> firstOfKind(const QList<DiscoveredDevice>& devices, const QString& id,
                                            BleDeviceKind kind)
{
    for (const DiscoveredDevice& device : devices) {
        if (device.id == id && device.kinds.testFlag(kind))
            return device;
    }
    return std::nullopt;
}

} // namespace

HubCompanion::HubCompanion(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) { }

HubCompanion::~HubCompanion() = default;

void HubCompanion::close()
{
    if (m_closed)
        return;
    // Set before the rest, so that coroutines resuming later and signals still arriving find the
    // model closed and change nothing.
    m_closed = true;
    // By its handle: the central may already have gone when the hub closes.
    disconnect(m_scanningSubscription);
    if (m_scanner) {
        disconnect(m_scanner, nullptr, this, nullptr);
        // Asked before its first wait, so the scan ends with the hub even when the scanner goes before the central
        // answers.
        m_scanner->dispose();
    }
}

// The five hub commands, each as the hub's own rules take it.
class HubCompanion::Commands final : public CompanionCommands {
public:
    explicit Commands(HubCompanion& hub) : m_hub(hub) { }

    // The tasks returned by the hub are dropped here. A QCoro task runs at once up to its first
    // wait and goes on by itself afterwards, so the next command need not wait for it.
    void scan() override { m_hub.scan(); }
    void selectTrainer(const std::optional<QString>& id) override { m_hub.chooseTrainer(id); }
    void selectStrap(const std::optional<QString>& id) override { m_hub.chooseStrap(id); }
    void startWorkout(const QString& id) override { m_hub.start(RideCommandType::StartWorkout, id); }
    void startRoute(const QString& id) override { m_hub.start(RideCommandType::StartRoute, id); }

private:
    HubCompanion& m_hub;
};

void HubCompanion::onCommand(const RideCommand& command)
{
    if (m_closed)
        return;
    // A local is enough: the coroutines it starts belong to the hub and keep no reference to this
    // object.
    Commands commands(*this);
    dispatchCompanionCommand(command, commands);
}

void HubCompanion::start(RideCommandType kind, const QString& id)
{
    const std::optional<CyclistProfile> profile = m_options.sources.profile ? m_options.sources.profile()
                                                                            : std::nullopt;
    if (!profile || isBusy())
        return;
    // Taken now, before any wait: a second start of the same poll (or a door of the hub) finds it held.
    std::optional<RideLaunchSlot::Lease> lease = m_options.slot.tryTake();
    if (!lease)
        return;
    // Profile, id and lease go in by value, because a coroutine outlives the caller's references.
    // Whichever way the coroutine ends, a lease it has not passed on goes with it.
    if (kind == RideCommandType::StartWorkout)
        startWorkout(*profile, id, std::move(*lease));
    else
        startRoute(*profile, id, std::move(*lease));
}

// Writes only the fields that come from this model and leaves the rest of `state` as the hub
// filled it.
void HubCompanion::fillState(HomeState& state) const
{
    state.scanning = m_scanning;
    state.connecting = m_connecting;
    state.devices = m_devices;
    state.selectedTrainerId = m_trainer ? std::optional<QString>(m_trainer->id) : std::nullopt;
    state.selectedStrapId = m_strap ? std::optional<QString>(m_strap->id) : std::nullopt;
    state.pairError = m_pairError;
}

QCoro::Task<> HubCompanion::scan()
{
    if (isBusy() || m_closed)
        co_return;
    if (!m_options.central) {
        setPairError(kNoBluetoothText);
        co_return;
    }
    // Made at the first scan and kept for later ones, so the signals are connected once. The list
    // comes from the scanner, the scanning flag from the central.
    if (!m_scanner) {
        m_scanner = new BleScanner(*m_options.central, m_options.scheduler, this);
        connect(m_scanner, &BleScanner::devices, this, &HubCompanion::setDevices);
        m_scanningSubscription = connect(m_options.central, &BleCentral::scanningChanged, this,
                                         &HubCompanion::setScanning);
    }
    setPairError(std::nullopt);
    // Lives in the coroutine's frame, so it can still be read after the wait when the object
    // itself has gone.
    const QPointer<HubCompanion> self = this;
    std::optional<QString> failure;
    try {
        // Each scan starts again: the scanner empties its list at every start.
        co_await m_scanner->start();
    } catch (const DeviceStateError& e) {
        // The text of a DeviceStateError is shown as it is; that of other exceptions goes to the
        // log and a general sentence is shown instead.
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Hub: the companion's scan did not start: %1").arg(QString::fromUtf8(e.what())));
        failure = kScanFailedText;
    }
    if (!self || m_closed)
        co_return;
    if (failure)
        setPairError(failure);
}

// Does not wait for the scan to end; connectChosen() does, because it goes on to connect.
void HubCompanion::stopScan()
{
    if (m_scanner && !m_closed)
        m_scanner->stop();
}

// No id keeps the current trainer, unlike chooseStrap(), where it clears the strap. An id that is
// not in the current list as a trainer is ignored as well.
void HubCompanion::chooseTrainer(const std::optional<QString>& id)
{
    if (!id || isBusy())
        return;
    const std::optional<DiscoveredDevice> trainer = firstOfKind(m_devices, *id, BleDeviceKind::Trainer);
    if (!trainer)
        return;
    m_trainer = trainer;
    m_pairError.reset();
    Q_EMIT changed();
}

void HubCompanion::chooseStrap(const std::optional<QString>& id)
{
    if (isBusy())
        return;
    if (!id) {
        // "-" or no target: no strap; the pairing error stays.
        if (m_strap) {
            m_strap.reset();
            Q_EMIT changed();
        }
        return;
    }
    // Looked up before the toggle, so a chosen strap missing from the current list can be removed
    // only by a command without an id.
    const std::optional<DiscoveredDevice> strap = firstOfKind(m_devices, *id, BleDeviceKind::HeartRate);
    if (!strap)
        return;
    // The chosen strap chosen again is a toggle.
    if (m_strap && m_strap->id == strap->id)
        m_strap.reset();
    else
        m_strap = strap;
    m_pairError.reset();
    Q_EMIT changed();
}

// True lets the start go on. False means a scan was asked for at most and the start is dropped:
// the user has to choose a trainer and start again. No member is touched after the wait, so
// callers must check that the hub still lives.
QCoro::Task<bool> HubCompanion::readyToStart()
{
    if (m_trainer)
        co_return true;
    // A start without a chosen trainer only looks for one.
    co_await scan();
    co_return false;
}

// The lookup has no waits and nothing is touched after launch(), so no QPointer is needed here.
QCoro::Task<> HubCompanion::startWorkout(CyclistProfile profile, QString id, RideLaunchSlot::Lease lease)
{
    std::optional<Workout> workout;
    if (id.startsWith(kPlanPrefix)) {
        // Never looked up in the catalogue, even when a built-in workout has the same id.
        const QString planId = id.mid(kPlanPrefix.size());
        for (const PlannedWorkout& planned :
             m_options.sources.planned ? m_options.sources.planned() : std::vector<PlannedWorkout>{}) {
            if (planned.id == planId) {
                workout = planned.workout;
                break;
            }
        }
    } else {
        // The app's language, never the system's: the two differ under LANG=C or on a machine set up in another
        // language, and the ride page, the companion and the notices all show these texts.
        Q_ASSERT(m_options.sources.workoutLanguage);
        const QString language = m_options.sources.workoutLanguage ? m_options.sources.workoutLanguage()
                                                                   : QStringLiteral("es");
        for (const CatalogWorkout& entry : workoutCatalog()) {
            if (entry.id == id) {
                workout = entry.toWorkout(language);
                break;
            }
        }
    }
    // An unknown id ends here, before launch() could begin a scan for a trainer. startRoute()
    // works the other way round: it asks for the trainer first and looks at the id afterwards.
    if (!workout)
        co_return;
    RideLaunchRequest request{.profile = std::move(profile), .workout = std::move(*workout)};
    co_await launch(std::move(request), std::move(lease));
}

QCoro::Task<> HubCompanion::startRoute(CyclistProfile profile, QString id, RideLaunchSlot::Lease lease)
{
    const QPointer<HubCompanion> self = this;
    const bool ready = co_await readyToStart();
    if (!self || m_closed || !ready)
        co_return;
    // Keeps the model busy while the circuit loads, so no command can change the devices or begin
    // a scan in the meantime.
    m_launching = true;
    std::optional<PickedRoute> route;
    if (id == kCircuit3dWorldId) {
        std::optional<CourseRoute> circuit = co_await circuit3d();
        if (!self || m_closed)
            co_return;
        if (circuit)
            route = PickedRoute{.route = std::move(*circuit), .worldId = kCircuit3dWorldId};
    } else if (id == kDemoCircuitWorldId) {
        route = PickedRoute{.route = buildDemoCircuit(), .worldId = kDemoCircuitWorldId};
    }
    // launch() sets the flag again. There is no wait in between for a route, so no command can
    // slip in.
    m_launching = false;
    if (!route)
        co_return;
    RideLaunchRequest request{.profile = std::move(profile), .route = std::move(*route)};
    co_await launch(std::move(request), std::move(lease));
}

// Prefers the circuit already loaded and loads it only when there is none. A missing loader or a
// failed load gives no route, and the start then ends quietly.
QCoro::Task<std::optional<CourseRoute>> HubCompanion::circuit3d()
{
    if (m_options.sources.circuit3d) {
        if (std::optional<CourseRoute> loaded = m_options.sources.circuit3d())
            co_return loaded;
    }
    if (!m_options.sources.loadCircuit)
        co_return std::nullopt;
    try {
        // Awaited inside the try block, so that a failure during the load is caught here and does
        // not pass to startRoute().
        co_return co_await m_options.sources.loadCircuit();
    } catch (const std::exception& e) {
        logLine(
            QStringLiteral("Hub: the 3D circuit did not load for the companion: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

QCoro::Task<> HubCompanion::launch(RideLaunchRequest request, RideLaunchSlot::Lease lease)
{
    if (m_connecting || m_closed)
        co_return;
    const QPointer<HubCompanion> self = this;
    // Re-checked for a workout start; a route start has already waited for it.
    if (!request.route) {
        const bool ready = co_await readyToStart();
        if (!self || m_closed || !ready)
            co_return;
    }
    if (!m_options.rideWith)
        co_return;
    // Stays set until the task of rideWith ends, so scans, choices and starts from the companion
    // are ignored until then.
    m_launching = true;
    try {
        co_await m_options.rideWith(std::move(request), std::move(lease));
    } catch (const std::exception& e) {
        // Nobody awaits a command: the failure ends here.
        logLine(QStringLiteral("Hub: the companion's launch failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        logLine(QStringLiteral("Hub: the companion's launch failed"));
    }
    // Tests only that the object lives, not m_closed: the flag is cleared on a closed model too.
    if (self)
        m_launching = false;
}

// Does not test isBusy(), since a companion start already has m_launching set when the ride asks
// for its trainer.
QCoro::Task<std::unique_ptr<Trainer>> HubCompanion::connectChosen()
{
    if (!m_trainer || m_closed)
        co_return std::unique_ptr<Trainer>{};
    const QPointer<HubCompanion> self = this;
    const DiscoveredDevice trainerDevice = *m_trainer;
    // From here isBusy() holds, so neither trainer nor strap can be changed by a command during
    // the waits below.
    m_connecting = true;
    m_pairError.reset();
    Q_EMIT changed();
    if (m_scanner)
        co_await m_scanner->stop();
    // Checked before makeTrainer(), which reads the strap, the clock and the scheduler through
    // this object.
    if (!self || m_closed) {
        if (self)
            m_connecting = false;
        co_return std::unique_ptr<Trainer>{};
    }
    std::unique_ptr<Trainer> trainer = makeTrainer(trainerDevice, m_strap, m_options.clock, m_options.scheduler);
    std::optional<QString> failure;
    try {
        co_await trainer->connect();
    } catch (const DeviceStateError& e) {
        failure = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Hub: the chosen trainer did not connect: %1").arg(QString::fromUtf8(e.what())));
        failure = kConnectFailedText;
    }
    if (failure) {
        // Frees the failed trainer before anyone is told, and also when the hub has gone.
        trainer.reset();
        if (self && !m_closed) {
            // Flag and error are both set before the signal, so a listener that calls fillState()
            // sees the finished attempt.
            m_connecting = false;
            m_pairError = failure;
            Q_EMIT changed();
        }
        co_return std::unique_ptr<Trainer>{};
    }
    // A hub that has gone still gets the trainer: the launch disconnects and frees it.
    if (self && !m_closed) {
        m_connecting = false;
        Q_EMIT changed();
    }
    co_return trainer;
}

// Replaces the list but not the choice: trainer and strap are copies, so they survive a new scan
// that starts from an empty list.
void HubCompanion::setDevices(const QList<DiscoveredDevice>& devices)
{
    if (m_closed || devices == m_devices)
        return;
    m_devices = devices;
    Q_EMIT changed();
}

void HubCompanion::setScanning(bool scanning)
{
    if (m_closed || scanning == m_scanning)
        return;
    m_scanning = scanning;
    Q_EMIT changed();
}

// Signals only a real change. The choosing methods and connectChosen() write m_pairError directly
// instead, so that one changed() covers the error and their other changes together.
void HubCompanion::setPairError(const std::optional<QString>& error)
{
    if (m_pairError == error)
        return;
    m_pairError = error;
    Q_EMIT changed();
}

} // namespace kestrovel
