#pragma once

#include "app/app_context.h"
#include "app/root_screen.h"
#include "app/store_error_screen.h"
#include "backend/app_version.h"
#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace kestrovel {

class AccountController;
class BackendClient;
class CompanionChannel;
class AppDatabase;
class Clock;
class ExitHooks;
class L10n;
class MedalRepository;
class MedalSync;
class Navigator;
class ProfileRepository;
class ProfileSync;
class Scheduler;
class SessionRepository;
class SnackBarHost;
class SyncService;
struct PlatformServices;

// What the run uses in place of production's, each when given: tests and benchmarks run on fake time, a temporary
// store and the stand-in service. The host leaves all of it.
struct AppRootOverrides {
    // The app's own clock and Qt timers when not given.
    const Clock* clock = nullptr;
    Scheduler* scheduler = nullptr;
    std::optional<QString> databaseFile;
    std::optional<QString> baseUrl;
    std::optional<QString> legacyAccountFile;
    // The signed-in screen; the hub when not given.
    SignedInScreenFactory makeSignedInScreen;
    // A splash already on screen (the host's first frame), made with this root's clock and scheduler: the root
    // takes it as its first screen instead of making another, so the ring turns on without a jump.
    Page* splash = nullptr;
};

struct AppRootOptions {
    // Everything here must outlive the root. The keychain and network reachability must be set.
    PlatformServices& platform;
    const L10n& l10n;
    AppVersion version;
    Theme theme;
    AppRootOverrides overrides;
};

// The root of the window: hosts the one Navigator and the window's snack bars, owns the services that live for the
// whole run (database, three repositories, account controller, three syncs), runs the start-up sequence, follows
// the account with the root screen and tears everything down at exit.
//
// The account controller is made with the root; every other service on first use, each building what it needs
// first. The start-up sequence begins in the constructor and runs up to its first wait there; the SQL runs on the
// database worker, so the splash paints meanwhile. The root screen is replaced only when its kind changes, so an
// account notification that keeps the rider signed in keeps the signed-in screen and the pages over it.
//
// At exit (its ExitHooks' teardown): the pages close, the account listener goes, the upload service stops and goes,
// then the medal and profile syncs, then the account controller (cancelling its heartbeat and requests), then the
// database closes after the jobs already issued; the repositories and the database are freed only after that.
// UI thread.
class AppRoot final : public QWidget {
    Q_OBJECT
public:
    explicit AppRoot(AppRootOptions options, QWidget* parent = nullptr);
    ~AppRoot() override;

    Navigator& navigator() const { return *m_navigator; }
    SnackBarHost& snackBars() const { return *m_snackBars; }
    ExitHooks& exitHooks() const { return *m_exitHooks; }
    const Clock& clock() const { return *m_clock; }
    Scheduler& scheduler() const { return *m_scheduler; }

    RootScreenKind rootScreenKind() const { return m_kind; }
    bool isReady() const { return m_ready; }
    const std::optional<StoreFailure>& storeFailure() const { return m_storeFailure; }

    // Each made on first use; the same instance for the whole run. Not to be called once the exit has begun.
    AccountController& accounts();
    AppDatabase& database();
    ProfileRepository& profiles();
    SessionRepository& sessions();
    MedalRepository& medals();
    SyncService& syncService();
    ProfileSync& profileSync();
    MedalSync& medalSync();
    // What the screens are handed.
    AppContext& context();

    // Which services exist so far, for tests of the creation order.
    bool hasDatabase() const { return bool(m_db); }
    bool hasSessions() const { return bool(m_sessions); }
    bool hasSyncService() const { return bool(m_sync); }
    bool hasMedalSync() const { return bool(m_medalSync); }

Q_SIGNALS:
    // After the navigator's root was replaced by a screen of another kind.
    void rootScreenChanged(RootScreenKind kind);
    // The teardown has disposed every service and closed the database.
    void tornDown();

private:
    QCoro::Task<> start();
    // The store's open failure, or nothing when it opens: tells a failed step from a store that cannot open.
    QCoro::Task<std::optional<QString>> openFailure();
    // The folder of the database file, where rides that failed to save at exit are kept.
    QString dataFolder();
    void tellKeptRides();
    void accountChanged();
    void tellAccountNotStored();
    void syncOnLogin();
    void showRootScreen();
    Page* makeScreen(RootScreenKind kind);
    QCoro::Task<> teardown();

    AppRootOptions m_options;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<Scheduler> m_ownScheduler;
    const Clock* m_clock;
    Scheduler* m_scheduler;
    Navigator* m_navigator;
    SnackBarHost* m_snackBars;
    ExitHooks* m_exitHooks;

    // Declared in the order they are built; the teardown frees them in its own order.
    std::unique_ptr<AccountController> m_accounts;
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<ProfileRepository> m_profiles;
    std::unique_ptr<SessionRepository> m_sessions;
    std::unique_ptr<MedalRepository> m_medals;
    std::unique_ptr<SyncService> m_sync;
    std::unique_ptr<ProfileSync> m_profileSync;
    std::unique_ptr<MedalSync> m_medalSync;
    std::unique_ptr<CompanionChannel> m_companion;
    // The version check's own client, with a short time-out.
    std::unique_ptr<BackendClient> m_versionClient;
    std::unique_ptr<AppContext> m_context;

    QMetaObject::Connection m_accountListener;
    bool m_ready = false;
    bool m_exiting = false;
    bool m_toldAccountNotStored = false;
    std::optional<StoreFailure> m_storeFailure;
    RootScreenKind m_kind = RootScreenKind::Splash;
};

} // namespace kestrovel
