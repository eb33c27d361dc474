/*
 * Checks that the users of one device share a single connection and a single discovery through
 * SharedDeviceLink. The simulated device takes 300 ms to connect and 200 ms to discover, which
 * leaves room for a second caller to join work in progress. Tests start calls, advance the fake
 * clock by those amounts and compare what each caller received, including when the work fails or
 * the device is deleted midway. Services can be asked for only after linkUp() has run.
 */
#include "trainer/shared_device_link.h"

#include "ble/simulated_ble_central.h"
#include "coro_helpers.h"
#include "fake_scheduler.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QUuid kService = QUuid::fromString(QStringLiteral("{0000feed-0000-1000-8000-00805f9b34fb}"));
const QUuid kValue = QUuid::fromString(QStringLiteral("{0000beef-0000-1000-8000-00805f9b34fb}"));

// Over a central whose every discovery spoils the objects of the one before, as Qt's does.
class SharedDeviceLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With this on, a needless second discovery does visible harm: it spoils the
        // characteristics already handed out.
        central.setDiscoveryRenewsObjects(true);
        peripheral = new SimulatedPeripheral(central, QStringLiteral("CC:00:00:00:00:02"), QStringLiteral("Combo"));
        peripheral->addCharacteristic(peripheral->addService(kService), kValue, SimulatedProperty::Notify);
        peripheral->setLatency({.connect = 300ms, .discovery = 200ms});
        shared = SharedDeviceLink::of(peripheral);
    }

    // Lets leftover scheduled work run while the central and scheduler are still alive.
    void TearDown() override { scheduler.advance(1min); }

    // Advances exactly the connect latency. value() rethrows a failed connection, so the calling
    // test fails with its reason.
    void linkUp()
    {
        auto up = test::track(shared->connectLink());
        scheduler.advance(300ms);
        ASSERT_TRUE(up.done());
        up.value();
    }

    // Gives null when there is no service or no characteristic, so tests can compare object
    // identity without checking each list first.
    static BleCharacteristic* firstOf(const QList<BleService>& services)
    {
        return services.isEmpty() || services.first().characteristics.isEmpty()
                 ? nullptr
                 : services.first().characteristics.first();
    }

    // Order matters: the scheduler takes the clock and the central takes the scheduler, so each is
    // built after what it uses and destroyed before it.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    SimulatedBleCentral central{scheduler};
    // Plain pointers that the fixture never deletes. Two tests delete the peripheral themselves
    // and use neither pointer afterwards.
    SimulatedPeripheral* peripheral = nullptr;
    SharedDeviceLink* shared = nullptr;
};

TEST_F(SharedDeviceLinkTest, EveryUserOfADeviceFindsTheSameOne)
{
    EXPECT_EQ(SharedDeviceLink::of(peripheral), shared);
    auto* other = new SimulatedPeripheral(central, QStringLiteral("CC:00:00:00:00:03"), QStringLiteral("Other"));
    EXPECT_NE(SharedDeviceLink::of(other), shared);
}

TEST_F(SharedDeviceLinkTest, OneDiscoveryPerLinkWhoeverAsksAndWhenever)
{
    linkUp();
    auto first = test::track(shared->services());
    scheduler.advance(100ms);
    auto joined = test::track(shared->services());
    // This is 200 ms after the first call but only 100 ms after the second. A discovery of its own
    // would leave the second caller still waiting here.
    scheduler.advance(100ms);
    ASSERT_TRUE(first.done() && joined.done());
    BleCharacteristic* handedOut = firstOf(first.value());
    ASSERT_NE(handedOut, nullptr);
    EXPECT_EQ(firstOf(joined.value()), handedOut);
    auto later = test::track(shared->services());
    // No time has passed since the call, so the answer can only come from the services already
    // found.
    ASSERT_TRUE(later.done()) << "no second discovery on the link";
    EXPECT_EQ(firstOf(later.value()), handedOut);
    // Using the characteristic shows that the later request didn't spoil it, which a matching
    // pointer alone wouldn't prove.
    auto on = test::track(handedOut->enableNotifications());
    ASSERT_TRUE(on.done());
    on.value();

    // A new link is discovered again, with new objects.
    peripheral->dropLink();
    linkUp();
    auto again = test::track(shared->services());
    scheduler.advance(200ms);
    ASSERT_TRUE(again.done());
    EXPECT_NE(firstOf(again.value()), nullptr);
    // Compares addresses only; the old object must not be used once the new discovery has run.
    EXPECT_NE(firstOf(again.value()), handedOut);
}

TEST_F(SharedDeviceLinkTest, AConnectionOrDiscoveryThatFailsFailsEveryoneWaitingOnIt)
{
    peripheral->failConnects(1, QStringLiteral("sin respuesta"));
    auto connecting = test::track(shared->connectLink());
    auto joinedConnect = test::track(shared->connectLink());
    scheduler.advance(300ms);
    ASSERT_TRUE(connecting.done() && joinedConnect.done());
    EXPECT_EQ(connecting.errorMessage(), "sin respuesta");
    EXPECT_EQ(joinedConnect.errorMessage(), "sin respuesta");
    // Both callers failed on the same single attempt, which also used up the fault, so the
    // linkUp() below succeeds.
    EXPECT_EQ(peripheral->connectAttempts(), 1);

    linkUp();
    peripheral->failDiscovery(QStringLiteral("tabla ilegible"));
    auto discovering = test::track(shared->services());
    auto joined = test::track(shared->services());
    scheduler.advance(200ms);
    ASSERT_TRUE(discovering.done() && joined.done());
    EXPECT_EQ(discovering.errorMessage(), "tabla ilegible");
    EXPECT_EQ(joined.errorMessage(), "tabla ilegible");
    // A discovery fault stays until cleared. The retry then runs on the same link, without
    // connecting again.
    peripheral->failDiscovery({});
    auto retried = test::track(shared->services());
    scheduler.advance(200ms);
    ASSERT_TRUE(retried.done());
    EXPECT_NE(firstOf(retried.value()), nullptr) << "a failure is not kept";
}

TEST_F(SharedDeviceLinkTest, CallersWaitingOnAConnectionFailWhenTheDeviceGoes)
{
    auto connecting = test::track(shared->connectLink());
    auto joined = test::track(shared->connectLink());
    scheduler.advance(50ms);
    // Deleted 50 ms into the 300 ms connection, with both callers suspended. Each must still
    // finish with an error instead of waiting forever.
    delete peripheral;
    scheduler.advance(1s);
    ASSERT_TRUE(connecting.done() && joined.done());
    EXPECT_TRUE(connecting.failed());
    EXPECT_EQ(joined.errorMessage(), "El dispositivo ya no está disponible.");
}

TEST_F(SharedDeviceLinkTest, CallersWaitingOnADiscoveryFailWhenTheDeviceGoes)
{
    linkUp();
    auto discovering = test::track(shared->services());
    auto joined = test::track(shared->services());
    scheduler.advance(50ms);
    // The same for a discovery, 50 ms into its 200 ms.
    delete peripheral;
    scheduler.advance(1s);
    ASSERT_TRUE(discovering.done() && joined.done());
    EXPECT_TRUE(discovering.failed());
    EXPECT_EQ(joined.errorMessage(), "El dispositivo ya no está disponible.");
}

// Holders are told apart by address, so plain QObjects will do. release() answers whether nobody
// holds the link any more, which is why a repeated release by the last holder is still true. No
// link is brought up here; only that answer is checked.
TEST_F(SharedDeviceLinkTest, TheLastUserToLetGoClosesTheLink)
{
    QObject first;
    QObject second;
    shared->hold(&first);
    shared->hold(&first);
    shared->hold(&second);
    EXPECT_FALSE(shared->release(&first)) << "held twice counts once; the second still needs it";
    EXPECT_TRUE(shared->release(&second));
    EXPECT_TRUE(shared->release(&second)) << "letting go again changes nothing";
}

} // namespace
