/*
 * Translates between the values of Qt Bluetooth and those the central works with. During a scan it
 * supplies a device's id, its low-energy check, its service list and the filter; for a
 * subscription it picks the descriptor value; and for failures it turns the three Qt error types
 * into Spanish texts. The functions keep no state and depend only on their arguments. An empty
 * text stands for no error, which is also how the central tells success from failure.
 */
#include "ble/qt_ble_mapping.h"

namespace kestrovel::qtble {

// Presence is tested first because the mode of a missing adapter means nothing: false with
// HostPoweredOff gives Unavailable, not Off.
BleAdapterState adapterStateFrom(bool adapterPresent, QBluetoothLocalDevice::HostMode mode)
{
    if (!adapterPresent)
        return BleAdapterState::Unavailable;
    switch (mode) {
    case QBluetoothLocalDevice::HostPoweredOff:
        return BleAdapterState::Off;
    // Whether others can discover this machine does not matter to a central; any powered mode
    // counts as On.
    case QBluetoothLocalDevice::HostConnectable:
    case QBluetoothLocalDevice::HostDiscoverable:
    case QBluetoothLocalDevice::HostDiscoverableLimitedInquiry:
        return BleAdapterState::On;
    }
    return BleAdapterState::Unknown;
}

// The central uses this text as the key of its device table, so it must come out the same for
// every report of one device.
QString remoteIdOf(const QBluetoothDeviceInfo& info)
{
    if (!info.address().isNull())
        return info.address().toString();
    return info.deviceUuid().toString(QUuid::WithoutBraces);
}

bool isLowEnergy(const QBluetoothDeviceInfo& info)
{
    // The configurations are flags, so a device that offers both classic and low-energy Bluetooth
    // passes; one whose configuration is unknown does not.
    return info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration;
}

QList<QUuid> serviceUuidsOf(const QBluetoothDeviceInfo& info)
{
    QList<QUuid> out;
    const QList<QBluetoothUuid> uuids = info.serviceUuids();
    out.reserve(uuids.size());
    // QBluetoothUuid derives from QUuid and adds no data, so storing only the base part loses
    // nothing.
    for (const QBluetoothUuid& u : uuids)
        out.append(u);
    return out;
}

// One shared service is enough: advertised A and B against a filter of B and C passes through B.
// With a non-empty filter, a device that advertises nothing is rejected.
bool advertisesAnyOf(const QList<QUuid>& advertised, const QList<QUuid>& filter)
{
    if (filter.isEmpty())
        return true;
    return std::any_of(advertised.begin(), advertised.end(), [&](const QUuid& u) { return filter.contains(u); });
}

QByteArray clientConfigurationFor(QLowEnergyCharacteristic::PropertyTypes properties)
{
    // Tested first, so a characteristic with both properties gets notifications, which need no
    // confirmation for each value.
    if (properties & QLowEnergyCharacteristic::Notify)
        return QLowEnergyCharacteristic::CCCDEnableNotification;
    if (properties & QLowEnergyCharacteristic::Indicate)
        return QLowEnergyCharacteristic::CCCDEnableIndication;
    // enableNotifications() takes the empty value as "cannot subscribe" and throws.
    return {};
}

// The switch has no default, so a compiler can warn when Qt adds an error. Such a value, like
// those that only break, gets the general text at the end.
QString controllerErrorText(QLowEnergyController::Error error)
{
    switch (error) {
    case QLowEnergyController::NoError:
        return {};
    case QLowEnergyController::UnknownRemoteDeviceError:
        return QStringLiteral("el dispositivo no está al alcance.");
    case QLowEnergyController::NetworkError:
        return QStringLiteral("falló la comunicación con el dispositivo.");
    case QLowEnergyController::InvalidBluetoothAdapterError:
        return QStringLiteral("no se encontró el adaptador Bluetooth.");
    case QLowEnergyController::ConnectionError:
        return QStringLiteral("no se pudo establecer la conexión.");
    case QLowEnergyController::RemoteHostClosedError:
        return QStringLiteral("el dispositivo cerró la conexión.");
    case QLowEnergyController::AuthorizationError:
        return QStringLiteral("el dispositivo rechazó la conexión.");
    case QLowEnergyController::MissingPermissionsError:
        return QStringLiteral("falta permiso para usar Bluetooth.");
    // Advertising belongs to the peripheral role, which a central does not take, so it has no text
    // of its own.
    case QLowEnergyController::AdvertisingError:
    case QLowEnergyController::UnknownError:
        break;
    }
    return QStringLiteral("error de Bluetooth desconocido.");
}

QString serviceErrorText(QLowEnergyService::ServiceError error)
{
    switch (error) {
    case QLowEnergyService::NoError:
        return {};
    case QLowEnergyService::OperationError:
        return QStringLiteral("el servicio no está listo.");
    case QLowEnergyService::CharacteristicWriteError:
        return QStringLiteral("el dispositivo rechazó la escritura.");
    // The text speaks of a subscription because the only descriptor the central writes is the
    // client configuration.
    case QLowEnergyService::DescriptorWriteError:
        return QStringLiteral("el dispositivo rechazó la suscripción.");
    case QLowEnergyService::CharacteristicReadError:
        return QStringLiteral("el dispositivo rechazó la lectura.");
    case QLowEnergyService::DescriptorReadError:
        return QStringLiteral("no se pudo leer un descriptor.");
    case QLowEnergyService::UnknownError:
        break;
    }
    return QStringLiteral("error de Bluetooth desconocido.");
}

// Serves both the exception thrown by startScan() and the log line written when a running scan
// fails.
QString discoveryErrorText(QBluetoothDeviceDiscoveryAgent::Error error)
{
    switch (error) {
    case QBluetoothDeviceDiscoveryAgent::NoError:
        return {};
    case QBluetoothDeviceDiscoveryAgent::PoweredOffError:
        return QStringLiteral("el Bluetooth está apagado.");
    case QBluetoothDeviceDiscoveryAgent::InputOutputError:
        return QStringLiteral("falló la comunicación con el adaptador.");
    case QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError:
        return QStringLiteral("no se encontró el adaptador Bluetooth.");
    // Both mean that a low-energy search is impossible here, whatever the state of the adapter, so
    // they share one text.
    case QBluetoothDeviceDiscoveryAgent::UnsupportedPlatformError:
    case QBluetoothDeviceDiscoveryAgent::UnsupportedDiscoveryMethod:
        return QStringLiteral("este sistema no permite buscar dispositivos Bluetooth LE.");
    case QBluetoothDeviceDiscoveryAgent::LocationServiceTurnedOffError:
        return QStringLiteral("el servicio de ubicación está apagado.");
    case QBluetoothDeviceDiscoveryAgent::MissingPermissionsError:
        return QStringLiteral("falta permiso para usar Bluetooth.");
    case QBluetoothDeviceDiscoveryAgent::UnknownError:
        break;
    }
    return QStringLiteral("error de Bluetooth desconocido.");
}

} // namespace kestrovel::qtble
