/*
 * Checks the plain functions that translate between Qt's Bluetooth types and the app's own, and
 * the choice of the Bluetooth backend. The device infos are built by hand, so these tests need no
 * adapter and no radio. The last test creates the simulated central from its setting and looks at
 * its state and devices.
 */
#include "ble/qt_ble_mapping.h"

#include "ble/ble_central_factory.h"
#include "fake_scheduler.h"
#include "trainer/ble/ble_uuids.h"

#include <QBluetoothAddress>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

QBluetoothDeviceInfo leDevice(const QString& address, const QString& name, qint16 rssi, QList<QBluetoothUuid> uuids)
{
    QBluetoothDeviceInfo info(QBluetoothAddress(address), name, 0);
    // isLowEnergy() is tested against this field, so it has to be set explicitly on a hand-built
    // info.
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    info.setRssi(rssi);
    info.setServiceUuids(uuids);
    return info;
}

TEST(QtBleMappingTest, HostModesBecomeAdapterStates)
{
    using L = QBluetoothLocalDevice;
    EXPECT_EQ(qtble::adapterStateFrom(true, L::HostPoweredOff), BleAdapterState::Off);
    EXPECT_EQ(qtble::adapterStateFrom(true, L::HostConnectable), BleAdapterState::On);
    EXPECT_EQ(qtble::adapterStateFrom(true, L::HostDiscoverable), BleAdapterState::On);
    EXPECT_EQ(qtble::adapterStateFrom(true, L::HostDiscoverableLimitedInquiry), BleAdapterState::On);
    // The first argument decides before the host mode: without an adapter even a connectable mode
    // gives Unavailable.
    EXPECT_EQ(qtble::adapterStateFrom(false, L::HostConnectable), BleAdapterState::Unavailable);
}

TEST(QtBleMappingTest, DeviceInfoGivesIdServicesAndLowEnergy)
{
    // The short id 0x1826 stands for 00001826-0000-1000-8000-00805f9b34fb, the form in which it
    // must equal the fitness machine service below.
    const auto info = leDevice("AA:BB:CC:DD:EE:01", "KICKR", -61,
                               {QBluetoothUuid(quint16(0x1826)), QBluetoothUuid(quint16(0x180A))});
    EXPECT_EQ(qtble::remoteIdOf(info), "AA:BB:CC:DD:EE:01");
    EXPECT_TRUE(qtble::isLowEnergy(info));
    const QList<QUuid> services = qtble::serviceUuidsOf(info);
    ASSERT_EQ(services.size(), 2);
    EXPECT_EQ(services.first(), BleUuids::fitnessMachineService()) << "16-bit ids compare equal to their full form";

    QBluetoothDeviceInfo classic(QBluetoothAddress("AA:BB:CC:DD:EE:02"), "Headset", 0);
    classic.setCoreConfigurations(QBluetoothDeviceInfo::BaseRateCoreConfiguration);
    EXPECT_FALSE(qtble::isLowEnergy(classic));

    // macOS hides the hardware address and identifies a device by a UUID. The id is then that
    // UUID, written without braces.
    const QBluetoothDeviceInfo hidden(QBluetoothUuid(QUuid("{6f1c2b1e-0000-4000-8000-000000000001}")), "Mac", 0);
    EXPECT_EQ(qtble::remoteIdOf(hidden), "6f1c2b1e-0000-4000-8000-000000000001");
}

TEST(QtBleMappingTest, TheServiceFilterIsOurs)
{
    const QList<QUuid> filter{BleUuids::fitnessMachineService(), BleUuids::heartRateService()};
    // One shared service is enough: 180F is not in the filter, but the heart rate service is.
    EXPECT_TRUE(qtble::advertisesAnyOf({BleUuids::fromText("180F"), BleUuids::heartRateService()}, filter));
    EXPECT_FALSE(qtble::advertisesAnyOf({BleUuids::fromText("180F")}, filter));
    EXPECT_FALSE(qtble::advertisesAnyOf({}, filter));
    // An empty filter lets through even a device that advertises no services, whereas a filter
    // with entries turns it away.
    EXPECT_TRUE(qtble::advertisesAnyOf({}, {}));
}

TEST(QtBleMappingTest, ClientConfigurationPrefersNotificationsOverIndications)
{
    using C = QLowEnergyCharacteristic;
    // The value is a 16-bit number sent low byte first: notifications are 0x0001, hence the bytes
    // 01 00, and indications 0x0002, hence 02 00.
    EXPECT_EQ(qtble::clientConfigurationFor(C::Notify).toHex(), "0100");
    EXPECT_EQ(qtble::clientConfigurationFor(C::Notify | C::Indicate).toHex(), "0100");
    EXPECT_EQ(qtble::clientConfigurationFor(C::Write | C::Indicate).toHex(), "0200");
    // Empty means the characteristic supports neither way of subscribing, so there is no value to
    // write.
    EXPECT_TRUE(qtble::clientConfigurationFor(C::Read | C::Write).isEmpty());
}

TEST(QtBleMappingTest, EveryErrorHasAText)
{
    // The loops walk the enum values from first to last, so an error between them without a text
    // is caught by its number.
    for (int e = QLowEnergyController::UnknownError; e <= QLowEnergyController::MissingPermissionsError; ++e)
        EXPECT_FALSE(qtble::controllerErrorText(QLowEnergyController::Error(e)).isEmpty()) << e;
    for (int e = QLowEnergyService::OperationError; e <= QLowEnergyService::DescriptorReadError; ++e)
        EXPECT_FALSE(qtble::serviceErrorText(QLowEnergyService::ServiceError(e)).isEmpty()) << e;
    for (int e = QBluetoothDeviceDiscoveryAgent::InputOutputError;
         e <= QBluetoothDeviceDiscoveryAgent::MissingPermissionsError; ++e)
        EXPECT_FALSE(qtble::discoveryErrorText(QBluetoothDeviceDiscoveryAgent::Error(e)).isEmpty()) << e;
    // UnknownError lies outside the range of the loop above, so it is checked on its own.
    EXPECT_FALSE(qtble::discoveryErrorText(QBluetoothDeviceDiscoveryAgent::UnknownError).isEmpty());
    // NoError gives an empty text, which keeps it apart from the real errors.
    EXPECT_TRUE(qtble::controllerErrorText(QLowEnergyController::NoError).isEmpty());
    EXPECT_EQ(qtble::discoveryErrorText(QBluetoothDeviceDiscoveryAgent::PoweredOffError), "el Bluetooth está apagado.");
}

TEST(BleCentralFactoryTest, TheSettingChoosesTheSimulatedCentral)
{
    EXPECT_EQ(bleBackendFromSetting("simulated"), BleBackend::Simulated);
    // Case and surrounding spaces do not matter. Whatever else is set, as with "bluez" below,
    // falls back to the system backend.
    EXPECT_EQ(bleBackendFromSetting(" Simulated "), BleBackend::Simulated);
    EXPECT_EQ(bleBackendFromSetting(""), BleBackend::System);
    EXPECT_EQ(bleBackendFromSetting("bluez"), BleBackend::System);

    FakeClock clock;
    FakeScheduler scheduler{clock};
    const auto central = createBleCentral(BleBackend::Simulated, scheduler);
    EXPECT_TRUE(central->isSupported());
    EXPECT_EQ(central->adapterState(), BleAdapterState::On);
    // The simulated devices are QObject children of the central and exist before a scan is
    // started.
    const auto devices = central->findChildren<BleDevice*>();
    ASSERT_EQ(devices.size(), 2);
}

} // namespace
