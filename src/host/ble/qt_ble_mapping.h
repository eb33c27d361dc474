#pragma once

#include "platform/ble_central.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyService>

// The parts of the Qt Bluetooth central that need no adapter, kept apart so that tests reach them.
namespace kestrovel::qtble {

BleAdapterState adapterStateFrom(bool adapterPresent, QBluetoothLocalDevice::HostMode mode);

// The address on Linux; the device UUID where the platform hides addresses (macOS).
QString remoteIdOf(const QBluetoothDeviceInfo& info);

bool isLowEnergy(const QBluetoothDeviceInfo& info);
QList<QUuid> serviceUuidsOf(const QBluetoothDeviceInfo& info);
// BlueZ reports every device it sees; the filter by service is ours. An empty filter lets everything through.
bool advertisesAnyOf(const QList<QUuid>& advertised, const QList<QUuid>& filter);

// The client configuration value that turns values on: notifications where the characteristic has them, else
// indications; empty when it has neither.
QByteArray clientConfigurationFor(QLowEnergyCharacteristic::PropertyTypes properties);

// Texts for the rider, who sees them after "No se pudo conectar: ".
QString controllerErrorText(QLowEnergyController::Error error);
QString serviceErrorText(QLowEnergyService::ServiceError error);
QString discoveryErrorText(QBluetoothDeviceDiscoveryAgent::Error error);

} // namespace kestrovel::qtble
