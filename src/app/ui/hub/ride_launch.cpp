/*
 * Runs one ride from getting a trainer to letting it go, as a chain of coroutines. runRideLaunch
 * takes the trainer from obtainTrainer, lends it to the ride page, waits for that page to close
 * and hands the trainer to releaseTrainer. The hub may go during any of the waits, so the guarded
 * pointers are tested again after them. A failure is kept as text until the trainer has been
 * released.
 */
#include "ui/hub/ride_launch.h"

#include "companion/ride_bridge.h"
#include "core/log.h"
#include "trainer/trainer.h"
#include "trainer/heart_rate_monitor.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page.h"
#include "ui/kit/snack_bar_host.h"

namespace kestrovel {

namespace {

void showSnackBar(const QPointer<SnackBarHost>& snackBars, const QString& text)
{
    if (snackBars)
        snackBars->showSnackBar(SnackBar{.text = text});
}

// A null result means there is no trainer and ends the launch quietly. The hub and navigator are
// tested here only for the pairing road; a trainer chosen elsewhere is covered by the caller's own
// test.
QCoro::Task<std::unique_ptr<Trainer>> obtainTrainer(const RideLaunchContext& context)
{
    if (context.obtainChosenTrainer)
        co_return co_await context.obtainChosenTrainer();
    if (!Page::isLive(context.hub) || !context.navigator)
        co_return std::unique_ptr<Trainer>{};
    Page* pairing = context.pages.pairing ? context.pages.pairing() : nullptr;
    if (!pairing) {
        showSnackBar(context.snackBars, kPageUnavailableText);
        co_return std::unique_ptr<Trainer>{};
    }
    std::optional<std::unique_ptr<Trainer>> chosen
        = co_await context.navigator->push<std::unique_ptr<Trainer>>(pairing);
    // An empty optional means the pairing page closed without a result, which becomes a null
    // trainer.
    co_return chosen ? std::move(*chosen) : nullptr;
}

} // namespace

QCoro::Task<> releaseTrainer(std::unique_ptr<Trainer> trainer)
{
    if (!trainer)
        co_return;
    // Freeing alone would leave the link up and the last ERG target held on the trainer.
    try {
        co_await trainer->disconnect();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Hub: the trainer did not disconnect cleanly: %1").arg(QString::fromUtf8(e.what())));
    }
    trainer.reset();
}

QCoro::Task<> runRideLaunch(RideLaunchContext context, RideLaunchRequest request)
{
    // Let go when this frame ends, on every path below.
    const ExitHooks::Hold exitHold = context.exitHooks ? context.exitHooks->hold() : ExitHooks::Hold();
    std::unique_ptr<Trainer> trainer = co_await obtainTrainer(context);
    if (!trainer)
        co_return;
    // The hub may have gone while the trainer was being obtained. The launch already owns a
    // trainer by now, so it has to be released before leaving.
    if (!Page::isLive(context.hub) || !context.navigator) {
        co_await releaseTrainer(std::move(trainer));
        co_return;
    }
    // The ride page has the companion link while it is open.
    if (context.bridge)
        context.bridge->stop();

    // Carried out of the try block because C++ allows no co_await inside a catch handler, and the
    // release below must be awaited.
    std::optional<QString> failure;
    try {
        Page* ride = nullptr;
        if (request.route) {
            if (context.pages.routeRide) {
                // The page gets the trainer itself, not the unique_ptr, so ownership stays in this
                // frame until the page has closed.
                ride = context.pages.routeRide(RouteRideRequest{
                    .trainer = *trainer,
                    .route = request.route->route,
                    .profile = request.profile,
                    .worldId = request.route->worldId,
                });
            }
        } else if (context.pages.workoutRide) {
            ride = context.pages.workoutRide(WorkoutRideRequest{
                .trainer = *trainer,
                .workout = request.workout.value_or(demoWorkout()),
                .profile = request.profile,
            });
        }
        if (!ride) {
            failure = kPageUnavailableText;
        } else {
            const std::optional<RideFailure> failed = co_await context.navigator->push<RideFailure>(ride);
            if (failed)
                failure = failed->message;
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }

    // Awaited before the bridge restarts, so the ride's trainer has been let go by the time the
    // companion link returns.
    co_await releaseTrainer(std::move(trainer));
    if (Page::isLive(context.hub) && context.bridge)
        context.bridge->start();
    // Nobody awaits a click handler: the failure ends here, told to the rider.
    if (failure) {
        logLine(QStringLiteral("Hub: the ride page failed: %1").arg(*failure));
        showSnackBar(context.snackBars, *failure);
    }
}

} // namespace kestrovel
