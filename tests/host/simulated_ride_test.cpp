/*
 * Runs whole rides with the real scanner, trainer and heart rate classes on top of the simulated
 * peripherals, all on one fake clock. The path is the same in both tests: scan, pick devices from
 * the list, connect, set a target power, drop the link, let it return and disconnect. The first
 * uses the two devices the factory's central offers; the second uses one device in both roles, so
 * trainer and band share a link. Each step starts a task and moves the clock far enough for it to
 * finish before its result is used.
 */
#include "ble/ble_central_factory.h"
#include "ble/simulated_ftms_trainer.h"
#include "ble/simulated_heart_rate_band.h"

#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "trainer/ble/ftms_control_point.h"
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
    // The test adds no peripherals of its own: the trainer and the band found below come with the
    // central the factory builds.
    const auto central = createBleCentral(BleBackend::Simulated, scheduler);

    BleScanner scanner(*central, scheduler);
    QList<DiscoveredDevice> found;
    QObject::connect(&scanner, &BleScanner::devices, &scanner,
                     [&](const QList<DiscoveredDevice>& list) { found = list; });
    auto scanning = test::track(scanner.start());
    scheduler.advance(1s);
    ASSERT_TRUE(scanning.done());
    // Rethrows if starting the scan failed; done() alone would also be true then.
    scanning.value();
    ASSERT_EQ(found.size(), 2);
    // Copied out of the list, because a later report would overwrite "found". The order, strongest
    // signal first, is what makes index 0 the trainer.
    const DiscoveredDevice trainerDevice = found.at(0);
    const DiscoveredDevice bandDevice = found.at(1);
    EXPECT_EQ(trainerDevice.kinds, BleDeviceKinds(BleDeviceKind::Trainer)) << "the stronger signal comes first";
    EXPECT_EQ(bandDevice.kinds, BleDeviceKinds(BleDeviceKind::HeartRate));
    auto stopped = test::track(scanner.stop());
    ASSERT_TRUE(stopped.done());

    auto* band = new HeartRateMonitor(bandDevice.device, bandDevice.name, scheduler);
    // The trainer takes the band along: the single connect() below brings both up, as
    // bandConnected() then shows.
    FtmsTrainer trainer(trainerDevice.device, trainerDevice.name, band, clock, scheduler);
    auto connecting = test::track(trainer.connect());
    scheduler.advance(3s);
    ASSERT_TRUE(connecting.done());
    connecting.value();
    EXPECT_EQ(trainer.bandConnected(), true);

    auto erg = test::track(trainer.setTargetPower(250));
    // Long enough for the lagging power to settle near the target and for heart rate packets to
    // arrive. The command itself needs far less.
    scheduler.advance(20s);
    ASSERT_TRUE(erg.done());
    const TrainerMetrics riding = trainer.lastMetrics();
    // The metrics are optional values, so their presence is asserted before they are dereferenced.
    ASSERT_TRUE(riding.power && riding.cadence && riding.speedKmh && riding.heartRate);
    EXPECT_NEAR(*riding.power, 250, 3);
    EXPECT_GT(*riding.heartRate, 100);

    // Reaches the simulator behind the general device pointer, to cause the drop from the peer's
    // side and to read what the peer received.
    auto* simTrainer = qobject_cast<SimulatedFtmsTrainer*>(trainerDevice.device);
    ASSERT_NE(simTrainer, nullptr);
    simTrainer->dropLink();
    // The loss is seen without moving the clock: the state follows the link's signal directly.
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Disconnected);
    scheduler.advance(5s);
    // The test does not call connect() again, so the reconnection within these 5 s is the
    // trainer's own doing.
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Connected);
    EXPECT_EQ(simTrainer->ergTarget(), 250);

    auto ending = test::track(trainer.disconnect());
    scheduler.advance(1s);
    ASSERT_TRUE(ending.done());
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Disconnected);
    // 08 is the stop or pause command and 01 its "stop" parameter. It can only reach the peer
    // while the link is up, so it has to be the last write before the disconnection.
    EXPECT_EQ(simTrainer->controlPointWrites().last().toHex(), "0801") << "stopped before the link closed";
    auto disposed = test::track(scanner.dispose());
    // Lets timers still pending after the ride run out while the scanner, trainer and central
    // exist.
    scheduler.advance(1min);
}

// One device that is a trainer and passes on the pulse too, chosen as both, over a central whose discovery hands out
// new objects and spoils the old ones, as Qt's BlueZ backend does: the band's link must not take the trainer's
// characteristics away, through a ride, a lost link and its return.
TEST(SimulatedRideTest, OneDeviceChosenAsTrainerAndBandRidesLosesTheLinkAndComesBack)
{
    FakeClock clock;
    FakeScheduler scheduler{clock};
    SimulatedBleCentral central{scheduler};
    // Set before anything is discovered. From here on, a second discovery by either the trainer or
    // the band would make the other's characteristics useless, which is the danger this test looks
    // for.
    central.setDiscoveryRenewsObjects(true);
    auto* sim = new SimulatedFtmsTrainer(central, QStringLiteral("5A:00:00:00:00:03"), QStringLiteral("Sim Combo"),
                                         {.heartRateService = true});
    // Connecting and discovering take 400 ms + 200 ms = 600 ms, and each operation 20 ms more, so
    // the steps of the two roles really overlap in time. The 3 s given to connect() below leave
    // ample room.
    sim->setLatency({.connect = 400ms, .discovery = 200ms, .operation = 20ms});

    BleScanner scanner(central, scheduler);
    QList<DiscoveredDevice> found;
    QObject::connect(&scanner, &BleScanner::devices, &scanner,
                     [&](const QList<DiscoveredDevice>& list) { found = list; });
    auto scanning = test::track(scanner.start());
    scheduler.advance(1s);
    ASSERT_TRUE(scanning.done());
    scanning.value();
    ASSERT_EQ(found.size(), 1);
    const DiscoveredDevice chosen = found.at(0);
    // One list entry carries both kinds; the device is not listed once for each role.
    EXPECT_EQ(chosen.kinds, BleDeviceKind::Trainer | BleDeviceKind::HeartRate);
    auto stopped = test::track(scanner.stop());
    ASSERT_TRUE(stopped.done());

    auto* band = new HeartRateMonitor(chosen.device, chosen.name, scheduler);
    // Both objects get the same device pointer, so they share its one link and its discovered
    // objects.
    FtmsTrainer trainer(chosen.device, chosen.name, band, clock, scheduler);
    auto connecting = test::track(trainer.connect());
    scheduler.advance(3s);
    ASSERT_TRUE(connecting.done());
    connecting.value();
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Connected);
    EXPECT_EQ(trainer.bandConnected(), true);
    EXPECT_TRUE(trainer.supportsErg());

    auto erg = test::track(trainer.setTargetPower(200));
    scheduler.advance(20s);
    ASSERT_TRUE(erg.done());
    // Looks for the command anywhere in the writes, as its place among the others is not what is
    // being tested.
    EXPECT_TRUE(sim->controlPointWrites().contains(ftms::targetPowerCommand(200)));
    EXPECT_EQ(sim->ergTarget(), 200);
    // Stale fields drop out of the stream within seconds: what is there after 20 s keeps arriving.
    const TrainerMetrics riding = trainer.lastMetrics();
    ASSERT_TRUE(riding.power && riding.heartRate) << "trainer and pulse readings arrive";
    EXPECT_NEAR(*riding.power, 200, 3);
    // Compared exactly, unlike power: the pulse arrives as the whole number the simulator holds.
    EXPECT_EQ(*riding.heartRate, sim->bpm());

    // The one link drops: trainer and band both come back on the device, and ERG is restored.
    sim->dropLink();
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Disconnected);
    // One drop takes both roles down at once, since there is no second link that could keep the
    // band connected.
    EXPECT_EQ(trainer.bandConnected(), false);
    scheduler.advance(5s);
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Connected);
    EXPECT_EQ(trainer.bandConnected(), true);
    EXPECT_EQ(sim->ergTarget(), 200);
    // Another 10 s after the return, so that readings from before the drop have gone stale and
    // those checked below must have come over the new link.
    scheduler.advance(10s);
    const TrainerMetrics back = trainer.lastMetrics();
    ASSERT_TRUE(back.power && back.heartRate);
    EXPECT_NEAR(*back.power, 200, 3);
    EXPECT_EQ(*back.heartRate, sim->bpm());

    auto ending = test::track(trainer.disconnect());
    scheduler.advance(1s);
    ASSERT_TRUE(ending.done());
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(trainer.bandConnected(), false);
    // Checked at the peer: the shared link must really be closed, with neither role still holding
    // it open.
    EXPECT_EQ(sim->linkState(), BleLinkState::Disconnected);
    EXPECT_EQ(sim->controlPointWrites().last().toHex(), "0801") << "stopped before the link closed";
    auto disposed = test::track(scanner.dispose());
    scheduler.advance(1min);
}

} // namespace
