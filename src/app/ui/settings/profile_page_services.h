#pragma once

#include "core/clock.h"
#include "core/scheduler.h"

namespace kestrovel {

class ProfileRepository;
class ProfileSync;
class SnackBarHost;

// What the settings and profile pages edit the rider's profile through; everything must outlive the page.
struct ProfilePageServices {
    ProfileRepository& profiles;
    ProfileSync& profileSync;
    const Clock& clock;
    Scheduler& scheduler;
    // The window's: "Guardado" stays after the page has closed.
    SnackBarHost& snackBars;
};

} // namespace kestrovel
