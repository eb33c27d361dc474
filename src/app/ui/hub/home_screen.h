#pragma once

#include "backend/app_version.h"
#include "backend/version_check.h"
#include "ui/hub/home_model.h"
#include "ui/hub/home_pages.h"
#include "ui/hub/hub_companion.h"
#include "ui/hub/ride_launch.h"
#include "ui/hub/ride_launch_slot.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace kestrovel {

class AccountController;
class BackendClient;
class BleCentral;
class Clock;
class CompanionChannel;
class CompanionTile;
class DestinationsStrip;
class DoorsView;
class ExitHooks;
class FilePanel;
class L10n;
class MedalRepository;
class MedalSync;
class Navigator;
class NewVersionNotice;
class ProfileChip;
class ProfileRepository;
class ProfileSync;
class RideBridge;
class Scheduler;
class SessionRepository;
class SnackBarHost;
class SyncService;
class WatchedResult;
struct RideCommand;

// Everything the hub is given. The services, the navigator and the snack bars belong to the root and outlive the
// hub; the hub keeps references and disposes none of them.
struct HomeScreenOptions {
    ProfileRepository& profiles;
    SessionRepository& sessions;
    MedalRepository& medals;
    AccountController& accounts;
    SyncService& sync;
    ProfileSync& profileSync;
    MedalSync& medalSync;
    BleCentral* bleCentral = nullptr;
    Navigator& navigator;
    SnackBarHost& snackBars;
    FilePanel* filePanel = nullptr;
    const Clock& clock;
    Scheduler& scheduler;
    AppVersion version;
    // Whether a version newer than the running one is out; no check when not given.
    std::function<QCoro::Task<std::optional<NewVersion>>(QString running)> checkForNewVersion;
    const L10n& l10n;
    Theme theme;
    HomePages pages;
    // The run's companion link, the root's.
    CompanionChannel& companionChannel;
    // Also told every companion command, after the hub's companion side has obeyed it.
    std::function<void(const RideCommand&)> onCompanionCommand;
    // The 3D circuit's route; the circuit model from the assets when not given.
    std::function<QCoro::Task<std::optional<CourseRoute>>()> loadCircuit;
    // The route suggestion rule; the default one when not given.
    HomeModel::Sources::SuggestRoutes suggestRoutes;
    // The background photograph; the asset when null, and nothing when that is missing too.
    QImage skyPhoto;
    // The app's exit, which waits for a launch to release its trainer; none in tests that never exit.
    ExitHooks* exitHooks = nullptr;
};

// The signed-in rider's home and the only road into a ride: doors and offers lead through a picker and the pairing
// page to a ride page, and the trainer is released when that page closes (see runRideLaunch). One launch runs at
// a time, whichever door, offer or companion command started it. While shown and no ride is open, a RideBridge
// publishes the hub's state to a companion.
class HomeScreen final : public Page {
    Q_OBJECT
public:
    explicit HomeScreen(HomeScreenOptions options, QWidget* parent = nullptr);
    ~HomeScreen() override;

    bool allowsBack() const override { return false; }

    HomeModel& model() const { return *m_model; }
    RideBridge& bridge() const { return *m_bridge; }
    HubCompanion& companion() const { return *m_companion; }
    bool isLaunching() const { return m_launchSlot.isBusy(); }

    // The starts of the doors and offers (what a tap runs).
    void chooseWorkout();
    void chooseRoute();
    void startPlanned(int index);
    void startOffer(int index);
    void openDestination(HomeDestination destination);
    void openProfile();
    // The companion's remote control, with the hub's own bridge stopped while it is open.
    void openCompanion();
    // A ride started from elsewhere (the companion), through the same single launch. `obtainChosenTrainer` may be
    // empty: the pairing page is used then.
    void launchRide(RideLaunchRequest request,
                    std::function<QCoro::Task<std::unique_ptr<Trainer>>()> obtainChosenTrainer = {});

    DoorsView* doors() const { return m_doors; }
    CompanionTile* companionTile() const { return m_companionTile; }
    ProfileChip* profileChip() const { return m_chip; }
    DestinationsStrip* destinations() const { return m_destinations; }
    NewVersionNotice* versionNotice() const { return m_notice; }
    HomeLayout layout() const { return m_layout; }
    // How many times the sky was placed and blurred.
    int skyDraws() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void aboutToClose() override;

private:
    QCoro::Task<> runChooseWorkout(RideLaunchSlot::Lease lease);
    QCoro::Task<> runChooseRoute(RideLaunchSlot::Lease lease);
    QCoro::Task<> runLaunch(RideLaunchRequest request,
                            std::function<QCoro::Task<std::unique_ptr<Trainer>>()> obtainChosenTrainer,
                            RideLaunchSlot::Lease lease);
    // Connects the devices chosen through the companion; `tellRider` shows a failure in a snack bar too.
    std::function<QCoro::Task<std::unique_ptr<Trainer>>()> chosenDevices(bool tellRider);
    RideLaunchContext launchContext() const;
    void companionPageClosed();
    void openPage(Page* page);
    void refresh();
    void applyLayout();

    HomeScreenOptions m_options;
    HomeModel* m_model;
    RideBridge* m_bridge;
    // One watch of the active profile for the hub's whole life.
    std::unique_ptr<WatchedResult> m_profileWatch;
    QMetaObject::Connection m_accountsListener;
    QImage m_skyPhoto;
    struct Sky;
    std::unique_ptr<Sky> m_sky;
    bool m_shownOnce = false;
    RideLaunchSlot m_launchSlot;
    HubCompanion* m_companion;
    // The companion page open above the hub.
    QPointer<Page> m_companionPage;
    HomeLayout m_layout;

    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
    CompanionTile* m_companionTile;
    ProfileChip* m_chip;
    NewVersionNotice* m_notice = nullptr;
    DoorsView* m_doors;
    QScrollArea* m_destinationsScroll;
    DestinationsStrip* m_destinations;
};

} // namespace kestrovel
