#include "ble/ble_central_factory.h"
#include "ble/simulated_ftms_trainer.h"
#include "ble/simulated_heart_rate_band.h"

#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "trainer/ble_scanner.h"
#include "trainer/ftms_trainer.h"
#include "trainer/heart_rate_monitor.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The whole road on the simulated central the host offers: scan, pair trainer and band, ride in ERG, lose the link,
// come back, and end the ride.
TEST(SimulatedRideTest, ScanPairRideLoseTheLinkAndComeBack)
{
    FakeClock clock;
    FakeScheduler scheduler{clock};
    const auto central = createBleCentral(BleBackend::Simulated, scheduler);

    BleScanner scanner(*central, scheduler);
    QList<DiscoveredDevice> found;
    QObject::connect(&scanner, &BleScanner::devices, &scanner,
                     [&](const QList<DiscoveredDevice>& list) { found = list; });
    auto scanning = test::track(scanner.start());
    scheduler.advance(1s);
    ASSERT_TRUE(scanning.done());
    scanning.value();
    ASSERT_EQ(found.size(), 2);
    const DiscoveredDevice trainerDevice = found.at(0);
    const DiscoveredDevice bandDevice = found.at(1);
    EXPECT_EQ(trainerDevice.kinds, BleDeviceKinds(BleDeviceKind::Trainer)) << "the stronger signal comes first";
    EXPECT_EQ(bandDevice.kinds, BleDeviceKinds(BleDeviceKind::HeartRate));
    auto stopped = test::track(scanner.stop());
    ASSERT_TRUE(stopped.done());

    auto* band = new HeartRateMonitor(bandDevice.device, bandDevice.name, scheduler);
    FtmsTrainer trainer(trainerDevice.device, trainerDevice.name, band, clock, scheduler);
    auto connecting = test::track(trainer.connect());
    scheduler.advance(3s);
    ASSERT_TRUE(connecting.done());
    connecting.value();
    EXPECT_EQ(trainer.bandConnected(), true);

    auto erg = test::track(trainer.setTargetPower(250));
    scheduler.advance(20s);
    ASSERT_TRUE(erg.done());
    const TrainerMetrics riding = trainer.lastMetrics();
    ASSERT_TRUE(riding.power && riding.cadence && riding.speedKmh && riding.heartRate);
    EXPECT_NEAR(*riding.power, 250, 3);
    EXPECT_GT(*riding.heartRate, 100);

    auto* simTrainer = qobject_cast<SimulatedFtmsTrainer*>(trainerDevice.device);
    ASSERT_NE(simTrainer, nullptr);
    simTrainer->dropLink();
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Disconnected);
    scheduler.advance(5s);
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Connected);
    EXPECT_EQ(simTrainer->ergTarget(), 250);

    auto ending = test::track(trainer.disconnect());
    scheduler.advance(1s);
    ASSERT_TRUE(ending.done());
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(simTrainer->controlPointWrites().last().toHex(), "0801") << "stopped before the link closed";
    auto disposed = test::track(scanner.dispose());
    scheduler.advance(1min);
}

} // namespace
