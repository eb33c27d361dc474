/*
 * Runs an FtmsTrainer against a simulated trainer, in some tests with a heart rate band, and
 * checks connecting, commands, reconnection, stale readings and teardown. A command is a coroutine
 * that writes to the control point and waits for the simulator's answer, while the test moves a
 * fake scheduler to the moment of interest. What was sent is read from the recorded writes, what
 * arrived from the emitted metrics, and command failures, which do not reach the caller, from the
 * captured log. Retries and time-outs use the same scheduler, so its pending count shows whether
 * any work was left behind.
 */
#include "trainer/ftms_trainer.h"

#include "ble/simulated_ftms_trainer.h"
#include "ble/simulated_heart_rate_band.h"
#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "log_capture.h"
#include "trainer/ble/ftms_control_point.h"
#include "trainer/device_state_error.h"
#include "trainer/heart_rate_monitor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// The expected error texts are built from these names.
const QString kTrainerName = QStringLiteral("KICKR");
const QString kBandName = QStringLiteral("Polar H10");

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QStringList hexList(const QList<QByteArray>& values)
{
    QStringList out;
    for (const QByteArray& v : values)
        out << QString::fromLatin1(v.toHex(' ').toUpper());
    return out;
}

// The central and the scheduler are declared before the trainer and so outlive it. The simulated
// devices are held as raw pointers that each make() replaces.
class FtmsTrainerTest : public ::testing::Test {
protected:
    // The trainer goes first, so that it cannot begin new reconnections while the scheduler runs
    // on.
    void TearDown() override
    {
        trainer.reset();
        // Lets every command still waiting run into its time-out, so no coroutine is left suspended.
        scheduler.advance(2min);
    }

    // Can be called again within a test: sim and simBand then point to new devices. Loops reset
    // the trainer first, so the old one is gone before its successor is built. The emitted list,
    // the band counter and the log carry over. Without a band the trainer gets a null strap.
    void make(SimulatedFtmsOptions options = {}, bool withBand = false, SimulatedBandOptions bandOptions = {})
    {
        sim = new SimulatedFtmsTrainer(central, QStringLiteral("AA:00:00:00:00:01"), kTrainerName, options);
        HeartRateMonitor* strap = nullptr;
        if (withBand) {
            simBand = new SimulatedHeartRateBand(central, QStringLiteral("AA:00:00:00:00:02"), kBandName, bandOptions);
            // Handed to the trainer, whose destruction also ends the strap's retries.
            strap = new HeartRateMonitor(simBand, kBandName, scheduler);
        }
        trainer = std::make_unique<FtmsTrainer>(sim, kTrainerName, strap, clock, scheduler);
        QObject::connect(trainer.get(), &Trainer::metrics, trainer.get(),
                         [this](const TrainerMetrics& m) { emitted.append(m); });
        QObject::connect(trainer.get(), &Trainer::bandConnectedChanged, trainer.get(), [this] { ++bandChanges; });
    }

    // Runs only what is due at once, so it fits devices without connect latency. The value is
    // asked for before the state is checked, which lets the connection's own error show up first.
    void connectOk()
    {
        auto result = test::track(trainer->connect());
        scheduler.runDue();
        ASSERT_TRUE(result.done());
        result.value();
        ASSERT_EQ(trainer->connectionState(), TrainerConnectionState::Connected);
    }

    // Runs a command to its end: the simulated answer comes after its short delay.
    void run(QCoro::Task<> task)
    {
        auto result = test::track(std::move(task));
        // Long enough for three answers in a row, because the first command also asks for control
        // and starts the trainer. A test that slows or silences the answers has to track its
        // command itself.
        scheduler.advance(100ms);
        ASSERT_TRUE(result.done());
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    LogCapture log;
    SimulatedBleCentral central{scheduler};
    SimulatedFtmsTrainer* sim = nullptr;
    SimulatedHeartRateBand* simBand = nullptr;
    std::unique_ptr<FtmsTrainer> trainer;
    QList<TrainerMetrics> emitted;
    // Counts signals whatever state they report, so tests compare it with an earlier count.
    int bandChanges = 0;
};

TEST_F(FtmsTrainerTest, ConnectsAndTurnsBikeDataIntoMetrics)
{
    make();
    sim->setRiderPower(200);
    connectOk();
    EXPECT_TRUE(trainer->supportsErg());
    EXPECT_TRUE(trainer->supportsSimulation());
    EXPECT_EQ(trainer->bandConnected(), std::nullopt);

    scheduler.advance(SimulatedFtmsTrainer::kDataInterval);
    ASSERT_FALSE(emitted.isEmpty());
    const TrainerMetrics m = trainer->lastMetrics();
    EXPECT_EQ(emitted.last(), m);
    ASSERT_TRUE(m.power && m.cadence && m.speedKmh);
    // Power is published in whole watts, so the simulator's value is rounded before comparing.
    // Speed arrives in steps of 0.01 km/h, hence the tolerance below.
    EXPECT_EQ(*m.power, int(std::lround(sim->power())));
    EXPECT_EQ(*m.cadence, sim->cadence());
    EXPECT_NEAR(*m.speedKmh, sim->speedKmh(), 0.01);
    EXPECT_FALSE(m.heartRate);

    // The documented example value, sent by the trainer as it is.
    ASSERT_TRUE(sim->sendIndoorBikeData(hex("4400C409B400C800")));
    // Fields come low byte first after the two flag bytes 44 00: C4 09 is 2500 hundredths, or 25.0
    // km/h, B4 00 is 180 half turns, or 90 rpm, and C8 00 is 200 W.
    EXPECT_EQ(trainer->lastMetrics(), (TrainerMetrics{.power = 200, .cadence = 90, .speedKmh = 25.0}));
}

TEST_F(FtmsTrainerTest, BadPacketsAreIgnoredAndNeverBreakTheStream)
{
    make();
    connectOk();
    // The simulator's own packets would otherwise change the count.
    sim->setDataPaused(true);
    ASSERT_TRUE(sim->sendIndoorBikeData(hex("4400C409B400C800")));
    const qsizetype before = emitted.size();
    for (const char* bad : {"", "44", "0100", "000210", "FFFF", "4402C409B400C8"})
        sim->sendIndoorBikeData(hex(bad));
    // Only the last one holds whole fields (speed and cadence); the rest publish nothing.
    EXPECT_EQ(emitted.size(), before + 1);
    // The last packet ends after one of the two power bytes. The 200 W therefore come from the
    // good packet before it: a field that a packet does not deliver keeps its last reading.
    EXPECT_EQ(trainer->lastMetrics(), (TrainerMetrics{.power = 200, .cadence = 90, .speedKmh = 25.0}));
}

TEST_F(FtmsTrainerTest, SetUpFailuresNameTheDeviceAndLeaveItDisconnected)
{
    const struct {
        const char* name;
        SimulatedFtmsOptions options;
        QString message;
    } cases[] = {
        {"no FTMS service", {.fitnessMachineService = false}, kTrainerName + " no expone el servicio FTMS (0x1826)."},
        {"no Indoor Bike Data", {.indoorBikeData = false}, kTrainerName + " no publica Indoor Bike Data (0x2AD2)."},
    };
    for (const auto& c : cases) {
        make(c.options);
        auto result = test::track(trainer->connect());
        scheduler.runDue();
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_THROW(result.value(), DeviceStateError) << c.name;
        EXPECT_EQ(QString::fromStdString(result.errorMessage()), c.message) << c.name;
        EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Disconnected) << c.name;
        // The services can be examined only over a link, so the failed set-up has to close that
        // link again.
        EXPECT_EQ(sim->linkState(), BleLinkState::Disconnected) << c.name;

        // The rider saw the error: nothing keeps trying in the background.
        const int attempts = sim->connectAttempts();
        // A minute is far beyond the longest retry gap of 10 s, so a retry that was still planned
        // would show.
        scheduler.advance(1min);
        EXPECT_EQ(sim->connectAttempts(), attempts) << c.name;
        EXPECT_EQ(scheduler.pendingCount(), 0) << c.name;
        trainer.reset();
    }
}

TEST_F(FtmsTrainerTest, TheLastOfTwoFtmsServicesIsUsed)
{
    // The first service has no characteristics: taking it would fail for want of Indoor Bike Data.
    make({.emptyServiceFirst = true});
    // Succeeding is the whole check.
    connectOk();
}

// The feature value counts only when it can be read in full. If it is short, missing or its read
// fails, both modes are assumed. Without a control point neither is offered, whatever the features
// say, because no command could be sent.
TEST_F(FtmsTrainerTest, FeaturesDecideTheModesWhenThereIsAControlPoint)
{
    // Bytes four to seven hold the target bits: 08 00 00 00 is bit 3, the power target, and 00 20
    // 00 00 is bit 13, the simulation.
    const struct {
        const char* name;
        SimulatedFtmsOptions options;
        bool failRead;
        bool erg;
        bool simulation;
    } cases[] = {
        {"both bits", {}, false, true, true},
        {"power target only", {.featureValue = hex("0240000008000000")}, false, true, false},
        {"simulation only", {.featureValue = hex("0240000000200000")}, false, false, true},
        {"neither bit", {.featureValue = hex("0240000000000000")}, false, false, false},
        {"short feature value", {.featureValue = hex("02400000082000")}, false, true, true},
        {"feature read fails", {}, true, true, true},
        {"no feature characteristic", {.featureCharacteristic = false}, false, true, true},
        {"no control point, both bits", {.controlPoint = false}, false, false, false},
        {"no control point, short value", {.controlPoint = false, .featureValue = hex("0240")}, false, false, false},
    };
    for (const auto& c : cases) {
        make(c.options);
        if (c.failRead)
            sim->feature()->failReads(QStringLiteral("lectura rechazada"));
        // The log is shared by all cases, and a line from an earlier one would upset the check
        // below.
        log.clear();
        connectOk();
        EXPECT_EQ(trainer->supportsErg(), c.erg) << c.name;
        EXPECT_EQ(trainer->supportsSimulation(), c.simulation) << c.name;
        // This line belongs to a read that fails. A short value or a missing characteristic leads
        // to the same assumption without it.
        EXPECT_EQ(log.contains("FTMS: could not read 0x2ACC (lectura rechazada); assuming both modes."), c.failRead)
            << c.name;
        trainer.reset();
    }
}

TEST_F(FtmsTrainerTest, TargetPowerAsksForControlFirstAndOnlyOnce)
{
    make();
    connectOk();
    run(trainer->setTargetPower(200));
    // 00 asks for control and 07 starts the trainer before the target itself goes out. The second
    // command finds control already granted and writes its target alone.
    EXPECT_EQ(hexList(sim->controlPointWrites()), (QStringList{"00", "07", "05 C8 00"}));
    EXPECT_EQ(sim->ergTarget(), 200);

    run(trainer->setTargetPower(40000));
    EXPECT_EQ(hexList(sim->controlPointWrites()), (QStringList{"00", "07", "05 C8 00", "05 FF 7F"}));
}

TEST_F(FtmsTrainerTest, GradeGoesOutInHundredthsOfAPercentAndNanIsFlat)
{
    make();
    connectOk();
    run(trainer->setSimulation(Grade::fromFraction(0.05)));
    run(trainer->setSimulation(Grade::fromFraction(-0.035)));
    run(trainer->setSimulation(Grade::fromFraction(std::nan(""))));
    // -0.035 is -350 hundredths, 0xFEA2 in sixteen bits, sent as A2 FE. Control is asked for once
    // for all three grades.
    EXPECT_EQ(hexList(sim->controlPointWrites()),
              (QStringList{"00", "07", "11 00 00 F4 01 32 33", "11 00 00 A2 FE 32 33", "11 00 00 00 00 32 33"}));
    EXPECT_DOUBLE_EQ(sim->grade().fraction(), 0.0);
}

TEST_F(FtmsTrainerTest, ARefusalIsLoggedAndTheNextCommandAsksForControlAgain)
{
    make();
    connectOk();
    // Control is granted and only the target is refused. The trainer then no longer counts on
    // having control, which is why the next command opens with 00 and 07 again.
    sim->refuse(ftms::SetTargetPower, ftms::InvalidParameter);
    run(trainer->setTargetPower(200));
    EXPECT_TRUE(log.contains("FTMS: op 0x5 refused (code 3).")) << log.lines().join('\n').toStdString();

    sim->clearRefusals();
    // Leaves just the writes of the next command to compare.
    sim->controlPoint()->clearWrites();
    run(trainer->setTargetPower(210));
    EXPECT_EQ(hexList(sim->controlPointWrites()), (QStringList{"00", "07", "05 D2 00"}));
}

TEST_F(FtmsTrainerTest, ARefusedGrantStopsBeforeStartOrResume)
{
    make();
    connectOk();
    sim->refuse(ftms::RequestControl, ftms::ControlNotPermitted);
    run(trainer->setTargetPower(200));
    // Without the grant, neither 07 nor the target may follow, and the command still ends normally
    // for its caller.
    EXPECT_EQ(hexList(sim->controlPointWrites()), QStringList{"00"});
    EXPECT_TRUE(log.contains("FTMS: op 0x0 refused (code 5)."));
    EXPECT_FALSE(sim->ergTarget());
}

TEST_F(FtmsTrainerTest, ACommandWithoutAnswerGivesUpAfterThreeSeconds)
{
    make();
    connectOk();
    sim->setSilent(true);
    auto result = test::track(trainer->setTargetPower(200));
    // One millisecond short of the limit the command still waits; the next one ends it exactly at
    // 3 s.
    scheduler.advance(2999ms);
    EXPECT_FALSE(result.done());
    EXPECT_FALSE(log.contains("FTMS: no answer to op 0x0."));
    scheduler.advance(1ms);
    ASSERT_TRUE(result.done());
    result.value(); // never fails towards the caller
    EXPECT_TRUE(log.contains("FTMS: no answer to op 0x0."));
    // The unanswered request ends the whole command, so 07 and the target are not tried.
    EXPECT_EQ(hexList(sim->controlPointWrites()), QStringList{"00"});
}

TEST_F(FtmsTrainerTest, AFailedWriteIsLoggedWithItsError)
{
    make();
    connectOk();
    sim->controlPoint()->failWrites(QStringLiteral("escritura rechazada"));
    // run() also checks that the command finishes: a rejected write must not leave it waiting for
    // an answer.
    run(trainer->setTargetPower(200));
    EXPECT_TRUE(log.contains("FTMS: op 0x0 failed: escritura rechazada"));
}

TEST_F(FtmsTrainerTest, AResponseToAnotherOpCodeDoesNotCompleteTheCommand)
{
    make();
    connectOk();
    // Takes control beforehand, so the silent command below writes only op 0x05 and waits for that
    // answer.
    run(trainer->setTargetPower(150));
    sim->setSilent(true);
    auto result = test::track(trainer->setTargetPower(200));
    scheduler.advance(1s);
    // A well-formed success, but for op 0x07.
    sim->sendControlPointValue(hex("800701"));
    sim->sendControlPointValue(hex("8005"));   // too short
    sim->sendControlPointValue(hex("810501")); // not a response
    EXPECT_FALSE(result.done());
    // Now the op code matches and the command completes after 1 s, well before its time-out.
    sim->sendControlPointValue(hex("800501"));
    ASSERT_TRUE(result.done());
    EXPECT_FALSE(log.contains("FTMS: no answer to op 0x5."));
}

TEST_F(FtmsTrainerTest, AnAnswerThatArrivesBeforeTheWriteIsAcknowledgedBelongsToAnOlderCommand)
{
    make();
    connectOk();
    run(trainer->setTargetPower(150));
    sim->setSilent(true);
    // The write is acknowledged after 100 ms, which leaves room for an answer to arrive too early.
    sim->setLatency({.operation = 100ms});
    auto result = test::track(trainer->setTargetPower(200));
    scheduler.advance(50ms); // the write is still on its way
    // The op code is right and the result is success; only the moment is wrong. Accepting it would
    // credit the new target with the answer to an earlier command.
    sim->sendControlPointValue(hex("800501"));
    scheduler.advance(50ms); // acknowledged now
    EXPECT_FALSE(result.done());
    // With the early answer ignored and no other sent, the command runs into its time-out.
    scheduler.advance(3s);
    ASSERT_TRUE(result.done());
    EXPECT_TRUE(log.contains("FTMS: no answer to op 0x5."));
}

TEST_F(FtmsTrainerTest, OneProcedureAtATimeAndAWaitingSetpointGivesWayToANewerOne)
{
    make();
    connectOk();
    run(trainer->setTargetPower(150));
    sim->controlPoint()->clearWrites();
    // Two seconds keep the first procedure open while others queue behind it, and stay below the
    // three-second limit.
    sim->setResponseDelay(2s);

    auto first = test::track(trainer->setTargetPower(200));
    auto second = test::track(trainer->setTargetPower(250));
    auto third = test::track(trainer->setTargetPower(300));
    scheduler.advance(1s);
    // Only the first is on the wire; the second gave its turn to the third.
    EXPECT_EQ(hexList(sim->controlPointWrites()), QStringList{"05 C8 00"});
    // A replaced setpoint completes at once for its caller, although nothing was written for it.
    EXPECT_TRUE(second.done());
    EXPECT_FALSE(first.done());

    scheduler.advance(1s); // the first answer
    EXPECT_TRUE(first.done());
    // 300 is 0x012C, sent as 2C 01. 250 W does not appear: only the newest waiting target gets the
    // free turn.
    EXPECT_EQ(hexList(sim->controlPointWrites()), (QStringList{"05 C8 00", "05 2C 01"}));
    EXPECT_FALSE(third.done());
    scheduler.advance(2s);
    EXPECT_TRUE(third.done());
    EXPECT_EQ(sim->ergTarget(), 300);
    // Giving way is normal behaviour and leaves no line in the log.
    EXPECT_TRUE(log.lines().filter("FTMS:").isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(FtmsTrainerTest, ReconnectionBacksOffOneTwoFourEightTenTenAndStartsOverAfterSuccess)
{
    make();
    connectOk();
    // More failures than the test can use up; setting 0 later lets the next attempt succeed.
    sim->failConnects(1000);
    const int before = sim->connectAttempts();
    sim->dropLink();
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Disconnected);

    const int gaps[] = {1, 2, 4, 8, 10, 10};
    int attempts = before;
    for (int gap : gaps) {
        // Each gap is checked from both sides: no attempt one millisecond before it ends, exactly
        // one when it does.
        scheduler.advance(std::chrono::seconds(gap) - 1ms);
        EXPECT_EQ(sim->connectAttempts(), attempts) << "too early for the attempt after " << gap << " s";
        scheduler.advance(1ms);
        EXPECT_EQ(sim->connectAttempts(), ++attempts) << "the attempt after " << gap << " s";
    }
    EXPECT_TRUE(log.contains("FTMS: reconnection failed: El dispositivo no responde."));

    sim->failConnects(0);
    // The gap stays at 10 s, so the next attempt falls within this advance.
    scheduler.advance(10s);
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Connected);

    attempts = sim->connectAttempts();
    sim->dropLink();
    scheduler.advance(1s);
    EXPECT_EQ(sim->connectAttempts(), attempts + 1) << "back to 1 s after a success";
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Connected);
}

TEST_F(FtmsTrainerTest, AfterALinkLossTheTargetPowerIsRestored)
{
    make();
    connectOk();
    run(trainer->setTargetPower(200));
    sim->dropLink();
    EXPECT_FALSE(sim->ergTarget()) << "the trainer forgot it with the link";
    sim->controlPoint()->clearWrites();
    // One second is the first retry gap, and the rest leaves time for the three answers.
    scheduler.advance(1s + 100ms);
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Connected);
    // Control was lost with the link too, so the full sequence is needed before the target.
    EXPECT_EQ(hexList(sim->controlPointWrites()), (QStringList{"00", "07", "05 C8 00"}));
    EXPECT_EQ(sim->ergTarget(), 200);
}

TEST_F(FtmsTrainerTest, ATargetSetWhileTheLinkIsDownWaitsForTheNextLink)
{
    make();
    connectOk();
    // One failure makes the first attempt at 1 s miss, and the second follows 2 s later.
    sim->failConnects(1);
    sim->dropLink();
    sim->controlPoint()->clearWrites();
    // The command ends at once without a link, but its target is remembered and sent after the
    // reconnection.
    run(trainer->setTargetPower(220));
    EXPECT_TRUE(log.lines().filter("FTMS: op").isEmpty()) << "nothing is written into a link that is down";

    scheduler.advance(1s + 2s + 100ms); // the first attempt fails, the second comes back
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Connected);
    EXPECT_EQ(hexList(sim->controlPointWrites()), (QStringList{"00", "07", "05 DC 00"}));
    EXPECT_EQ(sim->ergTarget(), 220);
}

// Both 0 W and a flat simulation count as letting go. After them a new link brings no writes at
// all, not even a request for control.
TEST_F(FtmsTrainerTest, ReleasingTheTrainerMeansNoOldTargetAfterALinkLoss)
{
    const struct {
        const char* name;
        bool bySimulation;
    } cases[] = {{"0 W", false}, {"simulation 0", true}};
    for (const auto& c : cases) {
        make();
        connectOk();
        run(trainer->setTargetPower(200));
        run(c.bySimulation ? trainer->setSimulation(Grade{}) : trainer->setTargetPower(0));
        sim->dropLink();
        sim->controlPoint()->clearWrites();
        scheduler.advance(2s);
        EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Connected) << c.name;
        EXPECT_TRUE(sim->controlPointWrites().isEmpty()) << c.name;
        EXPECT_FALSE(sim->ergTarget()) << c.name;
        trainer.reset();
    }
}

TEST_F(FtmsTrainerTest, EachNotificationIsHandledOnceAfterAnyNumberOfReconnections)
{
    make();
    connectOk();
    // If a reconnection left its old subscriptions in place, one packet after three rounds would
    // be counted several times.
    for (int i = 0; i < 3; ++i) {
        sim->dropLink();
        scheduler.advance(1s);
        ASSERT_EQ(trainer->connectionState(), TrainerConnectionState::Connected);
    }
    sim->setDataPaused(true);
    const qsizetype before = emitted.size();
    sim->sendIndoorBikeData(hex("4400C409B400C800"));
    EXPECT_EQ(emitted.size(), before + 1);

    // One response completes one command: the log stays clean and the target arrives once.
    run(trainer->setTargetPower(200));
    EXPECT_EQ(hexList(sim->controlPointWrites()).filter("05 C8 00").size(), 1);
    EXPECT_TRUE(log.lines().filter("FTMS: no answer").isEmpty());
}

TEST_F(FtmsTrainerTest, ReadingsGoStaleWithinFiveToSixSecondsOfSilence)
{
    make();
    connectOk();
    scheduler.advance(SimulatedFtmsTrainer::kDataInterval);
    ASSERT_TRUE(trainer->lastMetrics().power);
    sim->setDataPaused(true);
    const qsizetype before = emitted.size();

    // Readings expire only when older than 5 s, and the check runs once a second. The next second
    // therefore finds them stale, which gives the span of five to six seconds.
    scheduler.advance(5s);
    EXPECT_TRUE(trainer->lastMetrics().power) << "exactly 5 s old or less is still fresh";
    scheduler.advance(1s);
    EXPECT_EQ(trainer->lastMetrics(), TrainerMetrics::empty());
    EXPECT_EQ(emitted.last(), TrainerMetrics::empty());
    // The repeats carry the old values while they are fresh, then the empty ones.
    EXPECT_GE(emitted.size(), before + 5) << "the 1 s re-emit keeps the stream going";
}

TEST_F(FtmsTrainerTest, ALostLinkEmptiesTheMetricsWithinSixSeconds)
{
    make();
    connectOk();
    scheduler.advance(SimulatedFtmsTrainer::kDataInterval);
    // Keeps the link down, so no new data can hide the expiry.
    sim->failConnects(1000);
    sim->dropLink();
    scheduler.advance(6s);
    EXPECT_EQ(trainer->lastMetrics(), TrainerMetrics::empty());
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Disconnected);
}

TEST_F(FtmsTrainerTest, TheBandsPulseJoinsTheMetricsAndItsLinkIsReported)
{
    make({}, true);
    connectOk();
    EXPECT_EQ(trainer->bandConnected(), true);
    simBand->setBpm(142);
    scheduler.advance(SimulatedHeartRateBand::kMeasurementInterval);
    EXPECT_EQ(trainer->lastMetrics().heartRate, 142);
    EXPECT_TRUE(trainer->lastMetrics().power);

    const int changes = bandChanges;
    simBand->dropLink();
    EXPECT_EQ(trainer->bandConnected(), false);
    // Only an increase is required, not an exact number of signals.
    EXPECT_GT(bandChanges, changes);
    // The two links are independent: losing the band does not touch the trainer's.
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Connected);

    scheduler.advance(1s);
    EXPECT_EQ(trainer->bandConnected(), true) << "the band comes back on its own";
}

TEST_F(FtmsTrainerTest, ABandThatFailsDuringAnAutomaticReconnectionDoesNotKeepTheTrainerAway)
{
    make({}, true);
    connectOk();
    run(trainer->setTargetPower(200));
    // The band stays out of reach while both links are lost, so the trainer has to come back
    // alone. On a first connection, by contrast, a failing band fails the whole connect.
    simBand->failConnects(1000, QStringLiteral("banda fuera de alcance"));
    simBand->dropLink();
    sim->dropLink();

    scheduler.advance(1s + 100ms);
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Connected);
    EXPECT_EQ(sim->ergTarget(), 200) << "ERG restored";
    EXPECT_EQ(trainer->bandConnected(), false);

    // The band keeps trying on its own schedule.
    const int bandAttempts = simBand->connectAttempts();
    scheduler.advance(30s);
    EXPECT_GT(simBand->connectAttempts(), bandAttempts);
    simBand->failConnects(0);
    // Retry gaps grow no further than 10 s, so one attempt is sure to fall within this time.
    scheduler.advance(10s);
    EXPECT_EQ(trainer->bandConnected(), true);
    simBand->setBpm(150);
    scheduler.advance(1s);
    EXPECT_EQ(trainer->lastMetrics().heartRate, 150);
}

TEST_F(FtmsTrainerTest, AFailedFirstConnectionLeavesNoRetriesBehind)
{
    // The band links but lacks its measurement characteristic, so the failure comes after the
    // trainer is already set up. Both links then have to be closed and both sets of retries ended.
    make({}, true, {.measurement = false});
    auto result = test::track(trainer->connect());
    scheduler.runDue();
    ASSERT_TRUE(result.done());
    EXPECT_EQ(QString::fromStdString(result.errorMessage()), kBandName + " no expone medición de pulso (0x2A37).");
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(trainer->strap()->connectionState(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(sim->linkState(), BleLinkState::Disconnected);
    EXPECT_EQ(simBand->linkState(), BleLinkState::Disconnected);

    const int trainerAttempts = sim->connectAttempts();
    const int bandAttempts = simBand->connectAttempts();
    scheduler.advance(2min);
    EXPECT_EQ(sim->connectAttempts(), trainerAttempts);
    EXPECT_EQ(simBand->connectAttempts(), bandAttempts);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(FtmsTrainerTest, AFailedLinkOnTheFirstConnectionLeavesNoRetriesEither)
{
    make();
    sim->failConnects(1, QStringLiteral("tiempo agotado"));
    auto result = test::track(trainer->connect());
    scheduler.runDue();
    ASSERT_TRUE(result.failed());
    // A link that cannot be made passes on the Bluetooth error with its own text; a device that
    // links but lacks a service gives a DeviceStateError instead.
    EXPECT_THROW(result.value(), BleException);
    EXPECT_EQ(result.errorMessage(), "tiempo agotado");
    scheduler.advance(1min);
    EXPECT_EQ(sim->connectAttempts(), 1);

    // The rider may simply try again.
    connectOk();
}

TEST_F(FtmsTrainerTest, ALinkLostWhileConnectingFailsTheConnectionInsteadOfClaimingIt)
{
    make({}, true);
    // Slowing only the band opens a window in which the trainer is linked while connect() is still
    // running.
    simBand->setLatency({.connect = 500ms});
    auto result = test::track(trainer->connect());
    scheduler.advance(100ms); // the trainer is set up and waits for the band
    sim->dropLink();
    // Goes past the band's 500 ms, so its link comes up after the trainer's was lost.
    scheduler.advance(500ms);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(QString::fromStdString(result.errorMessage()), "Se perdió la conexión con " + kTrainerName + ".");
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(simBand->linkState(), BleLinkState::Disconnected) << "the band linked meanwhile is let go too";
    EXPECT_EQ(trainer->bandConnected(), false);
    const int bandAttempts = simBand->connectAttempts();
    scheduler.advance(1min);
    EXPECT_EQ(simBand->connectAttempts(), bandAttempts);

    // The same loss during an automatic reconnection just schedules the next attempt.
    simBand->setLatency({});
    connectOk();
    simBand->setLatency({.connect = 500ms});
    sim->dropLink();
    simBand->dropLink();
    scheduler.advance(1s + 100ms); // the attempt is under way, waiting for the band
    sim->dropLink();
    // The broken attempt counts as a failure, so the next gap is 2 s. Here, 2.1 s after the first
    // loss, it has not passed yet; the advance below covers it and the band's delay.
    scheduler.advance(1s);
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Disconnected);
    scheduler.advance(2s);
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Connected);
}

TEST_F(FtmsTrainerTest, ADisconnectWhileTheLinkIsBeingMadeIsNotUndoneWhenTheLinkComesUp)
{
    make();
    sim->setLatency({.connect = 500ms});
    auto connecting = test::track(trainer->connect());
    scheduler.advance(100ms);
    auto closing = test::track(trainer->disconnect());
    // Passes the 500 ms at which the requested link would come up. It must be closed again, and
    // the waiting connect() ends with an error instead of reporting success.
    scheduler.advance(1s); // the link the first attempt asked for comes up meanwhile
    ASSERT_TRUE(closing.done());
    ASSERT_TRUE(connecting.done());
    EXPECT_EQ(connecting.errorMessage(), "Conexión abandonada.");
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(sim->linkState(), BleLinkState::Disconnected);
    scheduler.advance(1min);
    EXPECT_EQ(sim->connectAttempts(), 1);
}

TEST_F(FtmsTrainerTest, DisconnectStopsTheTrainerClosesEverythingAndKeepsTheLastMetrics)
{
    make({}, true);
    connectOk();
    // Gives the trainer control, without which the disconnect would send no stop.
    run(trainer->setTargetPower(200));
    scheduler.advance(1s);
    const TrainerMetrics last = trainer->lastMetrics();
    ASSERT_FALSE(last.isEmpty());

    run(trainer->disconnect());
    EXPECT_EQ(hexList(sim->controlPointWrites()).last(), "08 01");
    EXPECT_EQ(trainer->connectionState(), TrainerConnectionState::Disconnected);
    EXPECT_EQ(trainer->bandConnected(), false);
    EXPECT_EQ(sim->linkState(), BleLinkState::Disconnected);
    EXPECT_EQ(simBand->linkState(), BleLinkState::Disconnected);
    // After a deliberate disconnect the last readings stay; after a lost link they expire.
    EXPECT_EQ(trainer->lastMetrics(), last);

    const int attempts = sim->connectAttempts();
    scheduler.advance(1min);
    EXPECT_EQ(sim->connectAttempts(), attempts);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(FtmsTrainerTest, DisconnectWithoutControlSendsNoStop)
{
    make();
    connectOk();
    // No command was sent, so control was not taken and there is nothing to stop.
    run(trainer->disconnect());
    EXPECT_TRUE(sim->controlPointWrites().isEmpty());
}

TEST_F(FtmsTrainerTest, DestroyingItEndsTheRetriesOfTrainerAndBand)
{
    make({}, true);
    connectOk();
    trainer.reset();
    scheduler.advance(10s);
    // A lost link would normally start the retries. Both devices stay at their single first
    // attempt, because neither the trainer nor its strap is there to react.
    sim->dropLink();
    simBand->dropLink();
    scheduler.advance(1min);
    EXPECT_EQ(sim->connectAttempts(), 1) << "no reconnection once destroyed";
    EXPECT_EQ(simBand->connectAttempts(), 1) << "the band went with the trainer";
}

} // namespace
