#pragma once

#include "backend/planned_workouts.h"
#include "domain/course_route.h"
#include "domain/cyclist_profile.h"
#include "domain/workout.h"
#include "ui/hub/home_model.h"
#include "routes/picked_route.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestrovel {

class Trainer;
class Page;

// What a workout ride page is built with. The trainer stays the hub's: the page drives it and never disposes it.
struct WorkoutRideRequest {
    Trainer& trainer;
    Workout workout;
    CyclistProfile profile;
};

// What a route ride page is built with; the same rule for the trainer.
struct RouteRideRequest {
    Trainer& trainer;
    CourseRoute route;
    CyclistProfile profile;
    std::optional<QString> worldId;
};

// How a ride page that failed closes: with this as its result. A ride page that ends normally closes without one.
struct RideFailure {
    QString message;
};

// The pages the hub pushes, each built when it is opened; the navigator takes ownership. An entry left empty is a
// page that the app does not have yet: the hub then says so in a snack bar and opens nothing.
struct HomePages {
    // Result: a Workout.
    std::function<Page*(int ftp, const std::vector<PlannedWorkout>& planned)> workoutPicker;
    // Result: a PickedRoute.
    std::function<Page*()> routePicker;
    // Result: std::unique_ptr<Trainer>, connected; ownership passes to the hub with it.
    std::function<Page*()> pairing;
    std::function<Page*(const WorkoutRideRequest&)> workoutRide;
    std::function<Page*(const RouteRideRequest&)> routeRide;
    // `profileId` is the active profile's, none without one.
    std::function<Page*(HomeDestination destination, const std::optional<QString>& profileId)> destination;
    std::function<Page*()> profile;
    // The companion's remote control. While it is open above the hub, the hub's own bridge is stopped, so that
    // this computer does not publish a hub state of its own nor obey the commands it sends.
    std::function<Page*()> companion;
};

} // namespace kestrovel
