#include "trainer/discovered_device.h"

#include "trainer/ble/ble_uuids.h"

namespace kestrovel {

BleDeviceKinds kindsOf(const QList<QUuid>& serviceUuids)
{
    BleDeviceKinds kinds;
    if (serviceUuids.contains(BleUuids::fitnessMachineService()))
        kinds |= BleDeviceKind::Trainer;
    if (serviceUuids.contains(BleUuids::heartRateService()))
        kinds |= BleDeviceKind::HeartRate;
    // Some devices put their services only in the scan response: let the rider pick it either way.
    if (!kinds)
        kinds = BleDeviceKind::Trainer | BleDeviceKind::HeartRate;
    return kinds;
}

} // namespace kestrovel
