/*
 * Drives HubCompanion with remote commands against simulated Bluetooth devices in fake time, then
 * checks what it publishes, what it launches and whether the launch slot ends up free. A command
 * goes in through `send`; an accepted start passes a slot lease to the fixture's `ride`, which
 * asks the companion for the connected trainer, holds it until `rideEnds` is over, and then gives
 * the slot back. Time stands still unless a test advances the scheduler, so a state halfway
 * through a connection can be inspected. A test that chooses a device scans first, because an id
 * that was not seen changes nothing.
 */
#include "ui/hub/hub_companion.h"

#include "ble/simulated_ble_central.h"
#include "ble/simulated_ftms_trainer.h"
#include "ble/simulated_heart_rate_band.h"
#include "companion/ride_command.h"
#include "core/completion.h"
#include "core/json_read.h"
#include "domain/workout_catalog.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "log_capture.h"
#include "trainer/ble/ble_uuids.h"
#include "trainer/ftms_trainer.h"
#include "trainer/heart_rate_monitor.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QString kTrainerId = QStringLiteral("5A:00:00:00:00:01");
const QString kBandId = QStringLiteral("5A:00:00:00:00:02");
// Advertises both services.
const QString kBothId = QStringLiteral("5A:00:00:00:00:03");

// Leaving out `target` builds a command that names no device, route or workout, which the rule
// tests use on purpose.
RideCommand command(const char* type, std::optional<QString> target = std::nullopt)
{
    return RideCommand{.type = QString::fromLatin1(type), .value = std::nullopt, .target = std::move(target)};
}

// What the fake road into a ride saw of one launch.
struct Launch {
    // Stored before the connection is tried, so a launch that later fails still counts as an
    // entry.
    RideLaunchRequest request;
    // Both flags stay false when `connectChosen` yields no trainer.
    bool trainerConnected = false;
    bool strapAttached = false;
};

// Owns the whole world around one HubCompanion. Tests steer it by changing `profile`, `planned`
// and `failLaunch`, which are read at the moment of a command or launch, not when the companion is
// built.
class HubCompanionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = new SimulatedFtmsTrainer(central, kTrainerId, QStringLiteral("Sim Trainer"));
        band = new SimulatedHeartRateBand(central, kBandId, QStringLiteral("Sim Band"));
        // A bare peripheral with no trainer or heart-rate behaviour of its own here: it serves the
        // lists and the choice rules, and no test starts a ride on it.
        auto* both = new SimulatedPeripheral(central, kBothId, QStringLiteral("Combo"));
        both->setAdvertisedServices({BleUuids::fitnessMachineService(), BleUuids::heartRateService()});
        // The profile, planned and circuit sources read fixture members on each call, so a test
        // can change them after this point. `circuit3d` has no route ready and `loadCircuit`
        // returns `circuit`, which the tests leave empty, so a 3D start finds nothing to ride.
        companion = std::make_unique<HubCompanion>(HubCompanion::Options{
            .central = &central,
            .clock = clock,
            .scheduler = scheduler,
            .slot = slot,
            .rideWith = [this](RideLaunchRequest request, RideLaunchSlot::Lease lease) -> QCoro::Task<> {
                // The lambda is not a coroutine itself, it only passes on the task. `ride` takes
                // both arguments by value, so they live in its own coroutine frame across every
                // wait.
                return ride(std::move(request), std::move(lease));
            },
            .sources = {
                .profile = [this] { return profile; },
                .planned = [this] { return planned; },
                .circuit3d = [] { return std::optional<CourseRoute>(); },
                .loadCircuit = [this]() -> QCoro::Task<std::optional<CourseRoute>> { co_return circuit; },
                .workoutLanguage = [] { return QStringLiteral("es"); },
            },
        });
    }

    void TearDown() override
    {
        // A ride still open ends, and its trainer is released, before the central goes.
        rideEnds.abandon();
        // `ride` still has to await the trainer's release after the wait ends, and that needs fake
        // time while the central and the companion exist.
        scheduler.advance(5s);
    }

    // The hub's road: connects the chosen devices as the hub does, holds the ride until `rideEnds`, releases.
    QCoro::Task<> ride(RideLaunchRequest request, RideLaunchSlot::Lease lease)
    {
        launches.push_back(Launch{.request = request});
        // An index, not a reference: another launch may grow the vector while this coroutine is
        // suspended, which would leave a reference dangling.
        const std::size_t index = launches.size() - 1;
        // Thrown after the launch was recorded and before the lease is released by hand, so on
        // this path the slot is freed only by the lease being destroyed.
        if (failLaunch)
            throw std::runtime_error("the ride page could not start");
        // Not inside a conditional expression: GCC 12 mishandles a co_await there.
        std::unique_ptr<Trainer> trainer;
        // The companion may be destroyed while the connection is under way, so nothing after this
        // await touches it.
        if (companion)
            trainer = co_await companion->connectChosen();
        // No trainer means the connection failed: the ride is not held open and goes straight to
        // freeing the slot.
        if (trainer) {
            launches[index].trainerConnected = trainer->connectionState() == TrainerConnectionState::Connected;
            // The strap is reached through FtmsTrainer, so another kind of trainer would count as
            // having none.
            const auto* ftms = dynamic_cast<const FtmsTrainer*>(trainer.get());
            launches[index].strapAttached = ftms != nullptr && ftms->strap() != nullptr;
            co_await rideEnds.wait();
            // The trainer is let go before the lease. A free slot therefore means the device is
            // free too, and the next start cannot meet a link that is still closing.
            co_await releaseTrainer(std::move(trainer));
        }
        lease.release();
    }

    void send(const RideCommand& c) { companion->onCommand(c); }

    // A scan, and the advertisements of one interval.
    void scanForDevices()
    {
        send(command("scan"));
        // A command alone lists nothing: the devices have to advertise in fake time before they
        // can be listed or chosen.
        scheduler.advance(SimulatedBleCentral::kAdvertisingInterval * 2);
    }

    // Builds the state as the hub would: the profile name is set here, the companion adds its own
    // part, and the result is read as JSON, so the tests check the published form and not the
    // members.
    Json published() const
    {
        HomeState state;
        state.profileName = profile ? std::optional<QString>(profile->name) : std::nullopt;
        companion->fillState(state);
        return toJson(state);
    }

    // Collects the ids in one published list, in published order; `list` is the JSON key, such as
    // "trainers".
    QStringList ids(const char* list) const
    {
        QStringList out;
        const Json state = published();
        for (const auto& entry : state[list])
            out << QString::fromStdString(entry["id"].get<std::string>());
        return out;
    }

    // Declared in order of dependence: the scheduler holds the clock and the central holds the
    // scheduler. Members die in reverse, so the companion goes before the slot, the central and
    // the scheduler it was given.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    SimulatedBleCentral central{scheduler};
    SimulatedFtmsTrainer* sim = nullptr;
    SimulatedHeartRateBand* band = nullptr;
    RideLaunchSlot slot;
    // Empty stands for nobody signed in to ride; tests reset it to see which commands still work.
    std::optional<CyclistProfile> profile = CyclistProfile{.name = QStringLiteral("Bea"), .ftpWatts = 250};
    std::vector<PlannedWorkout> planned;
    std::optional<CourseRoute> circuit;
    // A pointer so that a test can destroy the companion in mid-connection or replace it with one
    // built from other options.
    std::unique_ptr<HubCompanion> companion;
    std::vector<Launch> launches;
    // Keeps a connected ride open. Until it is completed or abandoned, the lease stays taken and
    // further starts are refused.
    Completion<bool> rideEnds;
    bool failLaunch = false;
};

TEST_F(HubCompanionTest, ScanIsObeyedWithoutAProfileAndListsADeviceOfBothKindsInBothLists)
{
    profile.reset();
    scanForDevices();
    EXPECT_TRUE(companion->hasScanner());
    EXPECT_TRUE(companion->isScanning());
    // The trainer and the combined device; the band is left out because it advertises heart rate
    // only.
    EXPECT_EQ(ids("trainers").size(), 2);
    EXPECT_TRUE(ids("trainers").contains(kBothId));
    EXPECT_TRUE(ids("straps").contains(kBothId));
    EXPECT_TRUE(ids("straps").contains(kBandId));
    EXPECT_FALSE(ids("trainers").contains(kBandId));
    EXPECT_FALSE(published()["canStart"].get<bool>());
}

// The two choices differ on a repeat: choosing the same trainer again keeps it, while choosing the
// same strap again clears it. Refused targets leave both choices as they were.
TEST_F(HubCompanionTest, TheChoiceCommandsFollowTheirRules)
{
    scanForDevices();
    const struct Step {
        const char* what;
        RideCommand command;
        // Empty means the key must be missing from the published state, not present with an empty
        // value.
        std::optional<QString> trainer;
        std::optional<QString> strap;
    } steps[] = {
        {"a heart-rate-only device is no trainer", command("selectTrainer", kBandId), std::nullopt, std::nullopt},
        {"an unknown id changes nothing", command("selectTrainer", QStringLiteral("nope")), std::nullopt, std::nullopt},
        {"no target changes nothing", command("selectTrainer"), std::nullopt, std::nullopt},
        {"the trainer", command("selectTrainer", kTrainerId), kTrainerId, std::nullopt},
        {"the same trainer again keeps it", command("selectTrainer", kTrainerId), kTrainerId, std::nullopt},
        {"a trainer-only device is no strap", command("selectStrap", kTrainerId), kTrainerId, std::nullopt},
        {"the strap", command("selectStrap", kBandId), kTrainerId, kBandId},
        {"the chosen strap again clears it", command("selectStrap", kBandId), kTrainerId, std::nullopt},
        {"a device of both kinds as strap", command("selectStrap", kBothId), kTrainerId, kBothId},
        {"\"-\" clears the strap", command("selectStrap", QStringLiteral("-")), kTrainerId, std::nullopt},
        {"the other trainer", command("selectTrainer", kBothId), kBothId, std::nullopt},
    };
    // The rows share one companion, so each expects what the rows before it left behind. For
    // example, the refused strap in row six still expects the trainer chosen in row four. Moving a
    // row changes the ones after it.
    for (const Step& step : steps) {
        send(step.command);
        const Json state = published();
        EXPECT_EQ(state.contains("selectedTrainerId")
                      ? std::optional<QString>(QString::fromStdString(state["selectedTrainerId"].get<std::string>()))
                      : std::nullopt,
                  step.trainer)
            << step.what;
        EXPECT_EQ(state.contains("selectedStrapId")
                      ? std::optional<QString>(QString::fromStdString(state["selectedStrapId"].get<std::string>()))
                      : std::nullopt,
                  step.strap)
            << step.what;
    }
}

TEST_F(HubCompanionTest, ClearingTheStrapKeepsThePairingErrorAndAChoiceClearsIt)
{
    scanForDevices();
    send(command("selectTrainer", kTrainerId));
    send(command("selectStrap", kBandId));
    // Only the next connection fails, which is the quickest way to get a pairing error on show.
    sim->failConnects(1);
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(5s);
    // Asserted first, since the later checks on keeping and clearing the error mean nothing if
    // there was none.
    ASSERT_TRUE(companion->pairError());
    send(command("selectStrap", QStringLiteral("-")));
    EXPECT_FALSE(companion->chosenStrap());
    EXPECT_TRUE(companion->pairError()) << "\"-\" keeps the error";
    send(command("selectTrainer", kTrainerId));
    EXPECT_FALSE(companion->pairError()) << "a trainer choice clears it";
}

TEST_F(HubCompanionTest, APlanIdLooksOnlyAmongThePlannedWorkouts)
{
    scanForDevices();
    send(command("selectTrainer", kTrainerId));
    // A real catalogue id behind the "plan:" prefix. If the lookup fell through to the catalogue,
    // this start would find a workout and launch.
    const QString catalogId = workoutCatalog().front().id;
    planned = {PlannedWorkout{.id = QStringLiteral("w1"), .workout = Workout{.name = QStringLiteral("Martes")}}};
    send(command("startWorkout", QStringLiteral("plan:") + catalogId));
    EXPECT_TRUE(launches.empty()) << "never looked up in the catalogue";
    EXPECT_FALSE(slot.isBusy());

    send(command("startWorkout", QStringLiteral("plan:w1")));
    // No time has passed since the command: `ride` records the launch before its first wait, so it
    // is already there.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].request.workout->name, QStringLiteral("Martes"));
    // The first ride has to end here, or its lease would block the catalogue start below.
    rideEnds.complete(true);
    scheduler.advance(5s);
    ASSERT_FALSE(slot.isBusy());

    send(command("startWorkout", catalogId));
    scheduler.advance(5s);
    ASSERT_EQ(launches.size(), 2u);
    // Without the prefix the id is looked up in the catalogue, and the name comes in the language
    // that the `workoutLanguage` source returns.
    EXPECT_EQ(launches[1].request.workout->name, workoutCatalog().front().nameFor(u"es"));
}

TEST_F(HubCompanionTest, AStartWithoutAChosenTrainerOnlyScans)
{
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(1s);
    EXPECT_TRUE(launches.empty());
    // The start turns into a scan, so that the rider gets devices to choose from, and the slot is
    // not kept.
    EXPECT_EQ(central.scanStarts(), 1);
    EXPECT_TRUE(companion->isScanning());
    EXPECT_FALSE(slot.isBusy());
}

TEST_F(HubCompanionTest, StartsNeedAProfileAndATarget)
{
    scanForDevices();
    send(command("selectTrainer", kTrainerId));
    // The profile is still there for this one, so only the missing target can stop it; the next
    // start has a target but no profile.
    send(command("startRoute"));
    profile.reset();
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(5s);
    EXPECT_TRUE(launches.empty());
    EXPECT_FALSE(slot.isBusy());
}

TEST_F(HubCompanionTest, AnUnloadable3dCircuitStartsNothingAndLeavesTheHubReady)
{
    scanForDevices();
    send(command("selectTrainer", kTrainerId));
    // Loading happens in a coroutine that comes back empty. The launch has begun by then, so the
    // companion has to undo it and give the slot back.
    send(command("startRoute", QStringLiteral("circuito-3d")));
    scheduler.advance(1s);
    EXPECT_TRUE(launches.empty());
    EXPECT_FALSE(slot.isBusy());
    EXPECT_FALSE(companion->isLaunching());

    // An ordinary start right afterwards shows that the failed load left neither the slot nor the
    // launching flag behind.
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(5s);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].request.route->worldId, kDemoCircuitWorldId);
    EXPECT_TRUE(launches[0].trainerConnected);
}

TEST_F(HubCompanionTest, TwoStartsInOnePollLaunchOneRide)
{
    scanForDevices();
    send(command("selectTrainer", kTrainerId));
    const QString id = workoutCatalog().front().id;
    // Three starts with no time between them. The first takes the slot at once, so the other two
    // must be dropped, not queued: the count is still one after five seconds.
    send(command("startWorkout", id));
    send(command("startWorkout", id));
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(5s);
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_TRUE(slot.isBusy());
    rideEnds.complete(true);
    scheduler.advance(5s);
    EXPECT_FALSE(slot.isBusy());
    EXPECT_EQ(sim->linkState(), BleLinkState::Disconnected) << "released after the ride";
}

TEST_F(HubCompanionTest, ADoorOfTheHubHoldingTheSlotBlocksACompanionStart)
{
    scanForDevices();
    send(command("selectTrainer", kTrainerId));
    // Stands in for another way into a ride that took the slot first. The lease frees the slot
    // when it is destroyed, which `door.reset()` does below.
    std::optional<RideLaunchSlot::Lease> door = slot.tryTake();
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(5s);
    EXPECT_TRUE(launches.empty());
    door.reset();
    // Free once the door lets go, so the refused start took no hold of its own.
    EXPECT_FALSE(slot.isBusy());
}

TEST_F(HubCompanionTest, ALaunchThatThrowsIsCaughtLoggedAndFreesTheHub)
{
    scanForDevices();
    send(command("selectTrainer", kTrainerId));
    failLaunch = true;
    // Has to exist before the command, because the error is logged while the launch fails.
    LogCapture log;
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(1s);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_FALSE(slot.isBusy());
    EXPECT_FALSE(companion->isLaunching());
    EXPECT_TRUE(log.lines().join(u'\n').contains(QStringLiteral("the ride page could not start")));
    failLaunch = false;
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(5s);
    // Two entries, because the launch that threw was recorded as well.
    EXPECT_EQ(launches.size(), 2u) << "commands are obeyed again";
}

TEST_F(HubCompanionTest, ARefusedConnectionPublishesConnectingThenTheErrorAndTheHubObeysAgain)
{
    scanForDevices();
    send(command("selectTrainer", kTrainerId));
    send(command("selectStrap", kBandId));
    // With 400 ms to connect, the check at 100 ms falls inside the attempt and the later five
    // seconds see its end.
    sim->setLatency({.connect = 400ms, .discovery = 0ms, .operation = 0ms});
    sim->failConnects(1, QStringLiteral("El dispositivo no responde."));
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(100ms);
    EXPECT_TRUE(published()["connecting"].get<bool>());
    EXPECT_FALSE(companion->isScanning()) << "the own scan stops before connecting";
    // Busy: the choice commands and a scan are ignored.
    send(command("selectStrap", QStringLiteral("-")));
    EXPECT_TRUE(companion->chosenStrap());
    // Compared as a count, since the earlier scan has already raised it and a refused command must
    // not raise it again.
    const int scans = central.scanStarts();
    send(command("scan"));
    EXPECT_EQ(central.scanStarts(), scans);

    scheduler.advance(5s);
    const Json state = published();
    EXPECT_FALSE(state["connecting"].get<bool>());
    ASSERT_TRUE(state.contains("pairError"));
    // The published text is the companion's fixed one, checked instead of the message given to
    // `failConnects`.
    EXPECT_EQ(state["pairError"].get<std::string>(), kConnectFailedText.toStdString());
    EXPECT_FALSE(slot.isBusy());

    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(5s);
    // The refused attempt is entry 0 and the good one entry 1. The strap is attached because the
    // "-" sent while busy was ignored.
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_TRUE(launches[1].trainerConnected);
    EXPECT_TRUE(launches[1].strapAttached);
    EXPECT_FALSE(companion->pairError());
    EXPECT_EQ(companion->chosenTrainer()->id, kTrainerId) << "never cleared";
}

TEST_F(HubCompanionTest, AHubGoneDuringTheConnectionStillHandsTheTrainerOverForRelease)
{
    scanForDevices();
    send(command("selectTrainer", kTrainerId));
    sim->setLatency({.connect = 400ms, .discovery = 0ms, .operation = 0ms});
    send(command("startRoute", QStringLiteral("circuito-50")));
    scheduler.advance(100ms);
    ASSERT_TRUE(companion->isConnecting());
    // Destroyed at 100 ms of a 400 ms connection. The pending `connectChosen` must still deliver
    // its trainer to `ride`, because nobody else would be left to release the device.
    companion.reset();
    scheduler.advance(5s);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_TRUE(launches[0].trainerConnected);
    rideEnds.complete(true);
    scheduler.advance(5s);
    EXPECT_EQ(sim->linkState(), BleLinkState::Disconnected);
    EXPECT_FALSE(slot.isBusy());
}

TEST_F(HubCompanionTest, AClosedHubTakesNoCommandAndItsScanEnds)
{
    scanForDevices();
    ASSERT_TRUE(central.isScanning());
    companion->close();
    scheduler.advance(1s);
    EXPECT_FALSE(central.isScanning());
    const int scans = central.scanStarts();
    send(command("scan"));
    // This trainer was listed by the scan and could have been chosen before, so closing is the
    // only thing that stops it.
    send(command("selectTrainer", kTrainerId));
    EXPECT_EQ(central.scanStarts(), scans);
    EXPECT_FALSE(companion->hasChosenTrainer());
}

TEST_F(HubCompanionTest, WithoutBluetoothTheScanSaysSo)
{
    // Road and sources are empty as well, so a scan has to report the missing adapter without
    // calling on them.
    companion = std::make_unique<HubCompanion>(HubCompanion::Options{
        .central = nullptr, .clock = clock, .scheduler = scheduler, .slot = slot, .rideWith = {}, .sources = {}});
    send(command("scan"));
    EXPECT_EQ(companion->pairError(), kNoBluetoothText);
}

} // namespace
