/*
 * Turns the signals of Qt Bluetooth into coroutines that end with a value or throw a BleException.
 * An operation stores a Completion in a slot, starts the Qt call and waits with a time-out, and
 * the signal handlers fill the slot. A scan in QtBleCentral makes the QtBleDevice objects; a
 * device connects its controller first and may then discover services, which yields the
 * QtBleCharacteristic objects that read, write and subscribe. When the link ends, the service
 * objects are dropped and whatever still waits on them fails. Waiters resume inside complete(), so
 * state is settled before a slot is completed and checked again after each wait.
 */
#include "ble/qt_ble_central.h"

#include "ble/qt_ble_mapping.h"
#include "core/log.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>

namespace kestrovel {

namespace {

// BlueZ has time-outs of its own; these only keep a coroutine from waiting for a signal that never comes.
constexpr Millis kConnectTimeout{30'000};
// Applies to each step of a discovery, not to the whole: listing the services and then the details
// of three of them may take up to 4 x 30 = 120 seconds.
constexpr Millis kDiscoveryTimeout{30'000};
constexpr Millis kOperationTimeout{10'000};
// Running out of this one is not an error: disconnectLink() then drops the controller anyway.
constexpr Millis kCloseTimeout{5'000};

QString linkLostText()
{
    return QStringLiteral("se perdió la conexión con el dispositivo.");
}

QString noAnswerText()
{
    return QStringLiteral("el dispositivo no respondió a tiempo.");
}

// Callers recognise a failure only by a non-empty error, so an empty text given here reads as
// success.
QtBleOutcome failed(QString text)
{
    return QtBleOutcome{.error = std::move(text)};
}

// Completes a pending slot once; a copy is completed because completing resumes the waiter, which may reset the
// member.
void finishSlot(std::optional<Completion<QtBleOutcome>>& pending, QtBleOutcome outcome)
{
    // Signals also arrive when no operation waits, for example a service error while idle; they
    // end here.
    if (!pending)
        return;
    Completion<QtBleOutcome> slot = *pending;
    // Cleared before complete(): the resumed waiter may start another operation and store a new
    // slot in the same member, which a later reset would wipe out.
    pending.reset();
    slot.complete(std::move(outcome));
}

} // namespace

// The service becomes the QObject parent. The configuration descriptor is looked up once, here; it
// is invalid when the characteristic has none, which enableNotifications() checks before it
// writes.
QtBleCharacteristic::QtBleCharacteristic(QLowEnergyService* service, const QLowEnergyCharacteristic& characteristic,
                                         Scheduler& scheduler) :
    BleCharacteristic(service),
    m_service(service),
    m_characteristic(characteristic),
    m_clientConfiguration(characteristic.clientCharacteristicConfiguration()),
    m_scheduler(scheduler)
{
    // The service emits its signals for all of its characteristics, so each handler compares with
    // its own before it acts. Without that, a read of one characteristic would complete the
    // operation of another.
    QObject::connect(service, &QLowEnergyService::characteristicChanged, this,
                     [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                         if (c == m_characteristic)
                             Q_EMIT valueReceived(value);
                     });
    QObject::connect(service, &QLowEnergyService::characteristicRead, this,
                     [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                         if (c == m_characteristic)
                             finish(QtBleOutcome{.value = value});
                     });
    QObject::connect(service, &QLowEnergyService::characteristicWritten, this,
                     [this](const QLowEnergyCharacteristic& c, const QByteArray&) {
                         if (c == m_characteristic)
                             finish({});
                     });
    QObject::connect(service, &QLowEnergyService::descriptorWritten, this,
                     [this](const QLowEnergyDescriptor& d, const QByteArray&) {
                         if (d == m_clientConfiguration)
                             finish({});
                     });
    // Qt reports service errors without naming the characteristic: the one operation waiting takes it.
    QObject::connect(service, &QLowEnergyService::errorOccurred, this,
                     [this](QLowEnergyService::ServiceError e) { finish(failed(qtble::serviceErrorText(e))); });
    // Ends the waiting operation as soon as the service becomes invalid, rather than after the 10
    // seconds of the time-out.
    QObject::connect(service, &QLowEnergyService::stateChanged, this, [this](QLowEnergyService::ServiceState s) {
        if (s == QLowEnergyService::InvalidService)
            finish(failed(linkLostText()));
    });
}

QtBleCharacteristic::~QtBleCharacteristic()
{
    // This may resume read(), write() or enableNotifications() while the object is being
    // destroyed. After their wait they use only local values, and must keep doing so.
    finish(failed(linkLostText()));
}

void QtBleCharacteristic::finish(QtBleOutcome outcome)
{
    finishSlot(m_pending, std::move(outcome));
}

// The slot is taken by value, so it lives in the coroutine frame whatever happens to m_pending. A
// time-out gives an empty optional, which becomes an ordinary failed outcome; callers therefore
// have one kind of error to test.
QCoro::Task<QtBleOutcome> QtBleCharacteristic::await(Completion<QtBleOutcome> slot)
{
    const std::optional<QtBleOutcome> outcome = co_await slot.wait(m_scheduler, kOperationTimeout);
    co_return outcome.value_or(failed(noAnswerText()));
}

QCoro::Task<QByteArray> QtBleCharacteristic::read()
{
    // m_service is a QPointer and turns null once the service object is deleted after a lost link.
    if (!m_service)
        throw BleException(linkLostText());
    // An operation still waiting is given up: one at a time per characteristic.
    finish(failed(QStringLiteral("operación reemplazada.")));
    Completion<QtBleOutcome> slot;
    // Stored before the request is made, so that an error signalled from within
    // readCharacteristic() already finds its slot. write() and enableNotifications() keep the same
    // order.
    m_pending = slot;
    m_service->readCharacteristic(m_characteristic);
    const QtBleOutcome outcome = co_await await(slot);
    if (!outcome.error.isEmpty())
        throw BleException(outcome.error);
    co_return outcome.value;
}

QCoro::Task<> QtBleCharacteristic::write(QByteArray value)
{
    if (!m_service)
        throw BleException(linkLostText());
    finish(failed(QStringLiteral("operación reemplazada.")));
    Completion<QtBleOutcome> slot;
    m_pending = slot;
    // Written with response, because only then does Qt emit characteristicWritten, the signal that
    // completes the slot. The task thus ends when the device has confirmed the value.
    m_service->writeCharacteristic(m_characteristic, value, QLowEnergyService::WriteWithResponse);
    const QtBleOutcome outcome = co_await await(slot);
    if (!outcome.error.isEmpty())
        throw BleException(outcome.error);
}

// Subscribes by writing the client configuration descriptor and ends once that write is confirmed;
// values then arrive through valueReceived. The checks come before the waiting operation is given
// up, so a call that cannot succeed does not disturb a read or write in progress.
QCoro::Task<> QtBleCharacteristic::enableNotifications()
{
    if (!m_service)
        throw BleException(linkLostText());
    const QByteArray config = qtble::clientConfigurationFor(m_characteristic.properties());
    if (config.isEmpty())
        throw BleException(QStringLiteral("la característica no admite notificaciones."));
    if (!m_clientConfiguration.isValid())
        throw BleException(QStringLiteral("la característica no tiene descriptor de configuración."));
    finish(failed(QStringLiteral("operación reemplazada.")));
    Completion<QtBleOutcome> slot;
    m_pending = slot;
    m_service->writeDescriptor(m_clientConfiguration, config);
    const QtBleOutcome outcome = co_await await(slot);
    if (!outcome.error.isEmpty())
        throw BleException(outcome.error);
}

QtBleDevice::QtBleDevice(const QBluetoothDeviceInfo& info, Scheduler& scheduler, QObject* parent) :
    BleDevice(parent),
    m_info(info),
    m_scheduler(scheduler)
{ }

QtBleDevice::~QtBleDevice()
{
    finishPending(linkLostText());
    finishSlot(m_pendingClose, {});
    // Waiters touch nothing of this device once resumed.
    dropServices();
}

QString QtBleDevice::remoteId() const
{
    return qtble::remoteIdOf(m_info);
}

BleLinkState QtBleDevice::linkState() const
{
    return m_linked ? BleLinkState::Connected : BleLinkState::Disconnected;
}

// The controller is a child of the device, and its signals are what fill the connect, discovery
// and close slots. An error fails both connect and discovery, since the signal does not say which
// one it belongs to.
void QtBleDevice::makeController()
{
    m_controller = QLowEnergyController::createCentral(m_info, this);
    QObject::connect(m_controller, &QLowEnergyController::connected, this, [this] {
        // The state is set and announced before the slot is completed, so linkState() already says
        // Connected when connectLink() resumes.
        m_linked = true;
        Q_EMIT linkStateChanged(BleLinkState::Connected);
        finishSlot(m_pendingConnect, {});
    });
    QObject::connect(m_controller, &QLowEnergyController::disconnected, this, &QtBleDevice::onDisconnected);
    QObject::connect(m_controller, &QLowEnergyController::errorOccurred, this,
                     [this](QLowEnergyController::Error e) { finishPending(qtble::controllerErrorText(e)); });
    QObject::connect(m_controller, &QLowEnergyController::discoveryFinished, this,
                     [this] { finishSlot(m_pendingDiscovery, {}); });
}

void QtBleDevice::dropController()
{
    dropServices();
    if (m_controller) {
        // Cut off first, so that closing the old controller cannot call onDisconnected() and
        // disturb the state of a later link.
        QObject::disconnect(m_controller, nullptr, this, nullptr);
        m_controller->disconnectFromDevice();
        // Deleted later, not at once: connectLink() can get here from inside the controller's own
        // errorOccurred signal.
        m_controller->deleteLater();
        m_controller = nullptr;
    }
    // The disconnected handler is no longer attached, so the change of state is announced here.
    // After onDisconnected() m_linked is already false and nothing is sent twice.
    if (m_linked) {
        m_linked = false;
        Q_EMIT linkStateChanged(BleLinkState::Disconnected);
    }
}

void QtBleDevice::dropServices()
{
    deleteServiceObjects();
    m_discovered.reset();
    // One link may be counted twice, by onDisconnected() and then by dropController(). That is
    // harmless, as discoverServices() only asks whether the number changed.
    ++m_endedLinks;
    m_discovering = false;
    // Waiters are woken last, from a list moved out of the member: a resumed caller may come back
    // to discoverServices() and must find the state reset and the member free to append to.
    for (Completion<Discovery>& waiter : std::exchange(m_discoveryWaiters, {}))
        waiter.complete(Discovery{.failure = std::make_exception_ptr(BleException(linkLostText()))});
}

// The services are children of the device, not of the controller, so dropping the controller alone
// would leave them behind. deleteLater() is used because this can run while a service is still
// emitting a signal.
void QtBleDevice::deleteServiceObjects()
{
    // The characteristic objects are children of their service and go with it.
    for (const QPointer<QLowEnergyService>& service : std::as_const(m_services)) {
        if (service)
            service->deleteLater();
    }
    m_services.clear();
}

// The close slot is left out on purpose: an error does not end a close, only the disconnected
// signal or the time-out does.
void QtBleDevice::finishPending(const QString& error)
{
    finishSlot(m_pendingConnect, failed(error));
    finishSlot(m_pendingDiscovery, failed(error));
}

void QtBleDevice::onDisconnected()
{
    // Remembered because completing the slots below can resume disconnectLink(), which runs
    // dropController() before this method continues.
    const bool wasLinked = m_linked;
    m_linked = false;
    dropServices();
    finishPending(linkLostText());
    finishSlot(m_pendingClose, {});
    if (wasLinked)
        Q_EMIT linkStateChanged(BleLinkState::Disconnected);
}

// Returns at once when already linked. Otherwise it waits for the connected signal, an error or
// the time-out, and on the last two drops the controller so that the next call starts with a new
// one.
QCoro::Task<> QtBleDevice::connectLink()
{
    // The device can be deleted while the coroutine is suspended. After the wait no member may be
    // touched until this pointer has been tested.
    QPointer<QtBleDevice> self = this;
    if (m_linked)
        co_return;
    // There is none on the first call, after a failed attempt or after disconnectLink(). When the
    // remote side closed the link, the controller is still there and is used again.
    if (!m_controller)
        makeController();
    Completion<QtBleOutcome> slot;
    m_pendingConnect = slot;
    m_controller->connectToDevice();
    const std::optional<QtBleOutcome> outcome = co_await slot.wait(m_scheduler, kConnectTimeout);
    if (!self)
        throw BleException(linkLostText());
    if (!outcome || !outcome->error.isEmpty()) {
        // A fresh controller for the next attempt; this also cancels a connection still being made.
        dropController();
        throw BleException(outcome ? outcome->error : noAnswerText());
    }
}

QCoro::Task<> QtBleDevice::disconnectLink()
{
    QPointer<QtBleDevice> self = this;
    if (!m_controller)
        co_return;
    // An unconnected controller has no disconnect to report, and the wait would last its full 5
    // seconds.
    if (m_controller->state() != QLowEnergyController::UnconnectedState) {
        Completion<QtBleOutcome> slot;
        m_pendingClose = slot;
        m_controller->disconnectFromDevice();
        co_await slot.wait(m_scheduler, kCloseTimeout);
        if (!self)
            co_return;
    }
    dropController();
}

// One caller runs the discovery and the others share its result. If A calls first, B while A is
// waiting and C afterwards, A does the work, B is woken with A's outcome and C gets the stored
// list. A failure is not stored, so the next call tries again.
QCoro::Task<QList<BleService>> QtBleDevice::discoverServices()
{
    QPointer<QtBleDevice> self = this;
    if (!m_controller || !m_linked)
        throw BleException(QStringLiteral("el dispositivo no está conectado."));
    // Discovering again would delete the objects a caller still uses, and the controller would never answer.
    if (m_discovered)
        co_return *m_discovered;
    if (m_discovering) {
        Completion<Discovery> slot;
        m_discoveryWaiters.append(slot);
        co_return co_await joinDiscovery(slot);
    }
    // Tells this link from later ones. If the count is 0 here and the link drops during the wait,
    // it is at least 1 afterwards, and the result is not kept.
    const std::uint64_t link = m_endedLinks;
    // Set before the first wait, so that a call made while this one is suspended joins it.
    m_discovering = true;
    Discovery outcome;
    try {
        outcome.services = co_await discoverLink();
    } catch (...) {
        // Held back rather than let through, because the flag must be cleared and the waiters must
        // receive the same failure first.
        outcome.failure = std::current_exception();
    }
    // self is tested first, as m_endedLinks belongs to the device. If the link changed,
    // dropServices() has already woken the waiters, and the flag may by now belong to a newer
    // discovery.
    if (self && link == m_endedLinks) {
        m_discovering = false;
        if (!outcome.failure)
            m_discovered = outcome.services;
        // Each waiter resumes inside complete(); only the copy of the list is used.
        for (Completion<Discovery>& waiter : std::exchange(m_discoveryWaiters, {}))
            waiter.complete(outcome);
    }
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return outcome.services;
}

// Static, so that it cannot touch the device, which may be gone when the slot is completed. Either
// discoverServices() or dropServices() completes it.
QCoro::Task<QList<BleService>> QtBleDevice::joinDiscovery(Completion<Discovery> slot)
{
    // No time-out of its own: the discovery it waits for has its own.
    const std::optional<Discovery> outcome = co_await slot.wait();
    if (!outcome)
        throw BleException(linkLostText());
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return outcome->services;
}

// Works in two stages: the controller lists the service UUIDs, then each service is opened and its
// details are fetched, one after another. Any failure throws and gives up the whole list.
QCoro::Task<QList<BleService>> QtBleDevice::discoverLink()
{
    QPointer<QtBleDevice> self = this;
    // Leftovers of a discovery that failed half-way.
    deleteServiceObjects();
    // The controller lists the services once per connection and ignores a second request: after a failure
    // half-way the list it has is used again.
    if (m_controller->state() != QLowEnergyController::DiscoveredState) {
        Completion<QtBleOutcome> slot;
        m_pendingDiscovery = slot;
        m_controller->discoverServices();
        const std::optional<QtBleOutcome> outcome = co_await slot.wait(m_scheduler, kDiscoveryTimeout);
        // The controller is tested too, because disconnectLink() may have dropped it during the
        // wait.
        if (!self || !m_controller)
            throw BleException(linkLostText());
        if (!outcome || !outcome->error.isEmpty())
            throw BleException(outcome ? outcome->error : noAnswerText());
    }

    const QList<QBluetoothUuid> uuids = m_controller->services();
    QList<BleService> out;
    for (const QBluetoothUuid& uuid : uuids) {
        // The wait for the previous service may have let the controller go.
        if (!m_controller)
            throw BleException(linkLostText());
        QLowEnergyService* service = m_controller->createServiceObject(uuid, this);
        // A service Qt cannot create is left out and does not fail the rest: four UUIDs with one
        // such service give three entries.
        if (!service)
            continue;
        // Recorded before the wait, so that a lost link or the next attempt deletes this service
        // even if its details never arrive.
        m_services.append(service);
        const QPointer<QLowEnergyService> guard = service;
        co_await discoverDetails(service);
        if (!self || !guard)
            throw BleException(linkLostText());
        BleService entry{.uuid = uuid};
        const QList<QLowEnergyCharacteristic> characteristics = service->characteristics();
        for (const QLowEnergyCharacteristic& c : characteristics)
            entry.characteristics.append(new QtBleCharacteristic(service, c, m_scheduler));
        out.append(entry);
    }
    co_return out;
}

QCoro::Task<> QtBleDevice::discoverDetails(QLowEnergyService* service)
{
    Completion<QtBleOutcome> slot;
    // Both handlers hold copies of the slot, not references, and are connected before the request
    // so that no signal is missed.
    const auto stateSubscription = QObject::connect(service, &QLowEnergyService::stateChanged, this,
                                                    [slot](QLowEnergyService::ServiceState s) mutable {
                                                        if (s == QLowEnergyService::RemoteServiceDiscovered)
                                                            slot.complete({});
                                                        else if (s == QLowEnergyService::InvalidService)
                                                            slot.complete(failed(linkLostText()));
                                                    });
    const auto errorSubscription = QObject::connect(
        service, &QLowEnergyService::errorOccurred, this,
        [slot](QLowEnergyService::ServiceError e) mutable { slot.complete(failed(qtble::serviceErrorText(e))); });
    // Values are not needed: the trainer reads the one it wants.
    service->discoverDetails(QLowEnergyService::SkipValueDiscovery);
    const std::optional<QtBleOutcome> outcome = co_await slot.wait(m_scheduler, kDiscoveryTimeout);
    // Without this, later state changes and errors of the service would still reach a slot nobody
    // waits on. From the wait onwards only local values are used, so the device may be gone by
    // now.
    QObject::disconnect(stateSubscription);
    QObject::disconnect(errorSubscription);
    if (!outcome || !outcome->error.isEmpty())
        throw BleException(outcome ? outcome->error : noAnswerText());
}

QtBleCentral::QtBleCentral(Scheduler& scheduler, QObject* parent) : BleCentral(parent), m_scheduler(scheduler)
{
    m_local = new QBluetoothLocalDevice(this);
    // Set directly, without a signal: nobody can be connected to the central during its
    // construction. Later changes go through setAdapterState().
    m_adapterState = qtble::adapterStateFrom(m_local->isValid(), m_local->hostMode());
    QObject::connect(m_local, &QBluetoothLocalDevice::hostModeStateChanged, this,
                     [this](QBluetoothLocalDevice::HostMode mode) {
                         setAdapterState(qtble::adapterStateFrom(m_local->isValid(), mode));
                     });

    m_agent = new QBluetoothDeviceDiscoveryAgent(this);
    // No time-out: the scan runs until stopScan().
    m_agent->setLowEnergyDiscoveryTimeout(0);
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, &QtBleCentral::onDeviceSeen);
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
                     [this](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { onDeviceSeen(info); });
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, this, &QtBleCentral::onAgentStopped);
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::canceled, this, &QtBleCentral::onAgentStopped);
    QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                     [this](QBluetoothDeviceDiscoveryAgent::Error e) {
                         logLine(QStringLiteral("Bluetooth: the scan stopped: ") + qtble::discoveryErrorText(e));
                         onAgentStopped();
                     });
}

QtBleCentral::~QtBleCentral() = default;

bool QtBleCentral::isSupported() const
{
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

// Replaces a scan that is running. Results start empty under the new filter, but the devices in
// m_devices stay, so a device seen again keeps its object.
QCoro::Task<> QtBleCentral::startScan(QList<QUuid> services)
{
    // Qt ignores start() on an agent that is already active.
    if (m_agent->isActive())
        m_agent->stop();
    m_filter = std::move(services);
    m_results.clear();
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // start() returns nothing, so a failure known at once, such as an adapter switched off, is
    // read from error() and thrown to the caller.
    if (m_agent->error() != QBluetoothDeviceDiscoveryAgent::NoError) {
        setScanning(false);
        throw BleException(qtble::discoveryErrorText(m_agent->error()));
    }
    setScanning(true);
    co_return;
}

QCoro::Task<> QtBleCentral::stopScan()
{
    if (m_agent->isActive())
        m_agent->stop();
    // Set here without waiting for the agent's signal, so onDeviceSeen() ignores reports that
    // still arrive. When the signal comes, onAgentStopped() finds nothing left to change.
    setScanning(false);
    co_return;
}

void QtBleCentral::onAgentStopped()
{
    // A stop that lands after a new start must not end the new scan.
    if (!m_agent->isActive())
        setScanning(false);
}

// Merges a report into the results. If a device first reports service X and then an update with no
// services and a strength of -58, its entry keeps X and takes the -58.
void QtBleCentral::onDeviceSeen(const QBluetoothDeviceInfo& info)
{
    if (!m_scanning || !qtble::isLowEnergy(info))
        return;
    // The object is made before the filter is applied, so m_devices also holds devices that do not
    // pass it. There is one object per id, which lets the search below compare pointers.
    QtBleDevice* device = deviceFor(info);
    const auto existing = std::find_if(m_results.begin(), m_results.end(),
                                       [device](const BleScanResult& r) { return r.device == device; });
    QList<QUuid> services = qtble::serviceUuidsOf(info);
    // An update may carry only the new signal strength: keep what the advertisement said before.
    if (services.isEmpty() && existing != m_results.end())
        services = existing->serviceUuids;
    // The merged list is tested, not the bare update. An unknown device that reports no services
    // fails a non-empty filter until a later report names one that matches.
    if (!qtble::advertisesAnyOf(services, m_filter))
        return;
    BleScanResult result{
        .device = device, .advertisedName = info.name(), .serviceUuids = services, .rssi = info.rssi()};
    if (result.advertisedName.isEmpty() && existing != m_results.end())
        result.advertisedName = existing->advertisedName;
    // Replaced in place, so the list keeps the order in which devices were first accepted.
    if (existing != m_results.end())
        *existing = result;
    else
        m_results.append(result);
    Q_EMIT scanResultsChanged(m_results);
}

// Gives the same object for the same id, so a device seen again during a link keeps its state. The
// new info only matters to the name, the id and the next controller made from it.
QtBleDevice* QtBleCentral::deviceFor(const QBluetoothDeviceInfo& info)
{
    const QString id = qtble::remoteIdOf(info);
    if (QtBleDevice* known = m_devices.value(id)) {
        known->setInfo(info);
        return known;
    }
    auto* device = new QtBleDevice(info, m_scheduler, this);
    m_devices.insert(id, device);
    return device;
}

void QtBleCentral::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    // Stored before the signal, so that a handler calling isScanning() reads the new value.
    // setAdapterState() does the same.
    m_scanning = scanning;
    Q_EMIT scanningChanged(scanning);
}

void QtBleCentral::setAdapterState(BleAdapterState state)
{
    if (m_adapterState == state)
        return;
    m_adapterState = state;
    Q_EMIT adapterStateChanged(state);
}

} // namespace kestrovel
