#include "ride_flow_fixture.h"

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

constexpr char kRidePage[] = "kestrovel::RideScreen";

class WorkoutRideFlowTest : public RideFlowFixture { };

TEST_F(WorkoutRideFlowTest, PairRidePauseSkipEndAndSaveReachesTheStoreAndTheServiceOnce)
{
    const int seconds = rideSeconds();
    std::unique_ptr<AppSession> session = startApp();
    AppDriver& app = session->driver();
    ASSERT_NO_FATAL_FAILURE(signIn(app));

    ASSERT_NO_FATAL_FAILURE(openDoor(app, 0));
    ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::WorkoutPickerScreen")));
    ASSERT_EQ(app.clickItemOf(QStringLiteral("kestrovel::WorkoutCard")), QString());
    ASSERT_NO_FATAL_FAILURE(pairTrainerAndBand(app));
    ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kRidePage), std::chrono::seconds{60}))
        << "the ride page did not follow the pairing";

    ASSERT_TRUE(waitUntil([&] { return app.click(QStringLiteral("Empezar")).isEmpty(); }, std::chrono::seconds{30}))
        << "no start button on the ride page";
    ASSERT_TRUE(app.waitForText(QStringLiteral("Pausar"))) << "the ride did not start";
    ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kRidePage), seconds / 2));

    // Paused, the pause control offers to resume; resumed, it offers to pause again.
    ASSERT_EQ(app.click(QStringLiteral("Pausar")), QString());
    ASSERT_TRUE(app.waitForText(QStringLiteral("Reanudar")));
    ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kRidePage), 3));
    ASSERT_EQ(app.click(QStringLiteral("Reanudar")), QString());
    ASSERT_TRUE(app.waitForText(QStringLiteral("Pausar")));

    ASSERT_EQ(app.click(QStringLiteral("Saltar al siguiente")), QString());
    ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kRidePage), seconds - seconds / 2));
    ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("workout_ride")));

    ASSERT_EQ(app.clickItemOf(QStringLiteral("kestrovel::EndButton")), QString());
    ASSERT_NO_FATAL_FAILURE(confirmEnd(app));
    ASSERT_TRUE(app.waitForText(QStringLiteral("Guardar workout"))) << "no completion view";
    ASSERT_TRUE(app.waitForText(QStringLiteral("¡Felicitaciones!"))) << "the ride recorded nothing";
    ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("completion")));
    ASSERT_EQ(app.click(QStringLiteral("Guardar workout")), QString());
    ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{60}))
        << "the hub did not come back after the save";

    // The store holds the one ride with its figures and one sample a moving second, the skipped step's next among
    // them; the pause is not in them.
    const QStringList rides = rowsOf(databaseFile(), "SELECT workout_name, duration_seconds, avg_power, "
                                                     "avg_heart_rate FROM sessions WHERE deleted_at IS NULL");
    ASSERT_EQ(rides.size(), 1) << rides.join(u',').toStdString();
    const QStringList figures = rides.front().split(QLatin1Char('|'));
    ASSERT_EQ(figures.size(), 4);
    EXPECT_FALSE(figures[0].isEmpty());
    const int duration = figures[1].toInt();
    EXPECT_GE(duration, seconds - 2) << rides.front().toStdString();
    EXPECT_LE(duration, seconds + 8) << rides.front().toStdString();
    EXPECT_GT(figures[2].toInt(), 0) << "no average power";
    EXPECT_GT(figures[3].toInt(), 0) << "no heart rate from the band";
    EXPECT_EQ(numberOf("SELECT count(*) FROM samples"), duration);
    EXPECT_GE(numberOf("SELECT max(bloque) FROM samples"), 1) << "the skip did not reach the next step";

    // Sent once to the service, which keeps it.
    EXPECT_TRUE(waitUntil([&] { return standin.countOf("POST", "/api/sessions") >= 1; }, std::chrono::seconds{60}))
        << "the ride was not uploaded";
    EXPECT_TRUE(waitUntil(
        [&] { return !rowsOf(databaseFile(), "SELECT 1 FROM sessions WHERE synced_at IS NOT NULL").isEmpty(); },
        std::chrono::seconds{30}))
        << "the ride was not marked as sent";
    EXPECT_EQ(standin.countOf("POST", "/api/sessions"), 1);
    EXPECT_EQ(standin.ridesOf(QString::fromLatin1(kEmail)).size(), 1u);

    ASSERT_TRUE(session->quit());
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
    EXPECT_EQ(standin.countOf("POST", "/api/sessions"), 1) << "the ride was sent again";
}

} // namespace
