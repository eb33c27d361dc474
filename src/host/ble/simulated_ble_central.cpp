/*
 * Plays the radio, the adapter and the remote devices of a Bluetooth LE stack in memory, with its
 * delays taken from the Scheduler. A scan runs advertise() on a periodic timer, which gathers
 * matching peripherals into a result list. connectLink() brings a link up, discoverServices() then
 * hands out characteristics, and their operations go through reach(), which waits and then checks
 * the link. Link changes pass through setLinked(), which clears per-link state before it signals.
 * An object may be deleted while a coroutine waits, so QPointers are tested after the wait before
 * members are used.
 */
#include "ble/simulated_ble_central.h"

namespace kestrovel {

namespace {

BleException notLinked()
{
    return BleException(QStringLiteral("El dispositivo no está conectado."));
}

BleException droppedObject()
{
    return BleException(QStringLiteral("El servicio ya no es válido."));
}

// The simulated radio answers at once when no latency is set, so tests need no time to pass for it.
QCoro::Task<> radioDelay(Scheduler& scheduler, Millis latency)
{
    if (latency > Millis{0})
        co_await scheduler.sleep(latency);
}

} // namespace

SimulatedCharacteristic::SimulatedCharacteristic(SimulatedPeripheral& owner, QUuid uuid,
                                                 SimulatedProperties properties) :
    BleCharacteristic(&owner),
    m_owner(&owner),
    m_uuid(uuid),
    m_properties(properties)
{ }

// The link is judged after the delay, so one that drops during the wait fails the operation. A
// dead link is reported ahead of a missing property, and that ahead of a scripted failure. A
// normal return also tells the caller that this object still exists, which is why read(), write()
// and enableNotifications() use members afterwards without a guard of their own.
QCoro::Task<> SimulatedCharacteristic::reach(SimulatedProperties needed, QString refusal, QString scriptedFailure)
{
    QPointer<SimulatedCharacteristic> self = this;
    if (!m_owner)
        throw notLinked();
    co_await radioDelay(m_owner->scheduler(), m_owner->operationLatency());
    if (!self || !m_owner || m_owner->linkState() != BleLinkState::Connected)
        throw notLinked();
    // One shared flag is enough. A characteristic with Write and Indicate (0xA) passes the
    // subscription test against Notify and Indicate (0xC), because 0xA & 0xC leaves 0x8.
    if (!(m_properties & needed))
        throw BleException(refusal);
    if (!scriptedFailure.isEmpty())
        throw BleException(scriptedFailure);
}

QCoro::Task<QByteArray> SimulatedCharacteristic::read()
{
    co_await reach(SimulatedProperty::Read, QStringLiteral("La característica no admite lectura."), m_readFailure);
    // A handler takes precedence over the stored value. It runs after the delay, so it answers
    // with the peripheral's state at that moment and not at the time of the request.
    co_return m_readHandler ? m_readHandler() : m_value;
}

QCoro::Task<> SimulatedCharacteristic::write(QByteArray value)
{
    co_await reach(SimulatedProperty::Write, QStringLiteral("La característica no admite escritura."), m_writeFailure);
    // Recorded before the handler runs, so a handler that looks at writes() finds the current
    // value last. Refused or failed writes never get here.
    m_writes.append(value);
    if (m_writeHandler)
        m_writeHandler(value);
}

QCoro::Task<> SimulatedCharacteristic::enableNotifications()
{
    co_await reach(SimulatedProperty::Notify | SimulatedProperty::Indicate,
                   QStringLiteral("La característica no admite notificaciones."), m_subscribeFailure);
    m_subscribed = true;
}

bool SimulatedCharacteristic::notify(const QByteArray& value)
{
    if (!m_subscribed || !m_owner || m_owner->linkState() != BleLinkState::Connected)
        return false;
    Q_EMIT valueReceived(value);
    return true;
}

SimulatedDiscoveredCharacteristic::SimulatedDiscoveredCharacteristic(SimulatedCharacteristic& target, QObject* parent) :
    BleCharacteristic(parent),
    m_target(&target),
    m_uuid(target.uuid())
{
    // The connection is kept so that detach() can cut this one path and leave other listeners of
    // the target alone.
    m_forwarding = QObject::connect(&target, &BleCharacteristic::valueReceived, this,
                                    &BleCharacteristic::valueReceived);
}

// The flag stops operations and the disconnect stops incoming values, so both are needed. A second
// call changes nothing.
void SimulatedDiscoveredCharacteristic::detach()
{
    m_detached = true;
    QObject::disconnect(m_forwarding);
}

SimulatedCharacteristic& SimulatedDiscoveredCharacteristic::target() const
{
    if (m_detached || !m_target)
        throw droppedObject();
    return *m_target;
}

// An object dropped while the answer was on its way never reports it, as Qt's deleted service objects do not.
QCoro::Task<QByteArray> SimulatedDiscoveredCharacteristic::read()
{
    QPointer<SimulatedDiscoveredCharacteristic> self = this;
    QByteArray value = co_await target().read();
    // The pointer is tested first, because m_detached cannot be read once the object is deleted.
    if (!self || m_detached)
        throw droppedObject();
    co_return value;
}

QCoro::Task<> SimulatedDiscoveredCharacteristic::write(QByteArray value)
{
    QPointer<SimulatedDiscoveredCharacteristic> self = this;
    // The peripheral may have taken and recorded the value even when this call then throws, since
    // a detachment during the wait is noticed only afterwards.
    co_await target().write(std::move(value));
    if (!self || m_detached)
        throw droppedObject();
}

QCoro::Task<> SimulatedDiscoveredCharacteristic::enableNotifications()
{
    QPointer<SimulatedDiscoveredCharacteristic> self = this;
    co_await target().enableNotifications();
    if (!self || m_detached)
        throw droppedObject();
}

// The advertised name is copied from the member, as the parameter has been moved from by then.
// This relies on m_platformName being declared before m_advertisedName.
SimulatedPeripheral::SimulatedPeripheral(SimulatedBleCentral& central, QString remoteId, QString platformName) :
    BleDevice(&central),
    m_central(&central),
    m_remoteId(std::move(remoteId)),
    m_platformName(std::move(platformName)),
    m_advertisedName(m_platformName)
{
    central.attach(this);
}

SimulatedPeripheral::~SimulatedPeripheral()
{
    // The central's destructor deletes its peripherals while this pointer is still set, so they
    // detach in that case too.
    if (m_central)
        m_central->detach(this);
}

Scheduler& SimulatedPeripheral::scheduler() const
{
    return m_central->scheduler();
}

BleLinkState SimulatedPeripheral::linkState() const
{
    return m_linked ? BleLinkState::Connected : BleLinkState::Disconnected;
}

QCoro::Task<> SimulatedPeripheral::connectLink()
{
    QPointer<SimulatedPeripheral> self = this;
    // Counts every call, including those that find the link already up or fail later.
    ++m_connectAttempts;
    if (m_linked)
        co_return;
    co_await radioDelay(scheduler(), m_latency.connect);
    if (!self || !m_central)
        throw BleException(QStringLiteral("El dispositivo ya no está disponible."));
    if (m_central->adapterState() != BleAdapterState::On)
        throw BleException(QStringLiteral("El Bluetooth está apagado."));
    if (m_outOfReach)
        throw BleException(QStringLiteral("El dispositivo no responde."));
    // Tested last, so an attempt that fails on the adapter or on reach does not use up a scripted
    // failure. After failConnects(2), with both of those in order, two attempts throw and the
    // third links.
    if (m_connectFailures > 0) {
        --m_connectFailures;
        throw BleException(m_connectFailure);
    }
    setLinked(true);
}

QCoro::Task<> SimulatedPeripheral::disconnectLink()
{
    setLinked(false);
    co_return;
}

QCoro::Task<QList<BleService>> SimulatedPeripheral::discoverServices()
{
    QPointer<SimulatedPeripheral> self = this;
    if (!m_linked)
        throw notLinked();
    co_await radioDelay(scheduler(), m_latency.discovery);
    // Checked again because the link can drop during the delay.
    if (!self || !m_linked)
        throw notLinked();
    if (!m_discoveryFailure.isEmpty())
        throw BleException(m_discoveryFailure);
    // Without renewal the caller gets the peripheral's own characteristics, the same pointers each
    // time. With it, each one is wrapped in a new object that can be cut off later.
    const bool renew = m_central && m_central->discoveryRenewsObjects();
    // Qt drops the objects of the previous discovery as a new one starts.
    if (renew)
        detachHandedOut();
    QList<BleService> out;
    for (const Service& s : std::as_const(m_services)) {
        BleService service{.uuid = s.uuid};
        for (SimulatedCharacteristic* c : s.characteristics) {
            if (!renew) {
                service.characteristics.append(c);
                continue;
            }
            // Kept as children until the peripheral goes, so that a caller still holding one never dangles.
            auto* handed = new SimulatedDiscoveredCharacteristic(*c, this);
            m_handedOut.append(handed);
            service.characteristics.append(handed);
        }
        out.append(service);
    }
    co_return out;
}

int SimulatedPeripheral::addService(QUuid uuid)
{
    m_services.append(Service{.uuid = uuid});
    // The index of the new entry, 0 for the first. It stays valid for addCharacteristic() because
    // services are only ever appended.
    return int(m_services.size()) - 1;
}

SimulatedCharacteristic* SimulatedPeripheral::addCharacteristic(int service, QUuid uuid, SimulatedProperties properties)
{
    Q_ASSERT(service >= 0 && service < m_services.size());
    auto* c = new SimulatedCharacteristic(*this, uuid, properties);
    m_services[service].characteristics.append(c);
    return c;
}

void SimulatedPeripheral::failConnects(int count, QString message)
{
    m_connectFailures = count;
    m_connectFailure = std::move(message);
}

void SimulatedPeripheral::dropLink()
{
    setLinked(false);
}

void SimulatedPeripheral::dropLinkFor(Millis away)
{
    // Set before the link drops, so that a listener that reconnects straight from linkStateChanged
    // already finds the device out of reach.
    m_outOfReach = true;
    m_backInReach = scheduler().singleShot(away, [this] { m_outOfReach = false; });
    setLinked(false);
}

void SimulatedPeripheral::detachHandedOut()
{
    for (const QPointer<SimulatedDiscoveredCharacteristic>& c : std::as_const(m_handedOut)) {
        if (c)
            c->detach();
    }
    m_handedOut.clear();
}

// The one place where m_linked changes. A call that changes nothing returns early, so hooks and
// signal run once per transition. The flag is set first and the signal comes last: listeners see
// the new linkState(), with subscriptions reset and linkUp() or linkDown() done.
void SimulatedPeripheral::setLinked(bool linked)
{
    if (m_linked == linked)
        return;
    m_linked = linked;
    if (linked) {
        linkUp();
    } else {
        for (const Service& s : std::as_const(m_services)) {
            for (SimulatedCharacteristic* c : s.characteristics)
                c->resetSubscription();
        }
        // Qt drops its service objects with the link.
        detachHandedOut();
        linkDown();
    }
    Q_EMIT linkStateChanged(linkState());
}

SimulatedBleCentral::SimulatedBleCentral(Scheduler& scheduler, QObject* parent) :
    BleCentral(parent),
    m_scheduler(scheduler)
{ }

SimulatedBleCentral::~SimulatedBleCentral()
{
    m_advertising.cancel();
    // Peripherals first, while they can still find the central to detach from.
    const auto peripherals = m_peripherals;
    qDeleteAll(peripherals);
}

QCoro::Task<> SimulatedBleCentral::startScan(QList<QUuid> services)
{
    if (!m_supported)
        throw BleException(QStringLiteral("Bluetooth LE no disponible."));
    if (m_adapterState != BleAdapterState::On)
        throw BleException(QStringLiteral("El Bluetooth está apagado."));
    // With the option off, a restart leaves m_scanning true and the setScanning(true) below emits
    // nothing. With it on, listeners see false and then true.
    if (m_restartReportsEnd && m_scanning) {
        m_advertising.cancel();
        setScanning(false);
    }
    ++m_scanStarts;
    m_filter = std::move(services);
    // Results add up over one scan, so devices seen only in an earlier one must not carry over.
    m_results.clear();
    m_advertising = m_scheduler.periodic(kAdvertisingInterval, [this] { advertise(); });
    setScanning(true);
    co_return;
}

QCoro::Task<> SimulatedBleCentral::stopScan()
{
    m_advertising.cancel();
    setScanning(false);
    co_return;
}

void SimulatedBleCentral::setAdapterState(BleAdapterState state)
{
    if (m_adapterState == state)
        return;
    // Stored before the links drop, so a reconnect tried from a link signal fails on the adapter
    // check. The adapter's own signal comes last, when scan and links have ended.
    m_adapterState = state;
    if (state != BleAdapterState::On) {
        m_advertising.cancel();
        setScanning(false);
        // A copy, because dropLink() emits signals and a listener that creates a peripheral would
        // change the list during the walk.
        const auto peripherals = m_peripherals;
        for (SimulatedPeripheral* p : peripherals)
            p->dropLink();
    }
    Q_EMIT adapterStateChanged(state);
}

void SimulatedBleCentral::deliverResults(const QList<BleScanResult>& results)
{
    // The batch goes out as given: the scan filter is not applied and m_results is not updated.
    if (m_scanning)
        Q_EMIT scanResultsChanged(results);
}

void SimulatedBleCentral::attach(SimulatedPeripheral* peripheral)
{
    m_peripherals.append(peripheral);
}

void SimulatedBleCentral::detach(SimulatedPeripheral* peripheral)
{
    m_peripherals.removeAll(peripheral);
    // Results hold raw device pointers, so those of a dying peripheral must go before the next
    // batch is emitted.
    m_results.removeIf([peripheral](const BleScanResult& r) { return r.device == peripheral; });
}

// An empty filter accepts every peripheral; otherwise one shared service UUID is enough. Each
// signal carries the whole list built up since the scan started, and a round in which nothing
// matches sends none.
void SimulatedBleCentral::advertise()
{
    bool any = false;
    for (SimulatedPeripheral* p : std::as_const(m_peripherals)) {
        const QList<QUuid> services = p->advertisedServices();
        const bool wanted = m_filter.isEmpty() || std::any_of(services.begin(), services.end(), [this](const QUuid& u) {
                                return m_filter.contains(u);
                            });
        if (!wanted)
            continue;
        any = true;
        const BleScanResult result{
            .device = p, .advertisedName = p->advertisedName(), .serviceUuids = services, .rssi = p->rssi()};
        // A device seen before is updated in place, so it appears once and keeps its position
        // while its name, services and signal strength follow the latest round.
        const auto existing = std::find_if(m_results.begin(), m_results.end(),
                                           [p](const BleScanResult& r) { return r.device == p; });
        if (existing != m_results.end())
            *existing = result;
        else
            m_results.append(result);
    }
    if (any)
        Q_EMIT scanResultsChanged(m_results);
}

void SimulatedBleCentral::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    Q_EMIT scanningChanged(scanning);
}

} // namespace kestrovel
