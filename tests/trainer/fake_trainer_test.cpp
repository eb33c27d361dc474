/*
 * Checks that the fake trainer can fail a connection on request, records the commands it receives
 * and passes on the metrics and band states a test gives it.
 */
#include "coro_helpers.h"
#include "fake_trainer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrovel;

// The fake stands in for the real trainer in every engine test, so its own contract is checked once here.
TEST(FakeTrainerTest, RecordsCommandsAndEmitsWhatTheTestGives)
{
    FakeTrainer trainer;
    QSignalSpy metrics(&trainer, &Trainer::metrics);
    QSignalSpy band(&trainer, &Trainer::bandConnectedChanged);

    // Only the next connect fails. The second one succeeds without anything being reset in
    // between.
    trainer.failNextConnect(QStringLiteral("Fake Trainer no expone el servicio FTMS (0x1826)."));
    auto failed = test::track(trainer.connect());
    ASSERT_TRUE(failed.done());
    EXPECT_EQ(failed.errorMessage(), "Fake Trainer no expone el servicio FTMS (0x1826).");
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Disconnected);

    auto ok = test::track(trainer.connect());
    ASSERT_TRUE(ok.done());
    EXPECT_FALSE(ok.failed());
    EXPECT_EQ(trainer.connectionState(), TrainerConnectionState::Connected);

    test::track(trainer.setTargetPower(250));
    test::track(trainer.setSimulation(Grade::fromFraction(0.05)));
    EXPECT_EQ(trainer.targetPowers(), std::vector<int>{250});
    EXPECT_EQ(trainer.grades(), std::vector<Grade>{Grade::fromFraction(0.05)});

    trainer.emitMetrics(TrainerMetrics{.power = 250});
    ASSERT_EQ(metrics.count(), 1);
    EXPECT_EQ(metrics.at(0).at(0).value<TrainerMetrics>(), TrainerMetrics{.power = 250});
    EXPECT_EQ(trainer.lastMetrics(), TrainerMetrics{.power = 250});

    // The band has three states: no value until a test sets one, then false or true. Setting false
    // is therefore already a change and emits the signal.
    EXPECT_EQ(trainer.bandConnected(), std::nullopt);
    trainer.setBandConnected(false);
    EXPECT_EQ(band.count(), 1);
    EXPECT_EQ(trainer.bandConnected(), std::optional<bool>(false));

    // The failed attempt is recorded as well. Target powers and grades go to their own lists and
    // do not appear here.
    EXPECT_EQ(trainer.calls(), (QStringList{QStringLiteral("connect"), QStringLiteral("connect")}));
}
