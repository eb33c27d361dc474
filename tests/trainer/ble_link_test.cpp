#include "trainer/ble_link.h"

#include "ble/simulated_ble_central.h"
#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "log_capture.h"
#include "trainer/device_state_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QString kName = QStringLiteral("Sensor");
const QUuid kService = QUuid::fromString(QStringLiteral("{0000feed-0000-1000-8000-00805f9b34fb}"));
const QUuid kValue = QUuid::fromString(QStringLiteral("{0000beef-0000-1000-8000-00805f9b34fb}"));

// The device-specific side of the link in these tests: what its set-up saw, and the values it was handed.
class Probe : public QObject {
public:
    explicit Probe(Scheduler& scheduler) : m_scheduler(scheduler) { }

    void onValue(const QByteArray& value) { values.append(value); }

    int setUps = 0;
    qsizetype servicesSeen = 0;
    std::optional<QString> refuseWith;
    // How long the set-up works after subscribing, so that a test can act in between.
    Millis holdFor{0};
    QList<QByteArray> values;

    Scheduler& scheduler() const { return m_scheduler; }

private:
    Scheduler& m_scheduler;
};

QCoro::Task<> setUpProbe(BleLink::Attempt attempt, Probe* probe)
{
    ++probe->setUps;
    const QList<BleService>& services = attempt.link()->services();
    probe->servicesSeen = services.size();
    if (probe->refuseWith)
        throw DeviceStateError(*probe->refuseWith);
    co_await attempt.link()->subscribe(attempt, services.at(0).characteristics.at(0), probe, &Probe::onValue);
    if (probe->holdFor > Millis{0}) {
        co_await probe->scheduler().sleep(probe->holdFor);
        if (!attempt.isCurrent())
            throw BleLink::abandoned();
    }
}

class BleLinkTest : public ::testing::Test {
public: // the table of failures below scripts the rig through a reference
    void SetUp() override
    {
        peripheral = new SimulatedPeripheral(central, QStringLiteral("CC:00:00:00:00:01"), kName);
        sensor = peripheral->addCharacteristic(peripheral->addService(kService), kValue, SimulatedProperty::Notify);
        makeLink();
    }

    void TearDown() override
    {
        link.reset();
        scheduler.advance(1min);
    }

    void makeLink()
    {
        link = std::make_unique<BleLink>(peripheral, BleLink::Options{.name = kName, .logPrefix = "Sensor: "},
                                         scheduler);
        link->setSetUp([this](BleLink::Attempt attempt) { return setUpProbe(std::move(attempt), &probe); });
        QObject::connect(link.get(), &BleLink::stateChanged, link.get(),
                         [this](TrainerConnectionState state) { states.append(state); });
    }

    test::TaskResult<void> open(ConnectOrigin origin = ConnectOrigin::User)
    {
        auto result = test::track(link->open(origin));
        scheduler.runDue();
        return result;
    }

    void openOk()
    {
        const auto result = open();
        ASSERT_TRUE(result.done());
        result.value();
        ASSERT_EQ(link->state(), TrainerConnectionState::Connected);
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    LogCapture log;
    SimulatedBleCentral central{scheduler};
    SimulatedPeripheral* peripheral = nullptr;
    SimulatedCharacteristic* sensor = nullptr;
    Probe probe{scheduler};
    std::unique_ptr<BleLink> link;
    QList<TrainerConnectionState> states;
};

TEST_F(BleLinkTest, ConnectsDiscoversAndHandsTheServicesToTheSetUp)
{
    openOk();
    EXPECT_EQ(states, (QList{TrainerConnectionState::Connecting, TrainerConnectionState::Connected}));
    EXPECT_EQ(probe.setUps, 1);
    EXPECT_EQ(probe.servicesSeen, 1);
    ASSERT_EQ(link->services().size(), 1);
    EXPECT_EQ(link->services().at(0).uuid, kService);
    EXPECT_EQ(peripheral->linkState(), BleLinkState::Connected);
    ASSERT_TRUE(sensor->notify("\x01"));
    EXPECT_EQ(probe.values, QList<QByteArray>{"\x01"});

    // Already up: nothing is done twice.
    openOk();
    EXPECT_EQ(probe.setUps, 1);
    EXPECT_EQ(peripheral->connectAttempts(), 1);
}

TEST_F(BleLinkTest, ALostLinkIsRetriedAfterOneTwoFourEightThenEveryTenSecondsAndStartsOverAfterASuccess)
{
    openOk();
    peripheral->failConnects(1000);
    peripheral->dropLink();
    EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected);

    int attempts = peripheral->connectAttempts();
    for (int gap : {1, 2, 4, 8, 10, 10}) {
        scheduler.advance(std::chrono::seconds(gap) - 1ms);
        EXPECT_EQ(peripheral->connectAttempts(), attempts) << "too early for the attempt after " << gap << " s";
        scheduler.advance(1ms);
        EXPECT_EQ(peripheral->connectAttempts(), ++attempts) << "the attempt after " << gap << " s";
        EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected) << gap;
    }
    EXPECT_TRUE(log.contains("Sensor: reconnection failed: El dispositivo no responde."));

    peripheral->failConnects(0);
    scheduler.advance(10s);
    EXPECT_EQ(link->state(), TrainerConnectionState::Connected);
    EXPECT_EQ(states.last(), TrainerConnectionState::Connected);

    attempts = peripheral->connectAttempts();
    peripheral->dropLink();
    scheduler.advance(1s);
    EXPECT_EQ(peripheral->connectAttempts(), attempts + 1) << "back to 1 s after a success";
    EXPECT_EQ(link->state(), TrainerConnectionState::Connected);
}

TEST_F(BleLinkTest, AFailedFirstConnectionRollsBackAndLeavesNoRetry)
{
    const struct {
        const char* name;
        std::function<void(BleLinkTest&)> breakIt;
        std::function<void(BleLinkTest&)> mendIt;
        std::string message;
        bool deviceStateError;
    } cases[] = {
        {"link", [](auto& t) { t.peripheral->failConnects(1, QStringLiteral("tiempo agotado")); }, [](auto&) {},
         "tiempo agotado", false},
        {"discovery", [](auto& t) { t.peripheral->failDiscovery(QStringLiteral("sin servicios")); },
         [](auto& t) { t.peripheral->failDiscovery({}); }, "sin servicios", false},
        {"set-up", [](auto& t) { t.probe.refuseWith = kName + " no expone lo que hace falta."; },
         [](auto& t) { t.probe.refuseWith.reset(); }, "Sensor no expone lo que hace falta.", true},
        {"subscription", [](auto& t) { t.sensor->failSubscribe(QStringLiteral("rechazada")); },
         [](auto& t) { t.sensor->failSubscribe({}); }, "rechazada", false},
    };
    for (const auto& c : cases) {
        makeLink();
        c.breakIt(*this);
        const auto failed = open();
        ASSERT_TRUE(failed.failed()) << c.name;
        EXPECT_EQ(failed.errorMessage(), c.message) << c.name;
        if (c.deviceStateError) {
            EXPECT_THROW(failed.value(), DeviceStateError) << c.name;
        }
        EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected) << c.name;
        EXPECT_EQ(peripheral->linkState(), BleLinkState::Disconnected) << c.name;
        EXPECT_TRUE(link->services().isEmpty()) << c.name;

        // Started by the rider: nothing retries behind their back.
        const int attempts = peripheral->connectAttempts();
        EXPECT_EQ(scheduler.pendingCount(), 0) << c.name;
        scheduler.advance(1min);
        EXPECT_EQ(peripheral->connectAttempts(), attempts) << c.name;

        // Rolled back fully: a notification from the failed try reaches nobody, the next try works.
        c.mendIt(*this);
        const qsizetype before = probe.values.size();
        openOk();
        sensor->notify("\x02");
        EXPECT_EQ(probe.values.size(), before + 1) << c.name;
        auto closing = test::track(link->close());
        ASSERT_TRUE(closing.done()) << c.name;
    }
}

TEST_F(BleLinkTest, ALinkLostDuringTheSetUpFailsTheAttempt)
{
    probe.holdFor = 500ms;
    auto first = test::track(link->open(ConnectOrigin::User));
    scheduler.advance(100ms);
    peripheral->dropLink();
    scheduler.advance(500ms);
    ASSERT_TRUE(first.done());
    EXPECT_EQ(QString::fromStdString(first.errorMessage()), "Se perdió la conexión con " + kName + ".");
    EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected);
    scheduler.advance(1min);
    EXPECT_EQ(peripheral->connectAttempts(), 1) << "the rider's attempt leaves no retry";

    // The same loss during an automatic reconnection only schedules the next attempt, on the back-off.
    probe.holdFor = Millis{0};
    openOk();
    probe.holdFor = 500ms;
    peripheral->dropLink();
    scheduler.advance(1s + 100ms); // the reconnection is setting up
    ASSERT_EQ(link->state(), TrainerConnectionState::Connecting);
    peripheral->dropLink();
    scheduler.advance(400ms);
    EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected);
    EXPECT_TRUE(log.contains("Sensor: reconnection failed: Se perdió la conexión con Sensor."));
    const int attempts = peripheral->connectAttempts();
    scheduler.advance(2s - 1ms);
    EXPECT_EQ(peripheral->connectAttempts(), attempts);
    scheduler.advance(1ms + 500ms);
    EXPECT_EQ(peripheral->connectAttempts(), attempts + 1);
    EXPECT_EQ(link->state(), TrainerConnectionState::Connected);
}

TEST_F(BleLinkTest, ACloseWhileTheLinkComesUpIsNotUndoneWhenItArrives)
{
    peripheral->setLatency({.connect = 500ms});
    auto opening = test::track(link->open(ConnectOrigin::User));
    scheduler.advance(100ms);
    auto closing = test::track(link->close());
    scheduler.advance(1s);
    ASSERT_TRUE(closing.done());
    ASSERT_TRUE(opening.done());
    EXPECT_EQ(opening.errorMessage(), "Conexión abandonada.");
    EXPECT_EQ(probe.setUps, 0);
    EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(states, (QList{TrainerConnectionState::Connecting, TrainerConnectionState::Disconnected}));
    EXPECT_EQ(peripheral->linkState(), BleLinkState::Disconnected) << "the link that came up late is let go";
    scheduler.advance(1min);
    EXPECT_EQ(peripheral->connectAttempts(), 1);
}

TEST_F(BleLinkTest, ANewConnectionAfterACloseKeepsTheDeviceTheOldAttemptBroughtUp)
{
    peripheral->setLatency({.connect = 500ms});
    auto abandoned = test::track(link->open(ConnectOrigin::User));
    scheduler.advance(100ms);
    auto closing = test::track(link->close());
    auto again = test::track(link->open(ConnectOrigin::User));
    scheduler.advance(1s);
    ASSERT_TRUE(abandoned.done());
    EXPECT_EQ(abandoned.errorMessage(), "Conexión abandonada.");
    ASSERT_TRUE(again.done());
    again.value();
    EXPECT_EQ(link->state(), TrainerConnectionState::Connected);
    EXPECT_EQ(peripheral->linkState(), BleLinkState::Connected);
    EXPECT_EQ(probe.setUps, 1);
}

TEST_F(BleLinkTest, ALinkDestroyedWhileItComesUpAsksNothingMoreOfTheDevice)
{
    peripheral->setLatency({.connect = 500ms});
    peripheral->failDiscovery(QStringLiteral("descubrimiento pedido"));
    auto opening = test::track(link->open(ConnectOrigin::User));
    scheduler.advance(100ms);
    link.reset();
    scheduler.advance(1s);
    ASSERT_TRUE(opening.done());
    EXPECT_EQ(opening.errorMessage(), "Conexión abandonada.") << "no discovery was asked for";
    EXPECT_EQ(probe.setUps, 0);
}

TEST_F(BleLinkTest, EachValueIsHandledOnceAfterAnyNumberOfReconnections)
{
    openOk();
    for (int i = 0; i < 3; ++i) {
        peripheral->dropLink();
        scheduler.advance(1s);
        ASSERT_EQ(link->state(), TrainerConnectionState::Connected) << i;
    }
    EXPECT_EQ(probe.setUps, 4) << "every new link is discovered and set up again";
    sensor->notify("\x03");
    EXPECT_EQ(probe.values, QList<QByteArray>{"\x03"});
}

TEST_F(BleLinkTest, CloseEndsRetriesAndDestroyingTheLinkEndsEverythingWithoutASignal)
{
    openOk();
    peripheral->failConnects(1000);
    peripheral->dropLink();
    auto closing = test::track(link->close());
    ASSERT_TRUE(closing.done());
    EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected);
    const int attempts = peripheral->connectAttempts();
    scheduler.advance(1min);
    EXPECT_EQ(peripheral->connectAttempts(), attempts);

    peripheral->failConnects(0);
    openOk();
    states.clear();
    link.reset();
    EXPECT_EQ(peripheral->linkState(), BleLinkState::Connected) << "closing the link is close()'s job";
    sensor->notify("\x04");
    peripheral->dropLink();
    scheduler.advance(1min);
    EXPECT_TRUE(states.isEmpty());
    EXPECT_FALSE(probe.values.contains("\x04"));
    EXPECT_EQ(peripheral->connectAttempts(), attempts + 1);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(BleLinkTest, AListenerMayDestroyTheLinkWhenItsStateChanges)
{
    for (const auto state : {TrainerConnectionState::Connecting, TrainerConnectionState::Connected,
                             TrainerConnectionState::Disconnected}) {
        makeLink();
        QObject::connect(link.get(), &BleLink::stateChanged, link.get(), [this, state](TrainerConnectionState s) {
            if (s == state)
                link.reset();
        });
        auto opening = test::track(link->open(ConnectOrigin::User));
        scheduler.runDue();
        if (link)
            peripheral->dropLink();
        scheduler.advance(1min);
        EXPECT_FALSE(link) << int(state);
        EXPECT_TRUE(opening.done()) << int(state);
        peripheral->dropLink();
    }
}

// Two links on one device, as a device the rider chose as both trainer and band. The central renews its objects
// at every discovery, as Qt's does, so a second discovery would take the first link's characteristics away.
class SharedDeviceTest : public BleLinkTest {
public:
    void SetUp() override
    {
        central.setDiscoveryRenewsObjects(true);
        BleLinkTest::SetUp();
        other = std::make_unique<BleLink>(peripheral, BleLink::Options{.name = kName, .logPrefix = "Other: "},
                                          scheduler);
        other->setSetUp([this](BleLink::Attempt attempt) { return setUpProbe(std::move(attempt), &otherProbe); });
    }

    void TearDown() override
    {
        other.reset();
        BleLinkTest::TearDown();
    }

    // Both links connected, each hearing the sensor.
    void openBoth()
    {
        openOk();
        auto second = test::track(other->open(ConnectOrigin::User));
        scheduler.runDue();
        ASSERT_TRUE(second.done());
        second.value();
        ASSERT_EQ(other->state(), TrainerConnectionState::Connected);
    }

    // Whether a value the sensor sends now reaches each link.
    std::pair<bool, bool> heard(const QByteArray& value)
    {
        sensor->notify(value);
        return {probe.values.contains(value), otherProbe.values.contains(value)};
    }

    Probe otherProbe{scheduler};
    std::unique_ptr<BleLink> other;
};

TEST_F(SharedDeviceTest, TheSecondLinkTakesTheFirstOnesServicesAndBothHearTheDevice)
{
    openBoth();
    EXPECT_EQ(peripheral->connectAttempts(), 2) << "the second finds the device linked";
    ASSERT_EQ(other->services().size(), 1);
    EXPECT_EQ(other->services().at(0).characteristics, link->services().at(0).characteristics)
        << "one discovery for the link";
    EXPECT_EQ(heard("\x01"), std::make_pair(true, true));
}

TEST_F(SharedDeviceTest, LinksThatComeUpTogetherShareOneConnectionAndOneDiscovery)
{
    peripheral->setLatency({.connect = 500ms, .discovery = 200ms});
    auto first = test::track(link->open(ConnectOrigin::User));
    scheduler.advance(100ms);
    auto second = test::track(other->open(ConnectOrigin::User));
    scheduler.advance(1s);
    ASSERT_TRUE(first.done() && second.done());
    first.value();
    second.value();
    EXPECT_EQ(peripheral->connectAttempts(), 1);
    EXPECT_EQ(other->services().at(0).characteristics, link->services().at(0).characteristics);
    EXPECT_EQ(heard("\x02"), std::make_pair(true, true));
}

TEST_F(SharedDeviceTest, TheDeviceStaysLinkedUntilTheLastLinkClosesOrGoes)
{
    struct Case {
        const char* name;
        bool destroyInsteadOfClose;
    };
    for (const Case c : {Case{"closed", false}, Case{"destroyed", true}}) {
        if (!other) {
            other = std::make_unique<BleLink>(peripheral, BleLink::Options{.name = kName}, scheduler);
            other->setSetUp([this](BleLink::Attempt a) { return setUpProbe(std::move(a), &otherProbe); });
        }
        openBoth();
        if (c.destroyInsteadOfClose) {
            other.reset();
        } else {
            auto closing = test::track(other->close());
            ASSERT_TRUE(closing.done()) << c.name;
        }
        EXPECT_EQ(peripheral->linkState(), BleLinkState::Connected) << c.name;
        EXPECT_EQ(link->state(), TrainerConnectionState::Connected) << c.name;
        EXPECT_TRUE(heard(c.name).first) << c.name << ": the first link still hears the device";

        auto closing = test::track(link->close());
        ASSERT_TRUE(closing.done()) << c.name;
        EXPECT_EQ(peripheral->linkState(), BleLinkState::Disconnected) << c.name << ": the last one closes it";
        scheduler.advance(1min);
        EXPECT_EQ(peripheral->linkState(), BleLinkState::Disconnected) << c.name << ": and nothing reopens it";
    }
}

TEST_F(SharedDeviceTest, BothComeBackAfterTheDeviceIsLostAndEachKeepsItsOwnRetries)
{
    openBoth();
    peripheral->setLatency({.connect = 100ms});
    peripheral->failConnects(2);
    const int attempts = peripheral->connectAttempts();
    peripheral->dropLink();
    EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(other->state(), TrainerConnectionState::Disconnected);
    scheduler.advance(1s + 100ms);
    EXPECT_EQ(peripheral->connectAttempts(), attempts + 1) << "both retry at once and share one connection";
    EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(other->state(), TrainerConnectionState::Disconnected);
    scheduler.advance(2s + 100ms);
    EXPECT_EQ(peripheral->connectAttempts(), attempts + 2) << "and back off together";
    EXPECT_EQ(link->state(), TrainerConnectionState::Disconnected);
    scheduler.advance(4s + 100ms);
    EXPECT_EQ(link->state(), TrainerConnectionState::Connected);
    EXPECT_EQ(other->state(), TrainerConnectionState::Connected);
    EXPECT_EQ(heard("\x05"), std::make_pair(true, true)) << "over the objects of the new link";
    EXPECT_EQ(other->services().at(0).characteristics, link->services().at(0).characteristics);

    // One closed, the device lost again: only the other comes back, and it alone holds the device.
    auto closing = test::track(other->close());
    ASSERT_TRUE(closing.done());
    peripheral->dropLink();
    scheduler.advance(1s + 100ms);
    EXPECT_EQ(link->state(), TrainerConnectionState::Connected);
    EXPECT_EQ(other->state(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(heard("\x06"), std::make_pair(true, false));
    auto last = test::track(link->close());
    ASSERT_TRUE(last.done());
    EXPECT_EQ(peripheral->linkState(), BleLinkState::Disconnected);
}

} // namespace
