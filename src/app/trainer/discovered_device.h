#pragma once

#include <QUuid>

#include <QFlags>
#include <QList>
#include <QMetaType>
#include <QString>

namespace kestrovel {

class BleDevice;

enum class BleDeviceKind {
    Trainer = 0x1,   // advertises the Fitness Machine Service (0x1826)
    HeartRate = 0x2, // advertises the Heart Rate Service (0x180D)
};
Q_DECLARE_FLAGS(BleDeviceKinds, BleDeviceKind)
Q_DECLARE_OPERATORS_FOR_FLAGS(BleDeviceKinds)

// One device found by a scan. `device` belongs to the central; `id` is its remote identifier, the device id the hub
// publishes to the companion.
struct DiscoveredDevice {
    BleDevice* device = nullptr;
    QString id;
    QString name;
    int rssi = 0; // dBm
    BleDeviceKinds kinds;

    bool operator==(const DiscoveredDevice&) const = default;
};

// The kinds a device offers by its advertised services; a device that advertises neither counts as both.
BleDeviceKinds kindsOf(const QList<QUuid>& serviceUuids);

} // namespace kestrovel

Q_DECLARE_METATYPE(kestrovel::DiscoveredDevice)
