#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace kestrovel {

// A failure of the Bluetooth LE stack: the link, discovery, a read, a write or a subscription. The message is
// written for the rider (screens show it after "No se pudo conectar: ").
class BleException : public std::runtime_error {
public:
    explicit BleException(const QString& message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromUtf8(what()); }
};

enum class BleAdapterState { Unknown, Unavailable, Off, On };

enum class BleLinkState { Disconnected, Connected };

// One characteristic of a device's current link. Owned by its device; valid until the link ends, and on some
// platforms only until the device's next discovery.
// Values arrive through valueReceived() once notifications (or indications) are enabled.
class BleCharacteristic : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QUuid uuid() const = 0;
    virtual QCoro::Task<QByteArray> read() = 0;
    // A write with response: completes when the peer acknowledged it.
    virtual QCoro::Task<> write(QByteArray value) = 0;
    // Writes the client configuration descriptor: notifications, or indications where the characteristic only
    // indicates.
    virtual QCoro::Task<> enableNotifications() = 0;

Q_SIGNALS:
    void valueReceived(const QByteArray& value);
};

// A discovered service, in the device's discovery order.
struct BleService {
    QUuid uuid;
    QList<BleCharacteristic*> characteristics;
};

// A remote device. Owned by the central, which keeps it for its own life, so a handle taken from a scan stays valid.
// connectLink()/disconnectLink() are named so that they do not hide QObject::connect.
class BleDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The text form of the platform's device id (the address on Linux).
    virtual QString remoteId() const = 0;
    // The name the platform keeps for the device; may be empty.
    virtual QString platformName() const = 0;
    virtual BleLinkState linkState() const = 0;

    // A direct connection (never an auto-connect). Connecting a device that is already linked succeeds at once.
    virtual QCoro::Task<> connectLink() = 0;
    virtual QCoro::Task<> disconnectLink() = 0;
    // A platform may hand out new objects at every call and spoil the ones it handed out before: users that share a
    // device discover once per link and share the result.
    virtual QCoro::Task<QList<BleService>> discoverServices() = 0;

Q_SIGNALS:
    void linkStateChanged(kestrovel::BleLinkState state);
};

// One device seen by the current scan.
struct BleScanResult {
    BleDevice* device = nullptr;
    QString advertisedName;
    QList<QUuid> serviceUuids;
    int rssi = 0; // dBm
};

// The Bluetooth LE central of the computer. Lives on the UI thread for the whole run.
class BleCentral : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isSupported() const = 0;
    virtual BleAdapterState adapterState() const = 0;
    virtual bool isScanning() const = 0;

    // Scans until stopScan(), reporting only devices that advertise one of `services`. Starting again while a scan
    // runs begins a new scan with an empty result list.
    virtual QCoro::Task<> startScan(QList<QUuid> services) = 0;
    virtual QCoro::Task<> stopScan() = 0;

Q_SIGNALS:
    void adapterStateChanged(kestrovel::BleAdapterState state);
    // Every result of the current scan, one per device, after each change.
    void scanResultsChanged(const QList<kestrovel::BleScanResult>& results);
    void scanningChanged(bool scanning);
};

} // namespace kestrovel

Q_DECLARE_METATYPE(kestrovel::BleScanResult)
