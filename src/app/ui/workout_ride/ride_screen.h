#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/cyclist_profile.h"
#include "domain/workout.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/scene/ride_scene.h"

#include <QPointer>

#include <memory>

namespace kestrovel {

class CompanionChannel;
class CompletionView;
class ExitHooks;
class MotionPreference;
class RideScreenModel;
class RideStore;
class RideView;
class SnackBarHost;
class Trainer;

// The app's services a workout ride uses. All belong to the app root and outlive the page.
struct RideScreenServices {
    // Where the ride is saved, synced, exported and, when the save on exit fails, kept.
    std::shared_ptr<RideStore> store;
    SnackBarHost& snackBars;
    const Clock& clock;
    Scheduler& scheduler;
    const MotionPreference& motion;
    // Where quitting saves an open ride; none: the window's close does not wait for it.
    ExitHooks* exitHooks = nullptr;
    // The run's companion link; none: the ride is not mirrored to a companion.
    CompanionChannel* companion = nullptr;
    // The painted road's circuit; empty: the road without its model.
    RideScene::CircuitSource circuit;
    Theme theme;
    // The circuit video behind the ride; none, or a factory that makes none, draws the painted road.
    VideoWorldFactory videoWorld;
};

// The page on which a workout is ridden with the trainer in ERG: the live views while riding, the completion view
// after the end. Its rules are RideScreenModel's; the page shows them, asks before ending and closes when the ride
// is saved or discarded. Back (Escape) never closes it. Closing it by any path tears the ride down once; the
// trainer stays the caller's, who releases it after the page has closed.
class RideScreen final : public Page {
    Q_OBJECT
public:
    RideScreen(Trainer& trainer, Workout workout, CyclistProfile profile, RideScreenServices services,
               QWidget* parent = nullptr);
    ~RideScreen() override;

    bool allowsBack() const override { return false; }

    RideScreenModel& model() const { return *m_model; }
    // The view shown now: one of the two, the other null.
    RideView* rideView() const;
    CompletionView* completionView() const;

protected:
    void showEvent(QShowEvent* event) override;
    void aboutToClose() override;

private:
    void redraw();
    void showCompletion();
    void askToEnd();
    void dismissDialogs();

    RideScreenServices m_services;
    RideScreenModel* m_model = nullptr;
    QPointer<RideView> m_rideView;
    QPointer<CompletionView> m_completion;
};

} // namespace kestrovel
