#pragma once

#include "app_flow_fixture.h"

#include <QElapsedTimer>

namespace kestrovel::test {

inline constexpr char kRidePage[] = "kestrovel::RideScreen";

// The rides' flows: into a ride through the hub's doors and the pairing page, riding for a while, and the ride's
// traces in the store.
class RideFlowFixture : public AppFlowFixture {
protected:
    // How long each ride runs: KESTROVEL_E2E_RIDE_SECONDS, a full minute unless a run asks for less.
    static int rideSeconds()
    {
        bool ok = false;
        const int seconds = qEnvironmentVariableIntValue("KESTROVEL_E2E_RIDE_SECONDS", &ok);
        return ok && seconds > 0 ? seconds : 60;
    }

    // Opens one of the hub's two doors: 0 the workout's, 1 the free ride's (neither has offers here).
    void openDoor(AppDriver& app, int door)
    {
        ASSERT_EQ(app.itemsOf(QStringLiteral("painted:kestrovel::DoorsView")).size(), 2u)
            << "the hub's doors show offers";
        ASSERT_EQ(app.clickItemOf(QStringLiteral("painted:kestrovel::DoorsView"), door), QString());
    }

    // On the pairing page: chooses the simulated trainer (the upper list) and band (the lower) and connects.
    void pairTrainerAndBand(AppDriver& app)
    {
        ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::PairingScreen")));
        const QString tile = QStringLiteral("kestrovel::DeviceTile");
        ASSERT_TRUE(waitUntil([&] { return app.itemsOf(tile).size() >= 2; }, std::chrono::seconds{30}))
            << "the scan did not find the simulated trainer and band";
        ASSERT_EQ(app.clickItemOf(tile, 0), QString());
        ASSERT_EQ(app.clickItemOf(tile, 1), QString());
        ASSERT_TRUE(waitUntil([&] { return app.click(QStringLiteral("Conectar")).isEmpty(); }))
            << "no connect button once a trainer is chosen";
    }

    // From the hub through the workout door into the first workout with the simulated trainer and band, started.
    void startWorkoutRide(AppDriver& app)
    {
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{90}));
        ASSERT_NO_FATAL_FAILURE(openDoor(app, 0));
        ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::WorkoutPickerScreen")));
        ASSERT_EQ(app.clickItemOf(QStringLiteral("kestrovel::WorkoutCard")), QString());
        ASSERT_NO_FATAL_FAILURE(pairTrainerAndBand(app));
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kRidePage), std::chrono::seconds{60}))
            << "the ride page did not follow the pairing";
        ASSERT_TRUE(waitUntil([&] { return app.click(QStringLiteral("Empezar")).isEmpty(); }, std::chrono::seconds{30}))
            << "no start button on the ride page";
        ASSERT_TRUE(app.waitForText(QStringLiteral("Pausar"))) << "the ride did not start";
    }

    // Rides on for `seconds` of real time, checking every half second that the ride page is still the top one.
    void rideOn(AppDriver& app, const QString& page, int seconds)
    {
        QElapsedTimer riding;
        riding.start();
        while (riding.elapsed() < qint64(seconds) * 1000) {
            QTest::qWait(500);
            ASSERT_EQ(app.topClass(), page) << "the ride page went after " << riding.elapsed() << " ms";
        }
    }

    // Answers the end confirmation with its "Terminar" once it shows (the end control under the dialog is named so
    // too).
    void confirmEnd(AppDriver& app)
    {
        ASSERT_TRUE(app.waitForText(QStringLiteral("¿Terminar el entrenamiento?")));
        std::optional<ScreenItem> finish;
        for (const ScreenItem& item : app.itemsOf(QStringLiteral("kestrovel::Button"))) {
            if (item.text == QLatin1String("Terminar"))
                finish = item;
        }
        ASSERT_TRUE(finish.has_value()) << "the confirmation has no \"Terminar\"";
        ASSERT_EQ(app.clickAt(finish->rect.center()).toStdString(), std::string());
    }

    // The number the query's one row holds, or -1.
    int numberOf(const char* sql) const
    {
        const QStringList rows = rowsOf(databaseFile(), sql);
        bool ok = false;
        const int value = rows.size() == 1 ? rows.front().toInt(&ok) : -1;
        return ok ? value : -1;
    }
};

} // namespace kestrovel::test
