#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/cyclist_profile.h"
#include "domain/workout.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/scene/ride_scene.h"

#include <QPointer>
#include <QString>

#include <memory>

namespace kestrovel {

class AccountController;
class CompanionChannel;
class CompletionView;
class ExitHooks;
class MedalRepository;
class MedalSync;
class MotionPreference;
class RideScreenModel;
class RideView;
class SessionRepository;
class ShareService;
class SnackBarHost;
class SyncService;
class Trainer;

// The app's services a workout ride uses. All belong to the app root and outlive the page.
struct RideScreenServices {
    SessionRepository& sessions;
    MedalRepository& medals;
    AccountController& accounts;
    SyncService& sync;
    MedalSync& medalSync;
    ShareService& share;
    SnackBarHost& snackBars;
    const Clock& clock;
    Scheduler& scheduler;
    const MotionPreference& motion;
    // Where quitting saves an open ride; none: the window's close does not wait for it.
    ExitHooks* exitHooks = nullptr;
    // The run's companion link; none: the ride is not mirrored to a companion.
    CompanionChannel* companion = nullptr;
    // Where exported FIT files go.
    QString exportDirectory;
    // Where a ride that could not be saved on exit is kept, and noted for the next start; exportDirectory when empty.
    QString keepDirectory;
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
