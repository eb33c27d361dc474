#include "ride_flow_fixture.h"

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

constexpr char kRoutePage[] = "kestrovel::RouteRideScreen";

class RouteRideFlowTest : public RideFlowFixture { };

// The circuit's player draws in its own OpenGL view; without it the page paints the road.
bool showsVideo(AppDriver& app)
{
    for (const ScreenItem& item : app.items()) {
        if (item.className.contains(QLatin1String("VideoView")))
            return true;
    }
    return false;
}

TEST_F(RouteRideFlowTest, TheCircuitOnThePaintedRoadIsRiddenEndedAndStored)
{
    const int seconds = rideSeconds();
    std::unique_ptr<AppSession> session = startApp();
    AppDriver& app = session->driver();
    ASSERT_NO_FATAL_FAILURE(signIn(app));

    ASSERT_NO_FATAL_FAILURE(openDoor(app, 1));
    ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::RoutePickerScreen")));
    // The 3D circuit heads the list.
    ASSERT_EQ(app.clickItemOf(QStringLiteral("kestrovel::RoutePickerCardView")), QString());
    ASSERT_NO_FATAL_FAILURE(pairTrainerAndBand(app));
    ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kRoutePage), std::chrono::seconds{60}))
        << "the route ride did not follow the pairing";

    ASSERT_TRUE(waitUntil([&] { return app.click(QStringLiteral("Empezar")).isEmpty(); }, std::chrono::seconds{30}))
        << "no start button on the route ride";
    ASSERT_NO_FATAL_FAILURE(rideOn(app, QString::fromLatin1(kRoutePage), seconds));
    EXPECT_FALSE(showsVideo(app)) << "the software renderer should get the painted road";
    ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("route_ride")));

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
    EXPECT_TRUE(waitUntil([&] { return standin.countOf("POST", "/api/sessions") >= 1; }, std::chrono::seconds{60}))
        << "the ride was not uploaded";

    ASSERT_TRUE(session->quit());
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
    EXPECT_EQ(standin.countOf("POST", "/api/sessions"), 1);
}

} // namespace
