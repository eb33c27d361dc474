#pragma once

#include "core/scheduler.h"
#include "platform/ble_central.h"

#include <QFlags>
#include <QList>
#include <QPointer>

#include <functional>
#include <vector>

namespace kestrovel {

class SimulatedBleCentral;
class SimulatedPeripheral;

enum class SimulatedProperty { Read = 0x1, Write = 0x2, Notify = 0x4, Indicate = 0x8 };
Q_DECLARE_FLAGS(SimulatedProperties, SimulatedProperty)
Q_DECLARE_OPERATORS_FOR_FLAGS(SimulatedProperties)

// A characteristic of a simulated peripheral. The peripheral side answers reads and takes writes through
// handlers and pushes values with notify(); tests script failures.
class SimulatedCharacteristic final : public BleCharacteristic {
    Q_OBJECT
public:
    SimulatedCharacteristic(SimulatedPeripheral& owner, QUuid uuid, SimulatedProperties properties);

    QUuid uuid() const override { return m_uuid; }
    QCoro::Task<QByteArray> read() override;
    QCoro::Task<> write(QByteArray value) override;
    QCoro::Task<> enableNotifications() override;

    // Peripheral side.
    void setValue(QByteArray value) { m_value = std::move(value); }
    void setReadHandler(std::function<QByteArray()> handler) { m_readHandler = std::move(handler); }
    // Called with every accepted write, after it was acknowledged.
    void setWriteHandler(std::function<void(const QByteArray&)> handler) { m_writeHandler = std::move(handler); }
    // Delivers a notification or indication; false when the central has not enabled them or the link is down.
    bool notify(const QByteArray& value);
    bool isSubscribed() const { return m_subscribed; }
    // The client configuration is reset on every link loss, as on a device that is not bonded.
    void resetSubscription() { m_subscribed = false; }

    // Scripted faults: a non-empty message makes every such operation fail with it until it is cleared.
    void failReads(QString message) { m_readFailure = std::move(message); }
    void failWrites(QString message) { m_writeFailure = std::move(message); }
    void failSubscribe(QString message) { m_subscribeFailure = std::move(message); }

    // Every value the central wrote, in order.
    const QList<QByteArray>& writes() const { return m_writes; }
    void clearWrites() { m_writes.clear(); }

private:
    // The round trip to the peer: the radio's delay, then the failures a real peer would give. The failure texts
    // are taken as they are when the operation starts.
    QCoro::Task<> reach(SimulatedProperties needed, QString refusal, QString scriptedFailure);

    QPointer<SimulatedPeripheral> m_owner;
    QUuid m_uuid;
    SimulatedProperties m_properties;
    QByteArray m_value;
    std::function<QByteArray()> m_readHandler;
    std::function<void(const QByteArray&)> m_writeHandler;
    bool m_subscribed = false;
    QString m_readFailure;
    QString m_writeFailure;
    QString m_subscribeFailure;
    QList<QByteArray> m_writes;
};

// The central's object for one characteristic from one discovery, in the mode where every discovery hands out new
// ones (SimulatedBleCentral::setDiscoveryRenewsObjects). It passes values and operations on to the peripheral's
// characteristic until it is detached: by the device's next discovery or the end of the link. Then it stays a valid
// object, as long as its peripheral lives, that hears nothing and fails every operation, so that callers still
// holding it do not dangle.
class SimulatedDiscoveredCharacteristic final : public BleCharacteristic {
    Q_OBJECT
public:
    SimulatedDiscoveredCharacteristic(SimulatedCharacteristic& target, QObject* parent);

    QUuid uuid() const override { return m_uuid; }
    QCoro::Task<QByteArray> read() override;
    QCoro::Task<> write(QByteArray value) override;
    QCoro::Task<> enableNotifications() override;

    void detach();
    bool isDetached() const { return m_detached; }

private:
    // Throws once detached, or when the peripheral's characteristic is gone: nothing reaches the peer then.
    SimulatedCharacteristic& target() const;

    QPointer<SimulatedCharacteristic> m_target;
    QUuid m_uuid;
    bool m_detached = false;
    QMetaObject::Connection m_forwarding;
};

// How long the simulated radio takes; zero answers at once.
struct SimulatedLatency {
    Millis connect{0};
    Millis discovery{0};
    Millis operation{0};
};

// A remote device in the simulated central: an advertisement, a GATT table and a link, all on the Scheduler.
class SimulatedPeripheral : public BleDevice {
    Q_OBJECT
public:
    // Registers itself with `central`, which owns it.
    SimulatedPeripheral(SimulatedBleCentral& central, QString remoteId, QString platformName);
    ~SimulatedPeripheral() override;

    QString remoteId() const override { return m_remoteId; }
    QString platformName() const override { return m_platformName; }
    BleLinkState linkState() const override;
    QCoro::Task<> connectLink() override;
    QCoro::Task<> disconnectLink() override;
    QCoro::Task<QList<BleService>> discoverServices() override;

    // Advertisement.
    QString advertisedName() const { return m_advertisedName; }
    void setAdvertisedName(QString name) { m_advertisedName = std::move(name); }
    QList<QUuid> advertisedServices() const { return m_advertisedServices; }
    void setAdvertisedServices(QList<QUuid> services) { m_advertisedServices = std::move(services); }
    int rssi() const { return m_rssi; }
    void setRssi(int rssi) { m_rssi = rssi; }
    void setPlatformName(QString name) { m_platformName = std::move(name); }

    // GATT table, in discovery order.
    int addService(QUuid uuid);
    SimulatedCharacteristic* addCharacteristic(int service, QUuid uuid, SimulatedProperties properties);

    // Scripted faults and link events.
    void setLatency(SimulatedLatency latency) { m_latency = latency; }
    // The next `count` connections fail with `message`.
    void failConnects(int count, QString message = QStringLiteral("El dispositivo no responde."));
    // Every discovery fails with `message` until it is cleared.
    void failDiscovery(QString message) { m_discoveryFailure = std::move(message); }
    // The peer goes away: the link drops as on a real loss.
    void dropLink();
    // The peer goes out of reach for `away`: the link drops, and every connection that would complete before that
    // time has passed on the scheduler fails as an unanswered one does.
    void dropLinkFor(Millis away);
    bool isOutOfReach() const { return m_outOfReach; }
    int connectAttempts() const { return m_connectAttempts; }

    SimulatedBleCentral& central() const { return *m_central; }
    Scheduler& scheduler() const;
    Millis operationLatency() const { return m_latency.operation; }

protected:
    // Per-link state of the peer (a control grant, a running data stream).
    virtual void linkUp() { }
    virtual void linkDown() { }

private:
    friend class SimulatedBleCentral;
    void setLinked(bool linked);
    void detachHandedOut();

    struct Service {
        QUuid uuid;
        QList<SimulatedCharacteristic*> characteristics;
    };

    QPointer<SimulatedBleCentral> m_central;
    QString m_remoteId;
    QString m_platformName;
    QString m_advertisedName;
    QList<QUuid> m_advertisedServices;
    int m_rssi = -60;
    QList<Service> m_services;
    SimulatedLatency m_latency;
    bool m_linked = false;
    int m_connectFailures = 0;
    QString m_connectFailure;
    QString m_discoveryFailure;
    int m_connectAttempts = 0;
    bool m_outOfReach = false;
    TimerHandle m_backInReach;
    // What the last discovery handed out, while discovery renews its objects.
    QList<QPointer<SimulatedDiscoveredCharacteristic>> m_handedOut;
};

// A Bluetooth LE central with simulated peripherals, driven by the Scheduler: the app runs without Bluetooth
// hardware, and tests drive it with fake time.
class SimulatedBleCentral final : public BleCentral {
    Q_OBJECT
public:
    static constexpr Millis kAdvertisingInterval{500};

    explicit SimulatedBleCentral(Scheduler& scheduler, QObject* parent = nullptr);
    ~SimulatedBleCentral() override;

    bool isSupported() const override { return m_supported; }
    BleAdapterState adapterState() const override { return m_adapterState; }
    bool isScanning() const override { return m_scanning; }
    QCoro::Task<> startScan(QList<QUuid> services) override;
    QCoro::Task<> stopScan() override;

    Scheduler& scheduler() const { return m_scheduler; }
    const QList<SimulatedPeripheral*>& peripherals() const { return m_peripherals; }

    // Scripting.
    void setSupported(bool supported) { m_supported = supported; }
    // An adapter that is not on ends the scan and every link.
    void setAdapterState(BleAdapterState state);
    // Delivers one batch of results as a platform would, duplicates included; only while scanning.
    void deliverResults(const QList<BleScanResult>& results);
    int scanStarts() const { return m_scanStarts; }
    // As Qt's discovery agent does: a start while a scan runs stops that scan first and reports its end at once,
    // inside the start, before the new scan begins. Off by default: the restart is then silent.
    void setRestartReportsEnd(bool reports) { m_restartReportsEnd = reports; }
    // As Qt's BlueZ backend: every discovery hands out new characteristic objects and the ones handed out before stop
    // working, as all of them do when the link ends. Off by default: discovery then hands out each peripheral's own
    // characteristics, which work across discoveries and links.
    void setDiscoveryRenewsObjects(bool renews) { m_discoveryRenewsObjects = renews; }
    bool discoveryRenewsObjects() const { return m_discoveryRenewsObjects; }

private:
    friend class SimulatedPeripheral;
    void attach(SimulatedPeripheral* peripheral);
    void detach(SimulatedPeripheral* peripheral);
    void advertise();
    void setScanning(bool scanning);

    Scheduler& m_scheduler;
    bool m_supported = true;
    BleAdapterState m_adapterState = BleAdapterState::On;
    bool m_scanning = false;
    int m_scanStarts = 0;
    bool m_restartReportsEnd = false;
    bool m_discoveryRenewsObjects = false;
    QList<QUuid> m_filter;
    QList<BleScanResult> m_results;
    QList<SimulatedPeripheral*> m_peripherals;
    TimerHandle m_advertising;
};

} // namespace kestrovel
