#include "ride_flow_fixture.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

constexpr char kRoutePage[] = "kestrovel::RouteRideScreen";

// The circuit's player draws in its own OpenGL view, shown only while it plays; without it the page paints the
// road.
bool showsVideo(AppDriver& app)
{
    return !app.itemsOf(QStringLiteral("QOpenGLWidget")).empty();
}

// What the app's player reports while the ride goes on.
struct VideoReport {
    bool player = false;
    bool frame = false;
    bool playing = false;
    double rate = 0.0;
};

VideoReport videoReport(AppDriver& app)
{
    const ParsedJson answer = app.request(Json{{"op", "video"}});
    return VideoReport{.player = answer.value("player", false),
                       .frame = answer.value("frame", false),
                       .playing = answer.value("playing", false),
                       .rate = answer.value("rate", 0.0)};
}

// The video was filmed at 30 km/h: a rate that follows the rider is their speed over 30, give or take the correction
// of at most 0.4 that closes a gap.
constexpr double kFilmedKmh = 30.0;

enum class World { PaintedRoad, ForcedVideo };

class RouteRideFlowTest : public RideFlowFixture {
protected:
    void rideTheCircuit(World world);
};

TEST_F(RouteRideFlowTest, TheCircuitOnThePaintedRoadIsRiddenEndedAndStored)
{
    rideTheCircuit(World::PaintedRoad);
}

TEST_F(RouteRideFlowTest, TheCircuitWithItsVideoForcedOnIsRiddenEndedAndStored)
{
    // The video is made by the circuit_video target, which the sanitizer build leaves out.
    if (!QFileInfo::exists(QStringLiteral(KESTROVEL_BUILD_DIR "/assets/route/route.mp4")))
        GTEST_SKIP() << "no circuit video in this build";
    rideTheCircuit(World::ForcedVideo);
}

void RouteRideFlowTest::rideTheCircuit(World world)
{
    const int seconds = rideSeconds();
    std::vector<std::pair<QString, QString>> environment;
    if (world == World::ForcedVideo)
        environment.emplace_back(QStringLiteral("KESTROVEL_VIDEO"), QStringLiteral("force"));
    std::unique_ptr<AppSession> session = startApp(std::move(environment));
    AppDriver& app = session->driver();
    ASSERT_NO_FATAL_FAILURE(signIn(app));

    ASSERT_NO_FATAL_FAILURE(openDoor(app, 1));
    ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::RoutePickerScreen")));
    // The 3D circuit heads the list once its model has loaded: then the list holds it, the test circuit and the
    // import (this account has no catalogue routes).
    ASSERT_TRUE(waitUntil([&] { return app.itemsOf(QStringLiteral("kestrovel::RoutePickerCardView")).size() >= 3; },
                          std::chrono::seconds{30}))
        << "the 3D circuit's card did not show";
    ASSERT_EQ(app.clickItemOf(QStringLiteral("kestrovel::RoutePickerCardView")), QString());
    ASSERT_NO_FATAL_FAILURE(pairTrainerAndBand(app));
    ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kRoutePage), std::chrono::seconds{60}))
        << "the route ride did not follow the pairing";

    ASSERT_TRUE(waitUntil([&] { return app.click(QStringLiteral("Empezar")).isEmpty(); }, std::chrono::seconds{30}))
        << "no start button on the route ride";
    // Ridden a second at a time, with a look at the player after each; the whole ride's length is what is timed, as a
    // loaded machine answers the looks late.
    std::vector<VideoReport> reports;
    QElapsedTimer riding;
    riding.start();
    while (riding.elapsed() < qint64(seconds) * 1000) {
        ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kRoutePage), 1));
        reports.push_back(videoReport(app));
    }
    // Ridden in the 3D circuit's world: the presence reports name it.
    bool inCircuitWorld = false;
    for (const auto& report : standin.requestsTo("POST", "/api/presence/report"))
        inCircuitWorld = inCircuitWorld || report.body.contains("circuito-3d");
    EXPECT_TRUE(inCircuitWorld) << "no presence report from the 3D circuit";
    if (world == World::PaintedRoad) {
        EXPECT_FALSE(showsVideo(app)) << "the software renderer should get the painted road";
        EXPECT_FALSE(reports.back().player) << "a player was made for the software renderer";
        ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("route_ride")));
    } else {
        EXPECT_TRUE(showsVideo(app)) << "the forced circuit video did not play";
        EXPECT_TRUE(reports.back().player && reports.back().frame && reports.back().playing)
            << "player " << reports.back().player << ", frame " << reports.back().frame << ", playing "
            << reports.back().playing;
        ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("route_ride_video")));
    }

    ASSERT_EQ(app.clickItemOf(QStringLiteral("kestrovel::EndButton")), QString());
    ASSERT_NO_FATAL_FAILURE(confirmEnd(app));
    ASSERT_TRUE(app.waitForText(QStringLiteral("Recorrido guardado"), std::chrono::seconds{60}))
        << "no summary of a stored ride";
    ASSERT_EQ(app.click(QStringLiteral("Cerrar")), QString());
    ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{60}));

    const QStringList rides = rowsOf(databaseFile(), "SELECT duration_seconds, distance_meters > 0, avg_power > 0 "
                                                     "FROM sessions WHERE deleted_at IS NULL");
    ASSERT_EQ(rides.size(), 1) << rides.join(u',').toStdString();
    const QStringList figures = rides.front().split(QLatin1Char('|'));
    ASSERT_EQ(figures.size(), 3);
    const int duration = figures[0].toInt();
    EXPECT_GE(duration, seconds - 2) << rides.front().toStdString();
    EXPECT_LE(duration, seconds + 8) << rides.front().toStdString();
    EXPECT_EQ(figures[1], QStringLiteral("1")) << "the ride covered no distance";
    EXPECT_EQ(figures[2], QStringLiteral("1")) << "no power";
    EXPECT_EQ(numberOf("SELECT count(*) FROM samples"), duration);
    if (world == World::ForcedVideo) {
        // Over the last half of the ride, once the video is surely up: the mean rate against the mean speed, and a
        // rate the follow step set rather than the player's own 1.
        const QByteArray sql = "SELECT avg(speed_kmh) FROM samples WHERE elapsed_seconds >= "
                             + QByteArray::number(seconds / 2);
        const QStringList speed = rowsOf(databaseFile(), sql.constData());
        ASSERT_EQ(speed.size(), 1);
        const bool followed = std::any_of(reports.begin(), reports.end(),
                                          [](const VideoReport& r) { return r.rate != 1.0; });
        const auto lastHalf = reports.begin() + std::ptrdiff_t(reports.size() / 2);
        double rates = 0.0;
        for (auto report = lastHalf; report != reports.end(); ++report)
            rates += report->rate;
        const double meanRate = rates / double(reports.end() - lastHalf);
        std::printf("video rate over the ride's second half: mean %.3f for a mean speed of %s km/h\n", meanRate,
                    qPrintable(speed.front()));
        EXPECT_TRUE(followed) << "the rate stayed the player's own";
        EXPECT_NEAR(meanRate, speed.front().toDouble() / kFilmedKmh, 0.3)
            << "mean speed " << speed.front().toStdString();
    }
    EXPECT_TRUE(waitUntil([&] { return standin.countOf("POST", "/api/sessions") >= 1; }, std::chrono::seconds{60}))
        << "the ride was not uploaded";

    ASSERT_TRUE(session->quit());
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
    EXPECT_EQ(standin.countOf("POST", "/api/sessions"), 1);
}

} // namespace
