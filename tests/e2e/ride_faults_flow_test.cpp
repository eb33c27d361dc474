#include "ride_flow_fixture.h"

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

constexpr char kTrainerLost[] = "Rodillo sin señal · reconectando";

// Rides that go wrong on the way: the trainer's link, the service, the process itself. Each ride is short; none
// needs a full minute.
class RideFaultsFlowTest : public RideFlowFixture {
protected:
    // Ends the ride and waits for the completion view with its save button.
    void endRide(AppDriver& app)
    {
        ASSERT_EQ(app.clickItemOf(QStringLiteral("kestrovel::EndButton")), QString());
        ASSERT_NO_FATAL_FAILURE(confirmEnd(app));
        ASSERT_TRUE(app.waitForText(QStringLiteral("Guardar workout"))) << "no completion view";
    }

    void saveRide(AppDriver& app)
    {
        ASSERT_EQ(app.click(QStringLiteral("Guardar workout")), QString());
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{60}))
            << "the hub did not come back after the save";
    }

    // What the simulated trainer is doing, as the app's test endpoint reports it.
    static ParsedJson trainerOf(AppDriver& app)
    {
        const ParsedJson answer = app.request(Json{{"op", "simulator"}});
        const auto trainer = answer.find("trainer");
        return trainer != answer.end() && trainer->is_object() ? *trainer : ParsedJson::object();
    }

    static bool linked(const ParsedJson& trainer) { return trainer.value("linked", false); }

    // The trainer holds an ERG target of some watts.
    static bool inErg(const ParsedJson& trainer)
    {
        const auto target = trainer.find("targetWatts");
        return trainer.value("mode", std::string()) == "erg" && target != trainer.end() && target->is_number()
            && target->get<int>() > 0;
    }

    // Every stored ride has one sample a second of its moving time, and no sample lacks its ride.
    void expectEveryRideWhole()
    {
        const QStringList rides = rowsOf(databaseFile(), "SELECT s.id, s.duration_seconds, "
                                                         "(SELECT count(*) FROM samples m WHERE m.session_id = s.id) "
                                                         "FROM sessions s");
        for (const QString& ride : rides) {
            const QStringList columns = ride.split(QLatin1Char('|'));
            ASSERT_EQ(columns.size(), 3);
            EXPECT_EQ(columns[2].toInt(), columns[1].toInt()) << "a torn ride: " << ride.toStdString();
            EXPECT_GT(columns[2].toInt(), 0) << ride.toStdString();
        }
        EXPECT_EQ(numberOf("SELECT count(*) FROM samples WHERE session_id NOT IN (SELECT id FROM sessions)"), 0)
            << "samples without their ride";
    }
};

// The trainer goes out of reach for 5 s in the middle of an ERG ride: the page stays and says so, the app links
// again on its own, and the trainer, which forgot its target with the link, is given one again.
TEST_F(RideFaultsFlowTest, ATrainerOutOfReachForFiveSecondsIsLinkedAgainAndGetsItsErgTargetBack)
{
    std::unique_ptr<AppSession> session = startApp();
    AppDriver& app = session->driver();
    ASSERT_NO_FATAL_FAILURE(signIn(app));
    ASSERT_NO_FATAL_FAILURE(startWorkoutRide(app));
    QElapsedTimer riding;
    riding.start();

    ASSERT_TRUE(waitUntil([&] { return inErg(trainerOf(app)); }, std::chrono::seconds{15}))
        << "the workout did not put the trainer in ERG: " << trainerOf(app).dump();
    ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kRidePage), 3));
    const int attemptsBefore = trainerOf(app).value("connectAttempts", 0);

    const ParsedJson dropped
        = app.request(Json{{"op", "simulate"}, {"device", "trainer"}, {"event", "drop-link"}, {"seconds", 5}});
    ASSERT_FALSE(dropped.contains("error")) << dropped.dump();
    QElapsedTimer away;
    away.start();
    const ParsedJson lost = trainerOf(app);
    EXPECT_FALSE(linked(lost));
    EXPECT_FALSE(inErg(lost)) << "a trainer forgets its target with its link";
    EXPECT_TRUE(app.waitForText(QString::fromUtf8(kTrainerLost), std::chrono::seconds{10}))
        << "the ride page does not tell that the trainer is lost";

    // The page stays through the loss until the app has the trainer back.
    bool back = false;
    while (!back && away.elapsed() < 30000) {
        QTest::qWait(250);
        ASSERT_EQ(app.topClass(), QString::fromLatin1(kRidePage)) << "the ride page went during the link loss";
        back = linked(trainerOf(app));
    }
    ASSERT_TRUE(back) << "the app did not link the trainer again: " << trainerOf(app).dump();
    EXPECT_GE(away.elapsed(), 5000) << "linked while the trainer was out of reach";
    EXPECT_GT(trainerOf(app).value("connectAttempts", 0), attemptsBefore + 1) << "no failed attempt while out of reach";
    EXPECT_TRUE(waitUntil([&] { return inErg(trainerOf(app)); }, std::chrono::seconds{10}))
        << "ERG did not come back: " << trainerOf(app).dump();
    EXPECT_TRUE(waitUntil([&] { return !app.itemWithText(QString::fromUtf8(kTrainerLost)).has_value(); },
                          std::chrono::seconds{10}))
        << "the lost-trainer notice stays";
    ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kRidePage), 3));
    ASSERT_TRUE(app.itemWithText(QStringLiteral("Pausar")).has_value()) << "the ride is no longer running";
    const int riddenSeconds = int(riding.elapsed() / 1000);

    ASSERT_NO_FATAL_FAILURE(endRide(app));
    ASSERT_NO_FATAL_FAILURE(saveRide(app));

    // The ride went on through the loss: the link was back before the stale readings could auto-pause the workout,
    // so the moving time covers the whole ride (the end's confirmation adds a little).
    const int duration = numberOf("SELECT duration_seconds FROM sessions");
    EXPECT_GE(duration, riddenSeconds - 2) << "ridden " << riddenSeconds << " s";
    EXPECT_LE(duration, riddenSeconds + 4) << "ridden " << riddenSeconds << " s";
    ASSERT_NO_FATAL_FAILURE(expectEveryRideWhole());
    EXPECT_GT(numberOf("SELECT count(*) FROM samples WHERE power > 0 AND elapsed_seconds > "
                       "(SELECT max(elapsed_seconds) - 3 FROM samples)"),
              0)
        << "no power after the link came back";
    ASSERT_TRUE(session->quit());
}

// The service answers every upload with 503 for a while: the saved ride stays pending, also through a start during
// the outage, and once the service is back the next start uploads it, once.
TEST_F(RideFaultsFlowTest, ARideSavedDuringAServiceOutageStaysPendingAndIsUploadedOnceAfterIt)
{
    standin.addFault("POST", "/api/sessions", standin::Fault{.status = 503, .times = standin::Fault::kEvery});
    {
        std::unique_ptr<AppSession> session = startApp();
        AppDriver& app = session->driver();
        ASSERT_NO_FATAL_FAILURE(signIn(app));
        ASSERT_NO_FATAL_FAILURE(startWorkoutRide(app));
        ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kRidePage), 8));
        ASSERT_NO_FATAL_FAILURE(endRide(app));
        ASSERT_NO_FATAL_FAILURE(saveRide(app));
        ASSERT_TRUE(waitUntil([&] { return standin.countOf("POST", "/api/sessions") >= 1; }, std::chrono::seconds{30}))
            << "the save did not try the upload";
        // Let the refused answer reach the app before looking.
        ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kHome), 2));
        EXPECT_EQ(numberOf("SELECT count(*) FROM sessions WHERE synced_at IS NULL"), 1);
        ASSERT_TRUE(session->quit());
    }
    EXPECT_EQ(numberOf("SELECT count(*) FROM sessions WHERE synced_at IS NULL"), 1);

    // A start while the service still refuses tries again and leaves the ride pending.
    {
        const int refused = standin.countOf("POST", "/api/sessions");
        std::unique_ptr<AppSession> session = startApp();
        AppDriver& app = session->driver();
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{90}));
        ASSERT_TRUE(
            waitUntil([&] { return standin.countOf("POST", "/api/sessions") > refused; }, std::chrono::seconds{30}))
            << "no upload at the start";
        ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kHome), 2));
        ASSERT_TRUE(session->quit());
    }
    EXPECT_EQ(numberOf("SELECT count(*) FROM sessions WHERE synced_at IS NULL"), 1);
    EXPECT_TRUE(standin.ridesOf(QString::fromLatin1(kEmail)).empty());

    // The service is back. The app retries every two minutes while it runs, and at every start; the start is the
    // retry a test can wait for.
    standin.clearFaults();
    const int beforeRecovery = standin.countOf("POST", "/api/sessions");
    std::unique_ptr<AppSession> session = startApp();
    AppDriver& app = session->driver();
    ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{90}));
    EXPECT_TRUE(waitUntil([&] { return numberOf("SELECT count(*) FROM sessions WHERE synced_at IS NOT NULL") == 1; },
                          std::chrono::seconds{30}))
        << "the ride was not uploaded once the service was back";
    ASSERT_TRUE(session->quit());
    EXPECT_EQ(standin.countOf("POST", "/api/sessions"), beforeRecovery + 1) << "one accepted upload";
    EXPECT_EQ(standin.ridesOf(QString::fromLatin1(kEmail)).size(), 1u);
    EXPECT_EQ(integrityOf(databaseFile()).toStdString(), "ok");
}

// SIGTERM at a few moments of the save started by "Guardar workout", and once while riding: the app leaves on its
// own, its store is sound, and each ride is there whole (its row and one sample a moving second) or not at all,
// never twice. The exit waits for a save under way and saves a ride still running, so every ride is kept.
TEST_F(RideFaultsFlowTest, SigtermDuringTheSaveLeavesASoundStoreWithEachRideWhole)
{
    struct Case {
        const char* what;
        bool saveClicked;
        int delayMs;
    };
    const Case cases[] = {
        {"with the click on the save", true, 0},     {"20 ms into the save", true, 20},
        {"80 ms into the save", true, 80},           {"250 ms into the save", true, 250},
        {"while riding, before any save", false, 0},
    };
    int rides = 0;
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<AppSession> session = startApp();
        AppDriver& app = session->driver();
        if (std::exchange(first, false)) {
            ASSERT_NO_FATAL_FAILURE(signIn(app));
        }
        ASSERT_NO_FATAL_FAILURE(startWorkoutRide(app));
        ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kRidePage), 4));
        if (c.saveClicked) {
            ASSERT_NO_FATAL_FAILURE(endRide(app));
            ASSERT_EQ(app.click(QStringLiteral("Guardar workout")), QString());
        }
        if (c.delayMs > 0)
            QTest::qWait(c.delayMs);
        session->driver().disconnect();
        session->process().terminate();
        ASSERT_TRUE(session->process().waitForFinished(30000)) << "the app did not leave on SIGTERM";
        EXPECT_EQ(session->process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(session->process().exitCode(), 0);

        EXPECT_EQ(integrityOf(databaseFile()).toStdString(), "ok");
        ASSERT_NO_FATAL_FAILURE(expectEveryRideWhole());
        const int stored = numberOf("SELECT count(*) FROM sessions");
        EXPECT_EQ(stored, rides + 1) << "the ride was lost or saved twice";
        rides = stored;
    }
}

} // namespace
