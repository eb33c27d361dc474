/*
 * Exercises a simulated trainer at the level of its Bluetooth characteristics: raw commands go to
 * the control point, and hex answers and ride data come back as notifications. The fixture gathers
 * both streams from construction on, but they deliver only after link() has connected and
 * subscribed. Commands that set a load are refused until control has been requested with op code
 * 00, which is why most tests send that first. Power, cadence and speed then follow as the fake
 * clock is moved on.
 */
#include "ble/simulated_ftms_trainer.h"

#include "coro_helpers.h"
#include "fake_scheduler.h"
#include "trainer/ble/ble_uuids.h"
#include "trainer/ble/indoor_bike_data.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Talks to the simulated trainer as a central would, without the trainer class in between.
class SimulatedFtmsTrainerTest : public ::testing::Test {
protected:
    // Runs after the member initialisers, so sim already exists. Answers are kept as upper-case
    // hex with spaces, the form the expectations are written in.
    SimulatedFtmsTrainerTest()
    {
        QObject::connect(sim->controlPoint(), &BleCharacteristic::valueReceived, sim, [this](const QByteArray& v) {
            responses.append(QString::fromLatin1(v.toHex(' ').toUpper()));
        });
        QObject::connect(sim->indoorBikeData(), &BleCharacteristic::valueReceived, sim,
                         [this](const QByteArray& v) { data.append(v); });
    }

    // Connects, discovers and subscribes to both characteristics; it must come before send(). Its
    // assertions return only from this helper, not from the test.
    void link()
    {
        auto up = test::track(sim->connectLink());
        ASSERT_TRUE(up.done());
        auto found = test::track(sim->discoverServices());
        ASSERT_TRUE(found.done());
        ASSERT_EQ(found.value().size(), 1);
        auto a = test::track(sim->indoorBikeData()->enableNotifications());
        auto b = test::track(sim->controlPoint()->enableNotifications());
        ASSERT_TRUE(a.done() && b.done());
    }

    // Writes the command and returns the last answer that arrives within the default delay, or an
    // empty string if none does. Spaces in the command are allowed, since fromHex skips them. Each
    // call also moves the clock on by that delay.
    QString send(const char* hexCommand)
    {
        responses.clear();
        auto written = test::track(sim->controlPoint()->write(QByteArray::fromHex(hexCommand)));
        EXPECT_TRUE(written.done());
        scheduler.advance(SimulatedFtmsTrainer::kDefaultResponseDelay);
        return responses.isEmpty() ? QString() : responses.last();
    }

    // At least one packet must have arrived, as last() on an empty list is invalid. A packet that
    // cannot be parsed gives metrics with no values.
    TrainerMetrics latest() const { return parseIndoorBikeData(data.last()).value_or(TrainerMetrics{}); }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    SimulatedBleCentral central{scheduler};
    SimulatedFtmsTrainer* sim = new SimulatedFtmsTrainer(central, "01", "Sim");
    QStringList responses;
    QList<QByteArray> data;
};

TEST_F(SimulatedFtmsTrainerTest, TheControlPointAnswersPerTheProtocol)
{
    link();
    EXPECT_EQ(send("07"), "80 07 05") << "start without control is not permitted";
    // An answer is 80, the op code it replies to, and a result: 01 is success, 02 unknown op code,
    // 03 invalid parameter and 05 not permitted. This same command succeeds below once control is
    // granted.
    EXPECT_EQ(send("05C800"), "80 05 05");
    EXPECT_EQ(send("00"), "80 00 01");
    EXPECT_EQ(send("07"), "80 07 01");
    EXPECT_EQ(send("05C8"), "80 05 03") << "a short parameter is invalid";
    EXPECT_EQ(send("05C800"), "80 05 01");
    EXPECT_EQ(sim->mode(), SimulatedFtmsTrainer::Mode::Erg);
    // The parameter C8 00 has its low byte first: 0x00C8 is 200 W.
    EXPECT_EQ(sim->ergTarget(), 200);
    EXPECT_EQ(send("110000F4013233"), "80 11 01");
    EXPECT_EQ(sim->mode(), SimulatedFtmsTrainer::Mode::Simulation);
    // After op code 11 come two wind bytes, 0000, then the grade F4 01: 0x01F4 is 500 hundredths
    // of a percent, that is 5 % or 0.05.
    EXPECT_DOUBLE_EQ(sim->grade().fraction(), 0.05);
    EXPECT_EQ(send("0801"), "80 08 01");
    EXPECT_EQ(sim->mode(), SimulatedFtmsTrainer::Mode::FreeRide);
    EXPECT_EQ(send("20"), "80 20 02") << "unknown op code";
}

TEST_F(SimulatedFtmsTrainerTest, ScriptedRefusalsSilenceAndLateAnswers)
{
    link();
    sim->refuse(0x00, 0x04);
    EXPECT_EQ(send("00"), "80 00 04");
    EXPECT_FALSE(sim->controlGranted());
    sim->clearRefusals();
    sim->setSilent(true);
    // The missing answer is only half of the case: the command is carried out all the same, so a
    // client cannot take silence for refusal.
    EXPECT_EQ(send("00"), QString());
    EXPECT_TRUE(sim->controlGranted()) << "a silent trainer still acts";
    sim->setSilent(false);
    sim->setResponseDelay(5s);
    // send() waits only for the default delay, so nothing has come yet; the further 5 s brings the
    // late answer.
    EXPECT_EQ(send("07"), QString());
    scheduler.advance(5s);
    EXPECT_EQ(responses.last(), "80 07 01");
}

TEST_F(SimulatedFtmsTrainerTest, IndoorBikeDataArrivesFourTimesASecondWhileLinked)
{
    // Time passes before link() to show that the data depends on the link and not on the trainer
    // merely existing.
    scheduler.advance(2s);
    EXPECT_TRUE(data.isEmpty());
    link();
    scheduler.advance(1s);
    EXPECT_EQ(data.size(), 4);
    sim->dropLink();
    scheduler.advance(2s);
    EXPECT_EQ(data.size(), 4);
    // Control belongs to the link: after a drop a client has to request it again.
    EXPECT_FALSE(sim->controlGranted());
}

TEST_F(SimulatedFtmsTrainerTest, PowerFollowsTheErgTargetWithAShortLag)
{
    link();
    sim->setRiderPower(150);
    scheduler.advance(10s);
    EXPECT_NEAR(sim->power(), 150, 1);
    send("00");
    send("05 2C01");
    scheduler.advance(1s);
    // One second after the step from 150 W to 300 W, power must be between the two: moving, but
    // not yet there.
    EXPECT_GT(sim->power(), 200);
    EXPECT_LT(sim->power(), 290);
    scheduler.advance(5s);
    EXPECT_NEAR(sim->power(), 300, 2);
    // The packet carries whole watts, so the simulator's fractional power is rounded before
    // comparing.
    EXPECT_EQ(latest().power, int(std::lround(sim->power())));

    sim->setPedaling(false);
    scheduler.advance(10s);
    EXPECT_LT(sim->power(), 1);
    EXPECT_EQ(latest().cadence, 0);
}

TEST_F(SimulatedFtmsTrainerTest, CadenceAndSpeedComeFromPower)
{
    link();
    send("00");
    send("05 9600"); // 150 W
    scheduler.advance(60s);
    const TrainerMetrics easy = latest();
    send("05 2C01"); // 300 W
    scheduler.advance(60s);
    const TrainerMetrics hard = latest();
    // These fields are optional; the check must come before the dereferences below.
    ASSERT_TRUE(easy.cadence && hard.cadence && easy.speedKmh && hard.speedKmh);
    EXPECT_GT(*hard.cadence, *easy.cadence);
    EXPECT_GT(*hard.speedKmh, *easy.speedKmh);
    EXPECT_GT(*easy.speedKmh, 20.0);
    EXPECT_LT(*hard.speedKmh, 50.0);
}

TEST_F(SimulatedFtmsTrainerTest, AClimbInSimulationModeRaisesThePowerAndLowersTheSpeed)
{
    link();
    sim->setRiderPower(200);
    send("00");
    send("11 0000 0000 3233"); // flat
    // A minute lets power and speed settle, so the comparisons are between steady states and not a
    // change in progress.
    scheduler.advance(60s);
    const double flatPower = sim->power();
    const double flatSpeed = sim->speedKmh();
    send("11 0000 F401 3233"); // 5 %
    scheduler.advance(60s);
    EXPECT_GT(sim->power(), flatPower + 50);
    EXPECT_LT(sim->speedKmh(), flatSpeed - 5);
    // A2 FE is 0xFEA2, which as a signed 16-bit number is -350 hundredths of a percent.
    send("11 0000 A2FE 3233"); // -3.5 %
    scheduler.advance(60s);
    EXPECT_LT(sim->power(), flatPower);
    EXPECT_GT(sim->speedKmh(), flatSpeed);
}

} // namespace
