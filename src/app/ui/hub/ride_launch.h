#pragma once

#include "ui/hub/home_pages.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace kestrovel {

class ExitHooks;
class Trainer;
class Navigator;
class Page;
class RideBridge;
class SnackBarHost;

// What a ride is started with: no workout and no route rides the demo workout.
struct RideLaunchRequest {
    CyclistProfile profile;
    std::optional<Workout> workout;
    std::optional<PickedRoute> route;
};

// What the launch reaches of the hub. It holds only guarded pointers: the launch outlives the hub when the hub
// is removed while a page is open, and then still releases the trainer.
struct RideLaunchContext {
    QPointer<Navigator> navigator;
    QPointer<SnackBarHost> snackBars;
    // "Still shown": the hub exists and has not closed.
    QPointer<Page> hub;
    QPointer<RideBridge> bridge;
    HomePages pages;
    // The trainer chosen elsewhere (the companion); the pairing page when not given.
    std::function<QCoro::Task<std::unique_ptr<Trainer>>()> obtainChosenTrainer;
    // Held from the start to the end of the launch: when the exit closes the ride page, the trainer is released
    // before the host ends the loop, so the launch always runs to its end.
    QPointer<ExitHooks> exitHooks;
};

// Shown when the app has no page for an entry of HomePages yet.
inline const QString kPageUnavailableText = QStringLiteral("Esta pantalla todavía no está disponible.");

// The one road into a ride and back: a connected trainer (the pairing page's, unless one was chosen elsewhere),
// the bridge stopped, the ride page pushed and awaited, then the trainer disconnected and freed, and the bridge
// started again while the hub is still shown. The launch owns the trainer from the moment it has it until it has
// released it, on every path: no trainer, the hub gone, a ride page that failed (also snack bar and log).
QCoro::Task<> runRideLaunch(RideLaunchContext context, RideLaunchRequest request);

// Ends the link (the FTMS stop included), then frees the trainer. Never throws.
QCoro::Task<> releaseTrainer(std::unique_ptr<Trainer> trainer);

} // namespace kestrovel
