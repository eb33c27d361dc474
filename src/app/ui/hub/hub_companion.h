#pragma once

#include "backend/planned_workouts.h"
#include "companion/home_state.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/course_route.h"
#include "domain/cyclist_profile.h"
#include "trainer/discovered_device.h"
#include "ui/hub/ride_launch.h"
#include "ui/hub/ride_launch_slot.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrovel {

class BleCentral;
class BleScanner;
class Trainer;
struct RideCommand;
enum class RideCommandType;

inline const QString kScanFailedText = QStringLiteral("No se pudo buscar dispositivos.");
inline const QString kConnectFailedText = QStringLiteral("No se pudo conectar al rodillo.");
inline const QString kNoBluetoothText = QStringLiteral("Este dispositivo no tiene Bluetooth LE.");

// The hub's side of the companion link: obeys the five hub commands (scan, choose the trainer, choose the strap,
// start a workout, start a route) with a device choice of its own, and adds that choice to the hub state it
// publishes. Once a trainer is chosen here, every launch of the hub connects the chosen devices (connectChosen())
// instead of opening the pairing page. The chosen trainer is never cleared: it outlives a ride.
//
// Commands come one after the other without waiting; a start takes the hub's launch slot before its first wait,
// so two starts in one poll (or a start and a door) launch one ride. A start that fails ends here: logged, the
// flags cleared. After each wait nothing is touched once the model has gone or closed.
//
// Owned by the hub; UI thread. `central` (may be null), `clock`, `scheduler` and `slot` must outlive it.
class HubCompanion final : public QObject {
    Q_OBJECT
public:
    using ObtainTrainer = std::function<QCoro::Task<std::unique_ptr<Trainer>>()>;
    // The hub's one road into a ride, holding the lease until the ride page has closed and its trainer is
    // released. May throw.
    using RideWith = std::function<QCoro::Task<>(RideLaunchRequest request, RideLaunchSlot::Lease lease)>;

    // What the hub holds that the commands read, asked for at each command.
    struct Sources {
        std::function<std::optional<CyclistProfile>()> profile;
        std::function<std::vector<PlannedWorkout>()> planned;
        // The 3D circuit once loaded.
        std::function<std::optional<CourseRoute>()> circuit3d;
        // Loads the 3D circuit when it was not loaded yet; may throw.
        std::function<QCoro::Task<std::optional<CourseRoute>>()> loadCircuit;
        // The app's language, for a built-in workout's texts.
        std::function<QString()> workoutLanguage;
    };

    struct Options {
        BleCentral* central = nullptr;
        const Clock& clock;
        Scheduler& scheduler;
        RideLaunchSlot& slot;
        RideWith rideWith;
        Sources sources;
    };

    explicit HubCompanion(Options options, QObject* parent = nullptr);
    ~HubCompanion() override;

    // One command of the bridge, in queue order; unknown types and ride commands are ignored.
    void onCommand(const RideCommand& command);
    // The choice, the scan and the pairing error, into the hub's state.
    void fillState(HomeState& state) const;

    // The chosen devices connected: the trainer (with the strap as its heart-rate band) handed over connected, or
    // null without a chosen trainer or on a failure, which becomes pairError(). A trainer connected after the
    // model went is still handed over: the launch releases it.
    QCoro::Task<std::unique_ptr<Trainer>> connectChosen();
    // Stops the own scan, if any (a ride is about to open).
    void stopScan();
    // The hub closes: no more lists or scanning states, the scanner disposed, later commands ignored.
    void close();

    bool hasChosenTrainer() const { return m_trainer.has_value(); }
    const std::optional<DiscoveredDevice>& chosenTrainer() const { return m_trainer; }
    const std::optional<DiscoveredDevice>& chosenStrap() const { return m_strap; }
    const QList<DiscoveredDevice>& devices() const { return m_devices; }
    bool isScanning() const { return m_scanning; }
    bool isConnecting() const { return m_connecting; }
    bool isLaunching() const { return m_launching; }
    const std::optional<QString>& pairError() const { return m_pairError; }
    bool hasScanner() const { return m_scanner != nullptr; }

Q_SIGNALS:
    void changed();

private:
    class Commands;
    // A start command: the profile and the launch slot taken before any wait.
    void start(RideCommandType kind, const QString& id);
    QCoro::Task<> scan();
    void chooseTrainer(const std::optional<QString>& id);
    void chooseStrap(const std::optional<QString>& id);
    QCoro::Task<bool> readyToStart();
    QCoro::Task<> startWorkout(CyclistProfile profile, QString id, RideLaunchSlot::Lease lease);
    QCoro::Task<> startRoute(CyclistProfile profile, QString id, RideLaunchSlot::Lease lease);
    QCoro::Task<> launch(RideLaunchRequest request, RideLaunchSlot::Lease lease);
    QCoro::Task<std::optional<CourseRoute>> circuit3d();
    void setDevices(const QList<DiscoveredDevice>& devices);
    void setScanning(bool scanning);
    void setPairError(const std::optional<QString>& error);
    bool isBusy() const { return m_connecting || m_launching; }

    Options m_options;
    BleScanner* m_scanner = nullptr;
    QMetaObject::Connection m_scanningSubscription;
    QList<DiscoveredDevice> m_devices;
    std::optional<DiscoveredDevice> m_trainer;
    std::optional<DiscoveredDevice> m_strap;
    std::optional<QString> m_pairError;
    bool m_scanning = false;
    bool m_connecting = false;
    bool m_launching = false;
    bool m_closed = false;
};

} // namespace kestrovel
