#include "ble/qt_ble_central.h"

#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "log_capture.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// What of the Qt central runs here: a machine without a Bluetooth adapter, as the build machines are.
TEST(QtBleCentralTest, WithoutAnAdapterItSaysSoAndAScanFailsAtOnce)
{
    FakeClock clock;
    FakeScheduler scheduler{clock};
    LogCapture log;
    QtBleCentral central(scheduler);
    if (central.isSupported())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    EXPECT_EQ(central.adapterState(), BleAdapterState::Unavailable);
    EXPECT_FALSE(central.isScanning());

    auto scan = test::track(central.startScan({}));
    ASSERT_TRUE(scan.done()) << "no waiting on an adapter that is not there";
    EXPECT_THROW(scan.value(), BleException);
    EXPECT_FALSE(scan.errorMessage().empty());
    EXPECT_FALSE(central.isScanning());

    auto stop = test::track(central.stopScan());
    EXPECT_TRUE(stop.done());
}

} // namespace
