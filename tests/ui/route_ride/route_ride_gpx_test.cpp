#include "route_ride_fixture.h"

#include "fake_file_panel.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/navigator.h"
#include "ui/pickers/route_picker_model.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// A planner's file of two tracks of two segments each, about 2.2 km with 34 m between its lowest and highest point.
const QString kPlannerFile = QStringLiteral(KESTROVEL_FIXTURES_DIR "/gpx/gpxstudio__with_tracks_and_segments.gpx");

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A route that a rider imports from a GPX file written by a route planner, ridden from "Empezar" to its end and
// stored.
class RouteRideGpxTest : public RouteRideFixture {
protected:
    void SetUp() override
    {
        RouteRideFixture::SetUp();
        openApp();
    }

    // The route as the route picker's import hands it over.
    std::optional<PickedRoute> importFile(const QString& path)
    {
        FakeFilePanel panel;
        RoutePickerModel picker(RoutePickerModel::Services{
            .accounts = context().accounts, .files = panel, .texts = context().l10n, .circuit = {}});
        std::optional<PickedRoute> chosen;
        QObject::connect(&picker, &RoutePickerModel::chosen, &picker,
                         [&chosen](const PickedRoute& route) { chosen = route; });
        QSignalSpy failed(&picker, &RoutePickerModel::failed);
        panel.queueAnswer(path);
        picker.importGpx(root.get());
        EXPECT_TRUE(waitUntil([&] { return chosen.has_value() || !failed.isEmpty(); }));
        EXPECT_TRUE(failed.isEmpty()) << (failed.isEmpty() ? "" : failed.front().front().toString().toStdString());
        return chosen;
    }
};

TEST_F(RouteRideGpxTest, ARoutePlannersFileIsImportedRiddenToItsEndAndStored)
{
    const std::optional<PickedRoute> picked = importFile(kPlannerFile);
    ASSERT_TRUE(picked.has_value());
    const CourseRoute& route = picked->route;
    EXPECT_EQ(picked->worldId, std::nullopt);
    EXPECT_FALSE(route.loop);
    EXPECT_FALSE(route.name.isEmpty());
    ASSERT_GE(route.points.size(), 2u);
    const double length = route.points.back().distanceMeters;
    // The haversine sum over the file's points is 2,231 m; the import resamples and smooths, it does not shorten.
    EXPECT_NEAR(length, 2231.0, 120.0);

    RouteRideScreen* page = openRide(route, picked->worldId);
    ASSERT_TRUE(page);
    click(page->startButton());
    int seconds = 0;
    while (!page->model().isFinished() && seconds < 900) {
        ride(1s, 250);
        ++seconds;
    }
    ASSERT_TRUE(page->model().isFinished()) << "the end of the route was not reached in 15 minutes";
    // The file's hills: the trainer was given grades both ways, not a flat road.
    const std::vector<Grade>& grades = trainer.grades();
    const auto [lowest, highest] = std::minmax_element(grades.begin(), grades.end());
    EXPECT_LT(*lowest, Grade{});
    EXPECT_GT(*highest, Grade{});

    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; })) << "no summary";
    EXPECT_TRUE(dialogShows(kRideSavedTitle));
    const QList<SessionSummary> rides = storedRides();
    ASSERT_EQ(rides.size(), 1);
    EXPECT_EQ(rides.front().workoutName, route.name);
    EXPECT_NEAR(rides.front().distanceMeters, length, 30.0);
    EXPECT_EQ(rides.front().avgPower, 250);
    auto stored = run(context().sessions.findById(rides.front().id));
    ASSERT_TRUE(stored.value().has_value());
    // One sample a second of the ride, the last one at the route's end.
    EXPECT_NEAR(double(stored.value()->samples.size()), seconds, 2);
    EXPECT_NEAR(stored.value()->distanceMeters(), length, 30.0);

    // "Cerrar" closes the summary and the page.
    click(dialog()->button(0));
    ASSERT_TRUE(waitUntil([&] { return pageClosed(); }));
    ride(3s, 250);
    EXPECT_EQ(storedRides().size(), 1);
    EXPECT_EQ(trainer.grades().back(), Grade{});
}

} // namespace
