/*
 * Checks the simulated Bluetooth central and its peripherals on a fake clock: scanning, links,
 * delays, notifications and the renewal of discovered objects. Nothing happens by itself with
 * time: a test starts an operation, tracks its task and moves the scheduler on, so limits can be
 * checked to the millisecond. Signals are gathered in lists to count what was sent as well as to
 * read it. With no delay set, the operations here finish without the clock moving.
 */
#include "ble/simulated_ble_central.h"
#include "ble/simulated_heart_rate_band.h"

#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "trainer/ble/ble_uuids.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The members are declared in the order they depend on each other: the scheduler refers to the
// clock and the central to the scheduler. Reordering them would hand out references to objects not
// yet built and reverse the teardown.
class SimulatedBleCentralTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeScheduler scheduler{clock};
    SimulatedBleCentral central{scheduler};
};

TEST_F(SimulatedBleCentralTest, ScanReportsMatchingAdvertisersUntilStopped)
{
    auto* band = new SimulatedHeartRateBand(central, "02", "Strap");
    auto* other = new SimulatedPeripheral(central, "03", "Other");
    // Advertises a service other than heart rate, so the filtered scan below must leave this
    // peripheral out.
    other->setAdvertisedServices({BleUuids::fromText("180F")});
    QList<QList<BleScanResult>> batches;
    QList<bool> scanning;
    QObject::connect(&central, &BleCentral::scanResultsChanged, &central,
                     [&](const QList<BleScanResult>& r) { batches.append(r); });
    QObject::connect(&central, &BleCentral::scanningChanged, &central, [&](bool s) { scanning.append(s); });

    auto started = test::track(central.startScan({BleUuids::heartRateService()}));
    ASSERT_TRUE(started.done());
    scheduler.advance(SimulatedBleCentral::kAdvertisingInterval * 2);
    // One batch for each advertising interval that passed, and none from startScan itself.
    ASSERT_EQ(batches.size(), 2);
    ASSERT_EQ(batches.last().size(), 1);
    EXPECT_EQ(batches.last().first().device, band);
    EXPECT_EQ(batches.last().first().advertisedName, "Strap");

    auto stopped = test::track(central.stopScan());
    // Much longer than the two intervals above, so a timer left running after stopScan would show
    // up as further batches.
    scheduler.advance(5s);
    EXPECT_EQ(batches.size(), 2);
    // Comparing the whole list also rules out repeated signals: one true at the start, one false
    // at the stop.
    EXPECT_EQ(scanning, (QList<bool>{true, false}));
}

TEST_F(SimulatedBleCentralTest, AnAdapterTurnedOffEndsTheScanAndEveryLink)
{
    auto* band = new SimulatedHeartRateBand(central, "02", "Strap");
    auto linked = test::track(band->connectLink());
    auto scan = test::track(central.startScan({}));
    // The clock has not moved, so both must already be complete; otherwise the adapter would be
    // turned off with operations still pending, which is another case.
    ASSERT_TRUE(linked.done() && scan.done());
    QList<BleLinkState> links;
    // Connected after the link is up, so the list holds only what turning the adapter off causes.
    QObject::connect(band, &BleDevice::linkStateChanged, band, [&](BleLinkState s) { links.append(s); });

    central.setAdapterState(BleAdapterState::Off);
    EXPECT_FALSE(central.isScanning());
    // The state change reaches the device within setAdapterState, and exactly once.
    EXPECT_EQ(links, QList<BleLinkState>{BleLinkState::Disconnected});
    auto again = test::track(band->connectLink());
    // With the adapter off, a new attempt fails at once instead of waiting for the adapter to
    // return.
    EXPECT_TRUE(again.failed());
    auto scanAgain = test::track(central.startScan({}));
    EXPECT_TRUE(scanAgain.failed());
}

TEST_F(SimulatedBleCentralTest, OperationsWaitForTheirLatencyAndFailWhenTheLinkGoes)
{
    auto* band = new SimulatedHeartRateBand(central, "02", "Strap");
    // Three different delays, so an operation that used the wrong one would finish at the wrong
    // time: connecting takes 300 ms, discovery 200 ms, a characteristic operation 50 ms.
    band->setLatency({.connect = 300ms, .discovery = 200ms, .operation = 50ms});
    auto up = test::track(band->connectLink());
    // Stops one millisecond short of the 300 ms delay; the next single millisecond must complete
    // the connection.
    scheduler.advance(299ms);
    EXPECT_FALSE(up.done());
    scheduler.advance(1ms);
    ASSERT_TRUE(up.done());
    auto found = test::track(band->discoverServices());
    scheduler.advance(200ms);
    ASSERT_TRUE(found.done());
    ASSERT_EQ(found.value().size(), 1);
    EXPECT_EQ(found.value().first().uuid, BleUuids::heartRateService());

    auto subscribe = test::track(band->measurement()->enableNotifications());
    // The drop falls inside the 50 ms the subscription needs. The pending operation must end with
    // an exception, neither succeeding on a dead link nor staying open for good.
    band->dropLink();
    scheduler.advance(50ms);
    ASSERT_TRUE(subscribe.done());
    EXPECT_THROW(subscribe.value(), BleException);
}

// Out of reach for a while: the link drops at once, and only a connection that completes after the time is up
// links again.
TEST_F(SimulatedBleCentralTest, APeerOutOfReachRefusesConnectionsUntilItsTimeIsUp)
{
    auto* band = new SimulatedHeartRateBand(central, "02", "Strap");
    band->setLatency({.connect = 300ms});
    auto up = test::track(band->connectLink());
    scheduler.advance(300ms);
    ASSERT_TRUE(up.done());
    // Attached after the first connection, so the drop is the only change it has seen when it is
    // checked below.
    QList<BleLinkState> links;
    QObject::connect(band, &BleDevice::linkStateChanged, band, [&](BleLinkState s) { links.append(s); });

    band->dropLinkFor(5s);
    EXPECT_EQ(band->linkState(), BleLinkState::Disconnected);
    EXPECT_EQ(links, QList<BleLinkState>{BleLinkState::Disconnected});
    EXPECT_TRUE(band->isOutOfReach());

    struct Case {
        Millis startAt;
        bool links;
    };
    // Times from the drop; each attempt takes the connection's 300 ms.
    const Case cases[] = {{0ms, false}, {4600ms, false}, {4800ms, true}};
    Millis now{0};
    for (const Case& c : cases) {
        scheduler.advance(c.startAt - now);
        auto attempt = test::track(band->connectLink());
        scheduler.advance(300ms);
        now = c.startAt + 300ms;
        ASSERT_TRUE(attempt.done()) << c.startAt.count();
        // The outcome is read twice, from the task and then from the device's link state, so a
        // failed attempt that still left the device connected would be noticed.
        EXPECT_EQ(attempt.failed(), !c.links) << c.startAt.count();
        EXPECT_EQ(band->linkState() == BleLinkState::Connected, c.links) << c.startAt.count();
    }
    EXPECT_FALSE(band->isOutOfReach());
}

TEST_F(SimulatedBleCentralTest, TheBandSendsItsPulseOnceASecondInEitherForm)
{
    auto* band = new SimulatedHeartRateBand(central, "02", "Strap");
    QList<QByteArray> values;
    QObject::connect(band->measurement(), &BleCharacteristic::valueReceived, band,
                     [&](const QByteArray& v) { values.append(v); });
    auto up = test::track(band->connectLink());
    auto on = test::track(band->measurement()->enableNotifications());
    // Set before the clock moves, so the three values sent below carry this pulse.
    band->setBpm(140);
    scheduler.advance(3s);
    EXPECT_EQ(values.size(), 3);
    // The first byte holds the flags and the pulse follows: 140 is 0x8c and fits one byte, so the
    // flags stay 00.
    EXPECT_EQ(values.last().toHex(), "008c");
    // 300 is 0x012c and does not fit one byte. Flag bit 0 is set to announce a 16-bit value, which
    // follows with its low byte first: 2c, then 01.
    EXPECT_EQ(SimulatedHeartRateBand::measurementValue(300).toHex(), "012c01");
}

// The mode that behaves as Qt's BlueZ backend: each discovery hands out new objects, and the ones handed out before
// (or before the link ended) hear nothing more and fail every operation without reaching the peer, yet stay safe
// to hold.
TEST_F(SimulatedBleCentralTest, WhenDiscoveryRenewsObjectsTheOldOnesStopWorking)
{
    // Switched on before the first discovery, so that "first" is already a renewed object.
    central.setDiscoveryRenewsObjects(true);
    auto* band = new SimulatedHeartRateBand(central, "02", "Strap");
    // Runs one discovery and returns its single characteristic. In this mode the call has a side
    // effect: the objects of the discovery before it stop working.
    const auto discover = [&]() -> BleCharacteristic* {
        auto found = test::track(band->discoverServices());
        EXPECT_TRUE(found.done());
        const QList<BleService> services = found.value();
        EXPECT_EQ(services.size(), 1);
        EXPECT_EQ(services.first().characteristics.size(), 1);
        return services.first().characteristics.first();
    };
    QList<QByteArray> heardByFirst;
    QList<QByteArray> heardBySecond;
    auto up = test::track(band->connectLink());
    ASSERT_TRUE(up.done());
    BleCharacteristic* first = discover();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, band->measurement()) << "an object of this discovery, not the peripheral's own";
    EXPECT_EQ(first->uuid(), BleUuids::heartRateMeasurement());
    QObject::connect(first, &BleCharacteristic::valueReceived, band,
                     [&](const QByteArray& v) { heardByFirst.append(v); });
    auto on = test::track(first->enableNotifications());
    ASSERT_TRUE(on.done());
    // done() is also true for a task that failed; value() rethrows the error and so proves the
    // subscription succeeded.
    on.value();
    ASSERT_TRUE(band->sendMeasurement(QByteArray::fromHex("0050")));
    EXPECT_EQ(heardByFirst.size(), 1);

    BleCharacteristic* second = discover();
    ASSERT_NE(second, first);
    QObject::connect(second, &BleCharacteristic::valueReceived, band,
                     [&](const QByteArray& v) { heardBySecond.append(v); });
    // No enableNotifications was called on "second". The subscription made through "first" still
    // holds at the peer, and its values now arrive at the newest object.
    ASSERT_TRUE(band->sendMeasurement(QByteArray::fromHex("0051")))
        << "the peer's subscription outlives the old object";
    EXPECT_EQ(heardByFirst.size(), 1) << "the old object hears nothing more";
    EXPECT_EQ(heardBySecond.size(), 1);

    struct Case {
        const char* what;
        // Holds a function rather than a started task, so each operation begins inside the loop.
        // These coroutines reach "first" through their closure, which must therefore live until
        // the task ends, as the array does.
        std::function<QCoro::Task<>()> operation;
    };
    const Case cases[] = {
        {"read", [&]() -> QCoro::Task<> { co_await first->read(); }},
        {"write", [&]() -> QCoro::Task<> { co_await first->write("\x01"); }},
        {"subscribe", [&]() -> QCoro::Task<> { co_await first->enableNotifications(); }},
    };
    for (const Case& c : cases) {
        auto result = test::track(c.operation());
        // Finished without moving the clock: the refusal is made locally.
        ASSERT_TRUE(result.done()) << c.what;
        EXPECT_EQ(result.errorMessage(), "El servicio ya no es válido.") << c.what;
    }
    EXPECT_TRUE(band->measurement()->writes().isEmpty()) << "nothing written through an old object reaches the peer";

    // The link ends: every object handed out goes with it, and the next link's discovery brings live ones.
    band->dropLink();
    auto again = test::track(band->connectLink());
    ASSERT_TRUE(again.done());
    // "second" was still the newest object when the link dropped, and no discovery has run since
    // the reconnection. Its refusal therefore comes from the lost link alone.
    auto late = test::track(second->enableNotifications());
    ASSERT_TRUE(late.done());
    EXPECT_EQ(late.errorMessage(), "El servicio ya no es válido.");
    BleCharacteristic* third = discover();
    // The subscription is made again here, on the new link, unlike after the second discovery,
    // when the link had stayed up.
    auto resubscribed = test::track(third->enableNotifications());
    ASSERT_TRUE(resubscribed.done());
    resubscribed.value();
    QList<QByteArray> heardByThird;
    QObject::connect(third, &BleCharacteristic::valueReceived, band,
                     [&](const QByteArray& v) { heardByThird.append(v); });
    ASSERT_TRUE(band->sendMeasurement(QByteArray::fromHex("0052")));
    EXPECT_EQ(heardByThird.size(), 1);
    // Still the one value from before the drop: the new link does not bring the old object back to
    // life.
    EXPECT_EQ(heardBySecond.size(), 1);
}

} // namespace
