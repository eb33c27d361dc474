/*
 * Drives a HeartRateMonitor against a simulated band, with a fake scheduler in place of real time,
 * so delays and retries run only when a test advances the clock. A test builds the pair with
 * make(), starts a connection, scripts faults or lost links on the band, then compares the
 * monitor's state with the band's own link state and count of connection attempts. Parsed pulses
 * travel from the band through the monitor's signal into a list the fixture keeps. make() has to
 * come first, because the band and monitor pointers are null until then.
 */
#include "trainer/heart_rate_monitor.h"

#include "ble/simulated_heart_rate_band.h"
#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "trainer/device_state_error.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QString kName = QStringLiteral("Polar H10");

class HeartRateMonitorTest : public ::testing::Test {
protected:
    // The monitor goes first, while the central and scheduler it works with still exist. The extra
    // minute then runs whatever was left scheduled.
    void TearDown() override
    {
        monitor.reset();
        scheduler.advance(1min);
    }

    // Can run more than once in a test: each call replaces the monitor and points band at a new
    // device. The monitor is also the connection's context, so the lambda is dropped with it.
    void make(SimulatedBandOptions options = {})
    {
        band = new SimulatedHeartRateBand(central, QStringLiteral("BB:00:00:00:00:01"), kName, options);
        monitor = std::make_unique<HeartRateMonitor>(band, kName, scheduler);
        QObject::connect(monitor.get(), &HeartRateMonitor::heartRate, monitor.get(),
                         [this](int bpm) { readings.append(bpm); });
    }

    // Runs only what is already due and moves no time, so the result is finished on return only if
    // the band has no latency. Tests that set a latency track the call themselves.
    test::TaskResult<void> connect()
    {
        auto result = test::track(monitor->connect());
        scheduler.runDue();
        return result;
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    SimulatedBleCentral central{scheduler};
    SimulatedHeartRateBand* band = nullptr;
    std::unique_ptr<HeartRateMonitor> monitor;
    QList<int> readings;
};

TEST_F(HeartRateMonitorTest, PublishesEveryMeasurementThatParses)
{
    make();
    ASSERT_NO_THROW(connect().value());
    EXPECT_EQ(monitor->connectionState(), TrainerConnectionState::Connected);
    // Pausing keeps the band's periodic measurements out of the list, so the exact comparison sees
    // only the values sent by hand. 01 48 01 reads as 0x0148, which is 328; the last three values
    // are incomplete and must publish nothing.
    band->setPaused(true);
    for (const char* value : {"0048", "014801", "0148", "00", ""})
        band->sendMeasurement(QByteArray::fromHex(value));
    EXPECT_EQ(readings, (QList<int>{72, 328}));

    band->setPaused(false);
    band->setBpm(131);
    scheduler.advance(SimulatedHeartRateBand::kMeasurementInterval);
    EXPECT_EQ(readings.last(), 131);
}

TEST_F(HeartRateMonitorTest, ABandWithoutTheMeasurementNamesItself)
{
    make({.measurement = false});
    const auto result = connect();
    ASSERT_TRUE(result.done());
    EXPECT_THROW(result.value(), DeviceStateError);
    EXPECT_EQ(QString::fromStdString(result.errorMessage()), kName + " no expone medición de pulso (0x2A37).");
    EXPECT_EQ(band->linkState(), BleLinkState::Disconnected);
}

// The first heart rate service lacks the measurement, so a search that stopped there would fail as
// in the previous test.
TEST_F(HeartRateMonitorTest, TheMeasurementOfASecondHeartRateServiceIsFound)
{
    make({.emptyServiceFirst = true});
    ASSERT_NO_THROW(connect().value());
}

TEST_F(HeartRateMonitorTest, ConnectWhileConnectedOrConnectingDoesNothing)
{
    make();
    band->setLatency({.connect = 500ms});
    auto first = test::track(monitor->connect());
    EXPECT_EQ(monitor->connectionState(), TrainerConnectionState::Connecting);
    auto second = test::track(monitor->connect());
    // The second call finishes at once, while the first is still connecting. Its completion
    // therefore doesn't mean the link is up.
    EXPECT_TRUE(second.done());
    scheduler.advance(500ms);
    ASSERT_TRUE(first.done());
    EXPECT_EQ(band->connectAttempts(), 1);
    auto third = test::track(monitor->connect());
    EXPECT_TRUE(third.done());
    EXPECT_EQ(band->connectAttempts(), 1);
}

// A failed discovery or subscription happens with the link already up, so the monitor has to take
// it down again before reporting the failure.
TEST_F(HeartRateMonitorTest, AFailureAtAnyStepLeavesTheBandDisconnectedAndReadyToTryAgain)
{
    const struct {
        const char* name;
        std::function<void(SimulatedHeartRateBand&)> breakIt;
        std::function<void(SimulatedHeartRateBand&)> mendIt;
    } cases[] = {
        {"link", [](auto& b) { b.failConnects(1); }, [](auto&) {}},
        {"discovery", [](auto& b) { b.failDiscovery(QStringLiteral("sin servicios")); },
         [](auto& b) { b.failDiscovery({}); }},
        {"subscription", [](auto& b) { b.measurement()->failSubscribe(QStringLiteral("rechazada")); },
         [](auto& b) { b.measurement()->failSubscribe({}); }},
    };
    for (const auto& c : cases) {
        make();
        c.breakIt(*band);
        const auto failed = connect();
        ASSERT_TRUE(failed.failed()) << c.name;
        EXPECT_EQ(monitor->connectionState(), TrainerConnectionState::Disconnected) << c.name;
        EXPECT_EQ(band->linkState(), BleLinkState::Disconnected) << c.name;

        // Started by the rider: nothing retries behind their back.
        const int attempts = band->connectAttempts();
        // A minute is far longer than the longest retry gap of 10 s, so a scheduled retry would
        // show up here.
        scheduler.advance(1min);
        EXPECT_EQ(band->connectAttempts(), attempts) << c.name;

        c.mendIt(*band);
        EXPECT_NO_THROW(connect().value()) << c.name;
        EXPECT_EQ(monitor->connectionState(), TrainerConnectionState::Connected) << c.name;
        monitor.reset();
    }
}

TEST_F(HeartRateMonitorTest, ALostLinkIsRestoredWithTheSameBackOffAsTheTrainer)
{
    make();
    ASSERT_NO_THROW(connect().value());
    QList<TrainerConnectionState> states;
    QObject::connect(monitor.get(), &HeartRateMonitor::connectionStateChanged, monitor.get(),
                     [&](TrainerConnectionState s) { states.append(s); });
    // More failures than the loop can use up, so each attempt in it fails.
    band->failConnects(1000);
    band->dropLink();
    EXPECT_EQ(monitor->connectionState(), TrainerConnectionState::Disconnected);

    int attempts = band->connectAttempts();
    // The gap doubles from 1 s and stays at 10 s. Each is measured from the previous failure, so
    // the third attempt comes 4 s after the second and 7 s after the drop. Stopping 1 ms short
    // proves the attempt isn't early.
    for (int gap : {1, 2, 4, 8, 10, 10}) {
        scheduler.advance(std::chrono::seconds(gap) - 1ms);
        EXPECT_EQ(band->connectAttempts(), attempts) << gap;
        scheduler.advance(1ms);
        EXPECT_EQ(band->connectAttempts(), ++attempts) << gap;
        EXPECT_EQ(monitor->connectionState(), TrainerConnectionState::Disconnected) << gap;
    }
    band->failConnects(0);
    scheduler.advance(10s);
    EXPECT_EQ(monitor->connectionState(), TrainerConnectionState::Connected);
    EXPECT_EQ(states.first(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(states.last(), TrainerConnectionState::Connected);

    // Read again because the successful attempt raised the count. Without a reset of the back-off,
    // the next attempt would take 10 s instead of 1 s.
    attempts = band->connectAttempts();
    band->dropLink();
    scheduler.advance(1s);
    EXPECT_EQ(band->connectAttempts(), attempts + 1) << "the back-off starts over after a success";
}

TEST_F(HeartRateMonitorTest, ADisconnectWhileTheLinkIsBeingMadeIsNotUndoneWhenTheLinkComesUp)
{
    make();
    band->setLatency({.connect = 500ms});
    auto connecting = test::track(monitor->connect());
    scheduler.advance(100ms);
    auto closing = test::track(monitor->disconnect());
    // Goes past the 500 ms at which the link would have come up, so a late success would be seen
    // undoing the disconnect.
    scheduler.advance(1s);
    ASSERT_TRUE(closing.done());
    ASSERT_TRUE(connecting.done());
    EXPECT_EQ(connecting.errorMessage(), "Conexión abandonada.");
    EXPECT_EQ(monitor->connectionState(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(band->linkState(), BleLinkState::Disconnected);
    scheduler.advance(1min);
    EXPECT_EQ(band->connectAttempts(), 1);
}

TEST_F(HeartRateMonitorTest, DisconnectEndsRetriesAndDestroyingTheBandEndsEverything)
{
    make();
    ASSERT_NO_THROW(connect().value());
    auto closing = test::track(monitor->disconnect());
    ASSERT_TRUE(closing.done());
    EXPECT_EQ(band->linkState(), BleLinkState::Disconnected);
    scheduler.advance(1min);
    EXPECT_EQ(band->connectAttempts(), 1);

    ASSERT_NO_THROW(connect().value());
    int signals = 0;
    QObject::connect(monitor.get(), &HeartRateMonitor::connectionStateChanged, &central, [&] { ++signals; });
    QObject::connect(monitor.get(), &HeartRateMonitor::heartRate, &central, [&] { ++signals; });
    // Only the monitor is destroyed; the simulated band lives on and can still drop its link. The
    // counters are connected beforehand, so a signal sent during destruction counts too.
    monitor.reset();
    scheduler.advance(5s);
    band->dropLink();
    scheduler.advance(1min);
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(band->connectAttempts(), 2) << "no reconnection once the band is gone";
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

} // namespace
