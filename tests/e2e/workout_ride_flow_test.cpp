#include "fit_sdk_decoder.h"
#include "ride_flow_fixture.h"
#include "ui/history/history_list.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

class WorkoutRideFlowTest : public RideFlowFixture {
protected:
    QString exportFile() const { return dir.filePath(QStringLiteral("exported/ride.fit")); }

    // From the hub: history, the one ride, its download button, and the save dialog, where the rider types the full
    // path of the file and presses Return.
    void exportFromHistory(AppDriver& app, const QString& workoutName)
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("exported")));
        ASSERT_EQ(app.click(QStringLiteral("Historial")), QString());
        ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::HistoryScreen")));
        // The rows are painted by the list, not widgets of their own: the first one is at the list's top. The list
        // shows once the rides have loaded.
        std::vector<ScreenItem> lists;
        ASSERT_TRUE(waitUntil([&] {
            lists = app.itemsOf(QStringLiteral("kestrovel::HistoryList"));
            return lists.size() == 1;
        })) << "the history shows no ride";
        ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("history_ride")));
        const QPoint firstRow(lists.front().rect.center().x(), lists.front().rect.top() + HistoryList::kRowHeight / 2);
        ASSERT_TRUE(waitUntil(
            [&] {
                return app.clickAt(firstRow).isEmpty()
                    && app.waitForTop(QStringLiteral("kestrovel::SessionDetailScreen"), std::chrono::seconds{2});
            },
            std::chrono::seconds{30}))
            << "the history shows no ride to open";
        ASSERT_TRUE(app.waitForText(workoutName)) << "the ride's page is not titled with its workout";

        ASSERT_TRUE(waitUntil([&] { return app.click(QStringLiteral("Descargar .fit")).isEmpty(); }))
            << "no download button once the ride is loaded";
        ASSERT_TRUE(waitUntil([&] { return app.modalClass() == QLatin1String("QFileDialog"); })) << "no save dialog";
        std::optional<ScreenItem> nameField;
        for (const ScreenItem& item : app.items()) {
            if (item.window == QLatin1String("QFileDialog") && item.objectName == QLatin1String("fileNameEdit"))
                nameField = item;
        }
        ASSERT_TRUE(nameField.has_value()) << "the save dialog has no file name field";
        ASSERT_EQ(app.clickAt(nameField->rect.center()), QString());
        ASSERT_EQ(app.key(QStringLiteral("A"), QStringLiteral("ctrl")), QString());
        ASSERT_EQ(app.type(exportFile()), QString());
        // The dialog over the ride's page, kept with the test's files: Qt's own dialog, in Spanish.
        const QString picture = dir.filePath(QStringLiteral("export_dialog.png"));
        ASSERT_EQ(app.grab(picture, 960), QString());
        EXPECT_TRUE(showsSomething(QImage(picture)));
        ASSERT_EQ(app.key(QStringLiteral("Return")), QString());
        ASSERT_TRUE(waitUntil([&] { return app.modalClass().isEmpty(); })) << "the save dialog stayed";
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(exportFile()).size() > 0; }))
            << "nothing was written at " << exportFile().toStdString();
        EXPECT_EQ(app.topClass(), QStringLiteral("kestrovel::SessionDetailScreen"));
        ASSERT_EQ(app.click(QStringLiteral("Volver")), QString());
        ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::HistoryScreen")));
    }

    // The file decodes with the FIT SDK: one record a moving second, the laps the steps ran in, and a session whose
    // figures are the stored ride's.
    void checkExportedFile(int duration)
    {
        const nlohmann::json results = decodeWithFitSdk({exportFile()});
        ASSERT_EQ(results.size(), 1u);
        const nlohmann::json& result = results[0];
        EXPECT_TRUE(result["isFIT"].get<bool>());
        EXPECT_TRUE(result["integrity"].get<bool>());
        EXPECT_EQ(result["errors"], nlohmann::json::array());
        const nlohmann::json& messages = result["messages"];

        ASSERT_TRUE(messages.contains("recordMesgs"));
        const nlohmann::json& records = messages["recordMesgs"];
        EXPECT_EQ(records.size(), size_t(duration));
        // The records are the stored samples, in order.
        const QStringList powers = rowsOf(databaseFile(), "SELECT power FROM samples ORDER BY elapsed_seconds");
        ASSERT_EQ(records.size(), size_t(powers.size()));
        ASSERT_FALSE(powers.isEmpty());
        for (const qsizetype k : {qsizetype(0), powers.size() / 2, powers.size() - 1}) {
            SCOPED_TRACE(k);
            EXPECT_EQ(records[size_t(k)].value("power", -1), powers[k].toInt());
        }

        // A lap for each run of one step, so the skip shows as a lap of its own.
        int runs = 0;
        QString previous;
        for (const QString& step : rowsOf(databaseFile(), "SELECT bloque FROM samples ORDER BY elapsed_seconds")) {
            runs += runs == 0 || step != previous ? 1 : 0;
            previous = step;
        }
        ASSERT_TRUE(messages.contains("lapMesgs"));
        EXPECT_GE(runs, 2);
        EXPECT_EQ(messages["lapMesgs"].size(), size_t(runs));

        ASSERT_TRUE(messages.contains("sessionMesgs"));
        ASSERT_EQ(messages["sessionMesgs"].size(), 1u);
        const nlohmann::json& summary = messages["sessionMesgs"][0];
        const QStringList stored = rowsOf(databaseFile(), "SELECT avg_power, max_power, distance_meters FROM sessions");
        ASSERT_EQ(stored.size(), 1);
        const QStringList figures = stored.front().split(QLatin1Char('|'));
        EXPECT_DOUBLE_EQ(summary.value("totalTimerTime", 0.0), double(duration));
        EXPECT_EQ(summary.value("numLaps", 0), runs);
        EXPECT_EQ(summary.value("avgPower", -1), figures[0].toInt());
        EXPECT_EQ(summary.value("maxPower", -1), figures[1].toInt());
        EXPECT_GT(summary.value("avgPower", 0), 50) << "an idle trainer's power";
        EXPECT_LT(summary.value("maxPower", 2000), 1000);
        // A sane distance: the stored one, at a speed a trainer rides.
        const double distance = summary.value("totalDistance", 0.0);
        EXPECT_NEAR(distance, figures[2].toDouble(), 0.01);
        EXPECT_GT(distance / duration, 2.0) << distance << " m in " << duration << " s";
        EXPECT_LT(distance / duration, 20.0) << distance << " m in " << duration << " s";
    }
};

TEST_F(WorkoutRideFlowTest, PairRidePauseSkipEndAndSaveReachesTheStoreAndTheServiceOnce)
{
    const int seconds = rideSeconds();
    std::unique_ptr<AppSession> session = startApp();
    AppDriver& app = session->driver();
    ASSERT_NO_FATAL_FAILURE(signIn(app));

    ASSERT_NO_FATAL_FAILURE(startWorkoutRide(app));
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

    ASSERT_NO_FATAL_FAILURE(exportFromHistory(app, figures[0]));
    ASSERT_NO_FATAL_FAILURE(checkExportedFile(duration));

    ASSERT_TRUE(session->quit());
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
    EXPECT_EQ(standin.countOf("POST", "/api/sessions"), 1) << "the ride was sent again";
}

} // namespace
