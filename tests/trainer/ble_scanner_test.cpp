/*
 * Drives a BleScanner against a simulated Bluetooth central on a fake clock and checks which
 * device lists it publishes, when a search counts as running and how a search ends. A start, stop
 * or dispose is a coroutine that test::track runs, so the test can ask whether it has finished and
 * with what error. The tests move time with scheduler.advance, which puts advertising batches and
 * the adapter time-out at exact moments. Results reach the scanner from simulated peripherals that
 * advertise, or straight from the test through deliverResults. The lists that come out collect in
 * one fixture field, whose last entry and size carry the checks.
 */
#include "trainer/ble_scanner.h"

#include "ble/simulated_ble_central.h"
#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "trainer/ble/ble_uuids.h"
#include "trainer/device_state_error.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The members depend on each other in declaration order: the scheduler is built on the clock, the
// central on the scheduler and the scanner on both. Moving one up would hand its constructor an
// object that does not exist yet.
class BleScannerTest : public ::testing::Test {
protected:
    // Every emitted list is kept, empty ones included, so the size of published counts emissions
    // and not devices. The scanner is also the context object, which ends the connection together
    // with the scanner.
    BleScannerTest()
    {
        QObject::connect(&scanner, &BleScanner::devices, &scanner,
                         [this](const QList<DiscoveredDevice>& list) { published.append(list); });
    }

    // The services given here are what the simulated device advertises, and so decide whether the
    // scanner's request matches it. The caller gets a raw pointer for later changes and does not
    // delete it.
    SimulatedPeripheral* peripheral(const QString& id, const QString& name, int rssi, QList<QUuid> services)
    {
        auto* p = new SimulatedPeripheral(central, id, name);
        p->setRssi(rssi);
        p->setAdvertisedServices(std::move(services));
        return p;
    }

    // Needs the adapter on: the start has to finish without time moving, or the first check fails.
    // Asking for the value rethrows an error of the start, so a failed one cannot pass unnoticed.
    void startOk()
    {
        auto result = test::track(scanner.start());
        ASSERT_TRUE(result.done());
        result.value();
    }

    // Writes the last list as name@rssi, for example "Strap@-70", so that one comparison covers
    // order, names and signal. At least one list must have been published, since last() needs a
    // non-empty QList.
    QStringList names() const
    {
        QStringList out;
        for (const DiscoveredDevice& d : published.last())
            out << d.name + QLatin1Char('@') + QString::number(d.rssi);
        return out;
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    SimulatedBleCentral central{scheduler};
    BleScanner scanner{central, scheduler};
    QList<QList<DiscoveredDevice>> published;
};

TEST_F(BleScannerTest, ListsEachDeviceOnceStrongestFirst)
{
    // The weaker device is created first, so a list in order of creation would fail. Its later
    // rise from -80 to -55 shows that the order is worked out again for each batch.
    auto* far = peripheral("01", "Far trainer", -80, {BleUuids::fitnessMachineService()});
    peripheral("02", "Strap", -70, {BleUuids::heartRateService()});
    startOk();
    EXPECT_TRUE(central.isScanning());
    ASSERT_EQ(published.size(), 1);
    EXPECT_TRUE(published.first().isEmpty()) << "a start publishes an empty list first";

    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    EXPECT_EQ(names(), (QStringList{"Strap@-70", "Far trainer@-80"}));

    far->setRssi(-55);
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    EXPECT_EQ(names(), (QStringList{"Far trainer@-55", "Strap@-70"}));
}

TEST_F(BleScannerTest, ADeviceReportedTwiceInABatchIsListedOnceWithTheLatestReading)
{
    auto* p = peripheral("01", "Trainer", -80, {BleUuids::fitnessMachineService()});
    startOk();
    const BleScanResult weak{.device = p, .serviceUuids = {BleUuids::fitnessMachineService()}, .rssi = -80};
    const BleScanResult strong{.device = p, .serviceUuids = {BleUuids::fitnessMachineService()}, .rssi = -60};
    // Both readings travel in one batch, which advertising by a single peripheral would not give.
    // The later one, -60, replaces the -80 before it instead of adding a second entry.
    central.deliverResults({weak, strong});
    ASSERT_EQ(published.last().size(), 1);
    EXPECT_EQ(published.last().first().rssi, -60);
    EXPECT_EQ(published.last().first().id, QStringLiteral("01"));
    EXPECT_EQ(published.last().first().device, p);
}

TEST_F(BleScannerTest, NamesComeFromThePlatformThenTheAdvertisement)
{
    // The three devices cover the three steps of the name: a platform name wins over an advertised
    // one, an empty platform name falls back to the advertised one, and with neither the list
    // shows a fixed text. Their falling signals fix the order of the expected list.
    auto* stored = peripheral("01", "Stored name", -50, {});
    stored->setAdvertisedName("Advertised");
    auto* advertised = peripheral("02", "", -60, {});
    advertised->setAdvertisedName("Advertised only");
    auto* nameless = peripheral("03", "", -70, {});
    nameless->setAdvertisedName("");
    startOk();
    central.deliverResults({
        {.device = stored, .advertisedName = "Advertised", .rssi = -50},
        {.device = advertised, .advertisedName = "Advertised only", .rssi = -60},
        {.device = nameless, .rssi = -70},
    });
    EXPECT_EQ(names(), (QStringList{"Stored name@-50", "Advertised only@-60", "Sin nombre@-70"}));
}

// A service the scanner does not know adds nothing. Beside known ones it leaves the result as it
// is, and alone it counts like an empty list, which gives both kinds and not none.
TEST_F(BleScannerTest, KindsFollowTheAdvertisedServices)
{
    const QUuid ftms = BleUuids::fitnessMachineService();
    const QUuid hr = BleUuids::heartRateService();
    const QUuid other = BleUuids::fromText("180F");
    EXPECT_EQ(kindsOf({ftms}), BleDeviceKinds(BleDeviceKind::Trainer));
    EXPECT_EQ(kindsOf({hr}), BleDeviceKinds(BleDeviceKind::HeartRate));
    EXPECT_EQ(kindsOf({other, hr, ftms}), BleDeviceKind::Trainer | BleDeviceKind::HeartRate);
    EXPECT_EQ(kindsOf({}), BleDeviceKind::Trainer | BleDeviceKind::HeartRate) << "neither counts as both";
    EXPECT_EQ(kindsOf({other}), BleDeviceKind::Trainer | BleDeviceKind::HeartRate);
    EXPECT_EQ(kindsOf({BleUuids::fromText("00001826-0000-1000-8000-00805f9b34fb")}),
              BleDeviceKinds(BleDeviceKind::Trainer));
}

TEST_F(BleScannerTest, TheScanAsksOnlyForTrainersAndBands)
{
    peripheral("01", "Trainer", -60, {BleUuids::fitnessMachineService()});
    // At -40 this device would head the list if it got through, so its absence comes from the
    // requested services and not from a weak signal.
    peripheral("02", "Battery thing", -40, {BleUuids::fromText("180F")});
    startOk();
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    EXPECT_EQ(names(), QStringList{"Trainer@-60"});
}

TEST_F(BleScannerTest, ASecondStartEmptiesTheListAndReplacesTheSubscription)
{
    peripheral("01", "Trainer", -60, {BleUuids::fitnessMachineService()});
    startOk();
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    ASSERT_EQ(published.last().size(), 1);

    // Cleared so that the counts below belong to the second start alone.
    published.clear();
    startOk();
    ASSERT_EQ(published.size(), 1);
    EXPECT_TRUE(published.first().isEmpty());
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    // One empty list from the start plus one batch makes 2. If the first subscription were still
    // there, the same batch would be published twice and the count would be 3.
    EXPECT_EQ(published.size(), 2) << "one list per batch, not one per subscription";
    EXPECT_EQ(central.scanStarts(), 2);
}

TEST_F(BleScannerTest, ARestartKeepsListingWhenThePlatformReportsTheOldScanEndedInsideTheStart)
{
    // With this set, the central reports the end of the running scan while the next one is being
    // started. A scanner that took this for the end of the new scan would drop its subscription
    // and miss the batches that follow.
    central.setRestartReportsEnd(true);
    QList<bool> changes;
    QObject::connect(&scanner, &BleScanner::scanningChanged, &scanner,
                     [&changes](bool scanning) { changes.append(scanning); });
    auto* p = peripheral("01", "Trainer", -60, {BleUuids::fitnessMachineService()});
    startOk();
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    EXPECT_EQ(names(), QStringList{"Trainer@-60"});

    startOk();
    EXPECT_TRUE(central.isScanning());
    EXPECT_EQ(central.scanStarts(), 2);
    EXPECT_TRUE(scanner.isScanning());
    EXPECT_TRUE(published.last().isEmpty());

    p->setRssi(-50);
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    EXPECT_EQ(names(), QStringList{"Trainer@-50"}) << "the end of the old scan is not the end of the new one";
    // A second batch, delivered by hand, shows that the subscription outlives the first batch
    // after the restart.
    central.deliverResults({{.device = p, .rssi = -45}});
    EXPECT_EQ(names(), QStringList{"Trainer@-45"});
    EXPECT_TRUE(scanner.isScanning());
    EXPECT_EQ(changes, QList<bool>{true}) << "a restart is one search on the screen";

    central.setAdapterState(BleAdapterState::Off);
    EXPECT_FALSE(scanner.isScanning()) << "the new scan still ends its subscription when it ends";
    const qsizetype before = published.size();
    central.setAdapterState(BleAdapterState::On);
    // This scan is started on the central directly, so results flow again without the scanner
    // having asked for them. An unchanged count shows that it no longer listens.
    auto other = test::track(central.startScan({})); // someone else's scan
    ASSERT_TRUE(other.done());
    central.deliverResults({{.device = p, .rssi = -40}});
    EXPECT_EQ(published.size(), before);
}

TEST_F(BleScannerTest, WaitsUpToTenSecondsForTheAdapter)
{
    peripheral("01", "Trainer", -60, {BleUuids::fitnessMachineService()});
    central.setAdapterState(BleAdapterState::Off);
    auto late = test::track(scanner.start());
    // Nine seconds stay under the limit. The start then completes as soon as the adapter comes on,
    // without time moving on.
    scheduler.advance(9s);
    EXPECT_FALSE(late.done());
    central.setAdapterState(BleAdapterState::On);
    ASSERT_TRUE(late.done());
    late.value();
    EXPECT_TRUE(central.isScanning());

    auto stopping = test::track(scanner.stop());
    central.setAdapterState(BleAdapterState::Off);
    auto never = test::track(scanner.start());
    // The second wait counts from zero again: 9999 ms leave it open and one more millisecond
    // reaches the ten seconds exactly.
    scheduler.advance(9999ms);
    EXPECT_FALSE(never.done());
    scheduler.advance(1ms);
    ASSERT_TRUE(never.done());
    EXPECT_THROW(never.value(), DeviceStateError);
    EXPECT_EQ(QString::fromStdString(never.errorMessage()), QStringLiteral("El Bluetooth está apagado."));
}

TEST_F(BleScannerTest, ADisposeDuringTheWaitForTheAdapterEndsTheStartWithoutAScan)
{
    peripheral("01", "Trainer", -60, {BleUuids::fitnessMachineService()});
    central.setAdapterState(BleAdapterState::Off);
    auto waiting = test::track(scanner.start());
    scheduler.advance(3s);
    ASSERT_FALSE(waiting.done());

    // The dispose itself completes the waiting start. Turning the adapter on afterwards must find
    // nobody who still waits for it.
    auto disposed = test::track(scanner.dispose());
    ASSERT_TRUE(disposed.done());
    disposed.value();
    central.setAdapterState(BleAdapterState::On);

    EXPECT_FALSE(central.isScanning()) << "the pairing page is gone: nobody would stop this scan";
    EXPECT_EQ(central.scanStarts(), 0);
    ASSERT_TRUE(waiting.done());
    EXPECT_NO_THROW(waiting.value()) << "an ended start is not a fault to show";
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval);
    // Not even the empty list came out: a start publishes it only once the adapter is ready, and
    // this one never got so far.
    EXPECT_TRUE(published.isEmpty());

    auto afterwards = test::track(scanner.start());
    ASSERT_TRUE(afterwards.done());
    afterwards.value();
    EXPECT_FALSE(central.isScanning()) << "a disposed scanner starts nothing";
    EXPECT_EQ(scheduler.pendingCount(), 0) << "neither the wait's time-out nor advertising is left behind";
}

TEST_F(BleScannerTest, AStopDuringTheWaitForTheAdapterEndsTheStartWithoutAScan)
{
    central.setAdapterState(BleAdapterState::Off);
    auto waiting = test::track(scanner.start());
    auto stopped = test::track(scanner.stop());
    ASSERT_TRUE(stopped.done());
    // The waiting start is finished by the stop, before the adapter comes back, and without an
    // error.
    ASSERT_TRUE(waiting.done());
    EXPECT_NO_THROW(waiting.value());
    central.setAdapterState(BleAdapterState::On);
    EXPECT_FALSE(central.isScanning());

    startOk();
    EXPECT_TRUE(central.isScanning()) << "a stopped scanner, unlike a disposed one, can start again";
    EXPECT_EQ(central.scanStarts(), 1);
}

TEST_F(BleScannerTest, ASecondStartWhileOneWaitsForTheAdapterIsIgnored)
{
    central.setAdapterState(BleAdapterState::Off);
    auto first = test::track(scanner.start());
    auto second = test::track(scanner.start());
    ASSERT_TRUE(second.done()) << "the second start does not wait too";
    EXPECT_NO_THROW(second.value());
    EXPECT_FALSE(first.done());

    central.setAdapterState(BleAdapterState::On);
    ASSERT_TRUE(first.done());
    first.value();
    EXPECT_EQ(central.scanStarts(), 1);
    EXPECT_EQ(published.size(), 1) << "one empty list, from the first start only";

    auto stopping = test::track(scanner.stop());
    // The running scan is stopped first, so that the next start has to wait for the adapter again.
    central.setAdapterState(BleAdapterState::Off);
    auto timedOut = test::track(scanner.start());
    auto ignored = test::track(scanner.start());
    ASSERT_TRUE(ignored.done());
    EXPECT_NO_THROW(ignored.value());
    scheduler.advance(BleScanner::kAdapterWait);
    ASSERT_TRUE(timedOut.done());
    EXPECT_THROW(timedOut.value(), DeviceStateError) << "only the waiting start reports the adapter off";

    central.setAdapterState(BleAdapterState::On);
    startOk();
    // The first start and this last one make 2. The start that timed out and the one ignored
    // beside it never reached the central.
    EXPECT_EQ(central.scanStarts(), 2) << "once the wait is over a start is heard again";
}

TEST_F(BleScannerTest, TheScanningFlagIsSetFromTheMomentAStartBegins)
{
    QList<bool> changes;
    QObject::connect(&scanner, &BleScanner::scanningChanged, &scanner,
                     [&changes](bool scanning) { changes.append(scanning); });
    EXPECT_FALSE(scanner.isScanning());

    central.setAdapterState(BleAdapterState::Off);
    auto waiting = test::track(scanner.start());
    EXPECT_TRUE(scanner.isScanning()) << "the screen shows the search while the adapter is awaited";
    EXPECT_EQ(changes, QList<bool>{true});
    central.setAdapterState(BleAdapterState::On);
    ASSERT_TRUE(waiting.done());
    EXPECT_TRUE(scanner.isScanning());
    EXPECT_EQ(changes, QList<bool>{true}) << "the wait and the scan are one search";

    // Nobody calls stop here; the adapter going off ends the scan.
    central.setAdapterState(BleAdapterState::Off);
    EXPECT_FALSE(scanner.isScanning()) << "a scan that ends on its own clears the flag";
    EXPECT_EQ(changes, (QList<bool>{true, false}));

    auto timedOut = test::track(scanner.start());
    EXPECT_TRUE(scanner.isScanning());
    scheduler.advance(BleScanner::kAdapterWait);
    ASSERT_TRUE(timedOut.failed());
    EXPECT_FALSE(scanner.isScanning()) << "a start that fails leaves no search shown";

    central.setAdapterState(BleAdapterState::On);
    startOk();
    EXPECT_TRUE(scanner.isScanning());
    auto stopped = test::track(scanner.stop());
    ASSERT_TRUE(stopped.done());
    EXPECT_FALSE(scanner.isScanning());

    central.setAdapterState(BleAdapterState::Off);
    auto disposedWhileWaiting = test::track(scanner.start());
    auto disposed = test::track(scanner.dispose());
    ASSERT_TRUE(disposed.done());
    EXPECT_TRUE(disposedWhileWaiting.done());
    EXPECT_FALSE(scanner.isScanning());
    // Four searches, each one true and one false: a wait that turned into a scan, a wait that
    // timed out, a scan that was stopped and a wait cut short by dispose.
    EXPECT_EQ(changes, (QList<bool>{true, false, true, false, true, false, true, false}));
}

TEST_F(BleScannerTest, AComputerWithoutBluetoothLeIsNotShownAsScanning)
{
    central.setSupported(false);
    auto result = test::track(scanner.start());
    ASSERT_TRUE(result.failed());
    EXPECT_FALSE(scanner.isScanning());
}

TEST_F(BleScannerTest, AScanThatEndsOnItsOwnTakesItsSubscriptionWithIt)
{
    auto* p = peripheral("01", "Trainer", -60, {BleUuids::fitnessMachineService()});
    startOk();
    // Switching off ends the scan, and switching on again does not bring it back. Results of a
    // foreign scan therefore must not reach the scanner's list.
    central.setAdapterState(BleAdapterState::Off);
    central.setAdapterState(BleAdapterState::On);
    auto other = test::track(central.startScan({})); // someone else's scan
    ASSERT_TRUE(other.done());
    const qsizetype before = published.size();
    central.deliverResults({{.device = p, .rssi = -50}});
    EXPECT_EQ(published.size(), before);
}

TEST_F(BleScannerTest, AComputerWithoutBluetoothLeIsToldSo)
{
    central.setSupported(false);
    auto result = test::track(scanner.start());
    ASSERT_TRUE(result.done());
    EXPECT_THROW(result.value(), DeviceStateError);
    EXPECT_EQ(QString::fromStdString(result.errorMessage()), QStringLiteral("Este dispositivo no tiene Bluetooth LE."));
}

TEST_F(BleScannerTest, StopAndDisposeEndThePublishing)
{
    auto* p = peripheral("01", "Trainer", -60, {BleUuids::fitnessMachineService()});
    startOk();
    auto stopped = test::track(scanner.stop());
    ASSERT_TRUE(stopped.done());
    EXPECT_FALSE(central.isScanning());
    const qsizetype before = published.size();
    scheduler.advance(2s);
    EXPECT_EQ(published.size(), before);

    startOk();
    auto disposed = test::track(scanner.dispose());
    ASSERT_TRUE(disposed.done());
    EXPECT_FALSE(central.isScanning());
    central.deliverResults({{.device = p, .rssi = -50}});
    // The result delivered after the dispose adds nothing, so the count grows by one and not by
    // two.
    EXPECT_EQ(published.size(), before + 1) << "only the empty list of the second start";
}

} // namespace
