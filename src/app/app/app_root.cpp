#include "app/app_root.h"

#include "app/splash_screen.h"
#include "backend/account_controller.h"
#include "backend/backend_client.h"
#include "backend/backend_companion_channel.h"
#include "backend/medal_sync.h"
#include "backend/profile_sync.h"
#include "backend/signed_in_client.h"
#include "backend/sync_service.h"
#include "config.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "data/app_database.h"
#include "data/medal_repository.h"
#include "data/profile_repository.h"
#include "data/session_repository.h"
#include "export/session_export.h"
#include "l10n/l10n.h"
#include "platform/platform_services.h"
#include "ride/kept_rides.h"
#include "ride/ride_store.h"
#include "ui/account/account_screen.h"
#include "ui/account/link_device_screen.h"
#include "ui/account/verify_pending_screen.h"
#include "ui/achievements/achievements_screen.h"
#include "ui/companion/companion_screen.h"
#include "ui/friends/friends_screen.h"
#include "ui/history/history_screen.h"
#include "ui/pairing/pairing_screen.h"
#include "ui/pickers/route_picker_screen.h"
#include "trainer/ftms_trainer.h"
#include "trainer/heart_rate_monitor.h"
#include "ui/pickers/workout_picker_screen.h"
#include "ui/route_ride/route_ride_screen.h"
#include "ui/scene/route_video_world.h"
#include "ui/hub/home_screen.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/settings/profile_screen.h"
#include "ui/settings/settings_screen.h"
#include "trainer/ftms_trainer.h"
#include "trainer/heart_rate_monitor.h"
#include "ui/pickers/route_picker_model.h"
#include "ui/workout_ride/ride_screen.h"

#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>

#include <utility>

namespace kestrovel {

namespace {

// Long enough to read a sentence that matters at the next start.
constexpr Millis kAccountNotStoredNotice{std::chrono::seconds(10)};
// The version check gives up sooner than the other requests: the hub shows without it.
constexpr Millis kVersionCheckTimeout{6000};

QString describe(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

ProfilePageServices profilePageServices(AppContext& context)
{
    return ProfilePageServices{
        .profiles = context.profiles,
        .profileSync = context.profileSync,
        .clock = context.clock,
        .scheduler = context.scheduler,
        .snackBars = context.snackBars,
    };
}

// The hub's settings and friends destinations; nullptr for the others. Signed out, the friends entry opens the
// sign-in screen instead.
Page* makeProfilePage(AppContext& context, HomeDestination destination, const std::optional<QString>& profileId)
{
    Q_UNUSED(profileId);
    switch (destination) {
    case HomeDestination::Settings:
        return new SettingsScreen(profilePageServices(context), context.theme);
    case HomeDestination::Friends:
        if (!context.accounts.account()) {
            return new AccountScreen(context.accounts,
                                     AccountScreen::Services{
                                         .clock = context.clock,
                                         .scheduler = context.scheduler,
                                         .snackBars = context.snackBars,
                                         .navigator = &context.navigator,
                                     },
                                     context.theme);
        }
        return new FriendsScreen(
            FriendsScreen::Services{
                .accounts = context.accounts,
                .clock = context.clock,
                .scheduler = context.scheduler,
            },
            context.theme);
    default:
        return nullptr;
    }
}

// The hub's destinations that keep the rider's record: the ride history and the achievements board; nullptr for
// the others.
Page* makeRecordsPage(AppContext& context, HomeDestination destination, const std::optional<QString>& profileId)
{
    switch (destination) {
    case HomeDestination::History:
        return new HistoryScreen(HistoryScreen::Services{.sessions = context.sessions,
                                                         .navigator = context.navigator,
                                                         .snackBars = context.snackBars,
                                                         .share = context.platform.share,
                                                         .exportDirectory = SessionExport::defaultDirectory(),
                                                         .clock = context.clock,
                                                         .scheduler = context.scheduler},
                                 profileId, context.theme);
    case HomeDestination::Achievements:
        return new AchievementsScreen(AchievementsScreen::Services{.sessions = context.sessions,
                                                                   .medals = context.medals,
                                                                   .medalSync = context.medalSync,
                                                                   .clock = context.clock,
                                                                   .scheduler = context.scheduler},
                                      profileId, context.l10n.languageCode(), context.theme);
    default:
        return nullptr;
    }
}

// The circuit video over the run's player, display sleep and exit; none where the host has no player.
VideoWorldFactory circuitVideoWorld(AppContext& context)
{
    return makeRouteVideoWorldFactory(RouteVideoServices{.output = context.platform.video,
                                                         .displaySleep = context.platform.displaySleep,
                                                         .exitHooks = &context.exitHooks,
                                                         .clock = &context.clock,
                                                         .scheduler = &context.scheduler});
}

// Where either ride kind of this rider stores its data: the run's repositories and syncs, the exported files in the
// documents folder, a ride whose save fails on exit in the data folder.
std::shared_ptr<RideStore> rideStoreFor(AppContext& context, const QString& profileId)
{
    return std::make_shared<AppRideStore>(
        AppRideStore::Services{
            .sessions = context.sessions,
            .sync = context.sync,
            .medals = context.medals,
            .medalSync = context.medalSync,
            .share = *context.platform.share,
            .exportFolder = SessionExport::defaultDirectory(),
            .keepFolder = context.dataFolder,
        },
        profileId);
}

// The route ride over the hub's trainer, with the run's services; the circuit video only where the host has a player.
Page* makeRouteRidePage(AppContext& context, const RouteRideRequest& request)
{
    RouteRideScreen::Services services{
        .engine =
            RouteRideEngineServices{
                .store = rideStoreFor(context, request.profile.id),
                .accounts = context.accounts,
                .companion = &context.companion,
                .presenceBaseUrl = std::nullopt,
                .clock = context.clock,
                .scheduler = context.scheduler,
            },
        .exporter = SessionExport(*context.platform.share, SessionExport::defaultDirectory()),
        .snackBars = context.snackBars,
        .exitHooks = &context.exitHooks,
        .videoWorld = circuitVideoWorld(context),
        .circuit = RoutePickerModel::circuitFromAssets(),
        .motion = context.platform.motion,
    };
    return new RouteRideScreen(
        request.trainer,
        RouteRideModel::Ride{.route = request.route, .profile = request.profile, .worldId = request.worldId},
        std::move(services), context.theme);
}

// The workout ride over the hub's trainer; the page drives it and leaves it to the hub. The circuit video plays
// behind it where the host has a player.
Page* makeWorkoutRidePage(AppContext& context, const WorkoutRideRequest& request)
{
    return new RideScreen(request.trainer, request.workout, request.profile,
                          RideScreenServices{
                              .store = rideStoreFor(context, request.profile.id),
                              .snackBars = context.snackBars,
                              .clock = context.clock,
                              .scheduler = context.scheduler,
                              .motion = *context.platform.motion,
                              .exitHooks = &context.exitHooks,
                              .companion = &context.companion,
                              .circuit = RoutePickerModel::circuitFromAssets(),
                              .theme = context.theme,
                              .videoWorld = circuitVideoWorld(context),
                          });
}

// The companion's remote control over the account, opened from the hub's companion tile and menu.
Page* makeCompanionPage(AppContext& context)
{
    return new CompanionScreen(CompanionModel::linkOver(context.accounts),
                               CompanionScreen::Services{
                                   .clock = context.clock,
                                   .scheduler = context.scheduler,
                                   .snackBars = &context.snackBars,
                                   .language = context.l10n.languageCode(),
                               },
                               context.theme);
}

// The pages the hub opens: the pickers, the pairing screen, the ride pages, the companion, the history, the
// achievements, settings, friends and the profile. An entry the host cannot serve (no share service, no motion
// preference) stays empty and the hub says so in a snack bar when it is asked for.
HomePages makeHomePages(AppContext& context)
{
    HomePages pages;
    pages.workoutPicker = [&context](int ftp, const std::vector<PlannedWorkout>& planned) -> Page* {
        return new WorkoutPickerScreen(WorkoutPickerScreen::Context{
            .ftp = ftp,
            .planned = planned,
            .lang = context.l10n.languageCode(),
            .clock = context.clock,
            .scheduler = context.scheduler,
            .theme = context.theme,
        });
    };
    if (context.platform.filePanel) {
        pages.routePicker = [&context]() -> Page* {
            return new RoutePickerScreen(
                RoutePickerModel::Services{
                    .accounts = context.accounts,
                    .files = *context.platform.filePanel,
                    .texts = context.l10n,
                    .circuit = RoutePickerModel::circuitFromAssets(),
                },
                RoutePickerScreen::Display{
                    .clock = context.clock,
                    .scheduler = context.scheduler,
                    .snackBars = context.snackBars,
                    .theme = context.theme,
                });
        };
    }
    if (context.platform.bleCentral) {
        pages.pairing = [&context]() -> Page* {
            return new PairingScreen(*context.platform.bleCentral, context.clock, context.scheduler, context.theme);
        };
    }
    pages.destination = [&context](HomeDestination destination, const std::optional<QString>& profileId) -> Page* {
        if (Page* page = makeRecordsPage(context, destination, profileId))
            return page;
        return makeProfilePage(context, destination, profileId);
    };
    pages.profile = [&context]() -> Page* { return new ProfileScreen(profilePageServices(context), context.theme); };
    if (context.platform.share && context.platform.motion)
        pages.workoutRide = [&context](const WorkoutRideRequest& request) {
            return makeWorkoutRidePage(context, request);
        };
    if (context.platform.share)
        pages.routeRide = [&context](const RouteRideRequest& request) { return makeRouteRidePage(context, request); };
    pages.companion = [&context]() -> Page* { return makeCompanionPage(context); };
    return pages;
}

// The hub over the run's services.
Page* makeHomeScreen(AppContext& context)
{
    return new HomeScreen(HomeScreenOptions{
        .profiles = context.profiles,
        .sessions = context.sessions,
        .medals = context.medals,
        .accounts = context.accounts,
        .sync = context.sync,
        .profileSync = context.profileSync,
        .medalSync = context.medalSync,
        .bleCentral = context.platform.bleCentral,
        .navigator = context.navigator,
        .snackBars = context.snackBars,
        .filePanel = context.platform.filePanel,
        .clock = context.clock,
        .scheduler = context.scheduler,
        .version = context.version,
        .checkForNewVersion = context.checkForNewVersion,
        .l10n = context.l10n,
        .theme = context.theme,
        .pages = makeHomePages(context),
        .companionChannel = context.companion,
        .exitHooks = &context.exitHooks,
    });
}

} // namespace

AppRoot::AppRoot(AppRootOptions options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    Q_ASSERT(m_options.platform.keychain && m_options.platform.network);
    if (!m_options.overrides.clock)
        m_ownClock = std::make_unique<SystemClock>();
    if (!m_options.overrides.scheduler)
        m_ownScheduler = std::make_unique<QtScheduler>();
    m_clock = m_options.overrides.clock ? m_options.overrides.clock : m_ownClock.get();
    m_scheduler = m_options.overrides.scheduler ? m_options.overrides.scheduler : m_ownScheduler.get();

    m_navigator = new Navigator(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_snackBars = new SnackBarHost(this, *m_scheduler, m_options.theme);
    m_exitHooks = new ExitHooks(*m_scheduler, this);
    m_exitHooks->setTeardown([this] { return teardown(); });

    accounts();
    Page* splash = std::exchange(m_options.overrides.splash, nullptr);
    m_navigator->setRoot(splash ? splash : makeScreen(RootScreenKind::Splash));
    // Runs up to its first wait here: the database and the profiles exist and the merge is on its way.
    start();
    m_accountListener = connect(m_accounts.get(), &Observable::changed, this, &AppRoot::accountChanged);
}

AppRoot::~AppRoot()
{
    // The screens hold references to the services: they go first, their close hooks still finding everything.
    delete m_navigator;
    m_navigator = nullptr;
    disconnect(m_accountListener);
    m_context.reset();
    m_medalSync.reset();
    m_profileSync.reset();
    m_sync.reset();
}

AccountController& AppRoot::accounts()
{
    if (!m_accounts) {
        m_accounts = std::make_unique<AccountController>(
            *m_options.platform.keychain, *m_scheduler,
            AccountController::Settings{
                .baseUrl = m_options.overrides.baseUrl.value_or(config::baseUrl()),
                .legacyFile = m_options.overrides.legacyAccountFile.value_or(AccountController::defaultLegacyFile()),
            });
        connect(m_accounts.get(), &AccountController::accountNotStored, this, &AppRoot::tellAccountNotStored);
    }
    return *m_accounts;
}

void AppRoot::tellAccountNotStored()
{
    // Later writes of the same account (a verified flag, say) fail the same way; saying it again adds nothing.
    if (m_toldAccountNotStored || m_exiting)
        return;
    m_toldAccountNotStored = true;
    m_snackBars->showSnackBar(
        SnackBar{.text = m_options.l10n.accountNotRemembered(), .duration = kAccountNotStoredNotice});
}

AppDatabase& AppRoot::database()
{
    if (!m_db)
        m_db = std::make_unique<AppDatabase>(m_options.overrides.databaseFile.value_or(AppDatabase::defaultFilePath()));
    return *m_db;
}

ProfileRepository& AppRoot::profiles()
{
    if (!m_profiles)
        m_profiles = std::make_unique<ProfileRepository>(database(), *m_clock);
    return *m_profiles;
}

SessionRepository& AppRoot::sessions()
{
    if (!m_sessions)
        m_sessions = std::make_unique<SessionRepository>(database(), *m_clock);
    return *m_sessions;
}

MedalRepository& AppRoot::medals()
{
    if (!m_medals)
        m_medals = std::make_unique<MedalRepository>(database(), *m_clock);
    return *m_medals;
}

SyncService& AppRoot::syncService()
{
    if (!m_sync)
        m_sync = std::make_unique<SyncService>(sessions(), accounts(), *m_options.platform.network, *m_scheduler);
    return *m_sync;
}

ProfileSync& AppRoot::profileSync()
{
    if (!m_profileSync)
        m_profileSync = std::make_unique<ProfileSync>(profiles(), SignedInClient(accounts()), *m_clock);
    return *m_profileSync;
}

MedalSync& AppRoot::medalSync()
{
    if (!m_medalSync) {
        MedalRepository& medalStore = medals();
        m_medalSync = std::make_unique<MedalSync>(medalStore, profiles(), sessions(), SignedInClient(accounts()),
                                                  *m_clock);
    }
    return *m_medalSync;
}

AppContext& AppRoot::context()
{
    if (!m_context) {
        m_companion = std::make_unique<BackendCompanionChannel>(SignedInClient(accounts()));
        m_versionClient = std::make_unique<BackendClient>(accounts().client().baseUrl(), *m_scheduler,
                                                          kVersionCheckTimeout);
        BackendClient* versionClient = m_versionClient.get();
        m_context = std::make_unique<AppContext>(AppContext{
            .clock = *m_clock,
            .scheduler = *m_scheduler,
            .platform = m_options.platform,
            .navigator = *m_navigator,
            .snackBars = *m_snackBars,
            .exitHooks = *m_exitHooks,
            .l10n = m_options.l10n,
            .version = m_options.version,
            .theme = m_options.theme,
            .profiles = profiles(),
            .sessions = sessions(),
            .medals = medals(),
            .accounts = accounts(),
            .sync = syncService(),
            .profileSync = profileSync(),
            .medalSync = medalSync(),
            .companion = *m_companion,
            // Not a coroutine itself: the check's frame must not point into this closure.
            .checkForNewVersion
            = [versionClient](QString running) { return checkForNewVersion(*versionClient, std::move(running)); },
            .dataFolder = dataFolder(),
        });
    }
    return *m_context;
}

QCoro::Task<> AppRoot::start()
{
    const QPointer<AppRoot> self = this;

    int merged = 0;
    bool mergeFailed = false;
    try {
        merged = co_await profiles().mergeProfiles();
    } catch (const std::exception& e) {
        mergeFailed = true;
        logLine(QStringLiteral("Start-up: the profile merge failed: %1").arg(describe(e)));
    }
    if (!self || m_exiting)
        co_return;
    if (merged > 0)
        logLine(QStringLiteral("Start-up: merged %1 duplicate profiles").arg(merged));

    int repaired = 0;
    bool repairFailed = false;
    try {
        repaired = co_await sessions().repairDuplicatedDistances();
    } catch (const std::exception& e) {
        repairFailed = true;
        logLine(QStringLiteral("Start-up: the distance repair failed: %1").arg(describe(e)));
    }
    if (!self || m_exiting)
        co_return;
    if (repaired > 0)
        logLine(QStringLiteral("Start-up: repaired the distances of %1 old rides").arg(repaired));

    // A failed step may mean that the file cannot be opened at all; then nothing past the error page is offered.
    if (mergeFailed || repairFailed) {
        const std::optional<QString> failure = co_await openFailure();
        if (!self || m_exiting)
            co_return;
        if (failure) {
            m_storeFailure = StoreFailure{database().filePath(), *failure};
            showRootScreen();
            co_return;
        }
    }

    co_await accounts().load();
    if (!self || m_exiting)
        co_return;
    syncService().start();
    profileSync().sync();
    medalSync().sync();
    m_ready = true;
    showRootScreen();
    tellKeptRides();
}

QString AppRoot::dataFolder()
{
    return QFileInfo(database().filePath()).absolutePath();
}

void AppRoot::tellKeptRides()
{
    // A ride whose save failed while the window closed was kept as a FIT file: the rider learns where, once.
    const QStringList kept = takeKeptRides(dataFolder());
    if (kept.isEmpty())
        return;
    logLine(QStringLiteral("Start-up: %1 ride(s) kept as FIT files after a failed save").arg(kept.size()));
    m_snackBars->showSnackBar(SnackBar{.text = keptRidesText(kept), .duration = kKeptRidesNoticeFor});
}

QCoro::Task<std::optional<QString>> AppRoot::openFailure()
{
    try {
        co_await database().open();
    } catch (const std::exception& e) {
        co_return describe(e);
    }
    co_return std::nullopt;
}

void AppRoot::accountChanged()
{
    syncOnLogin();
    showRootScreen();
}

void AppRoot::syncOnLogin()
{
    if (m_exiting || m_storeFailure || !m_accounts->account())
        return;
    // Each runs in the background and swallows its own failures.
    syncService().sync();
    profileSync().sync();
    medalSync().sync();
}

void AppRoot::showRootScreen()
{
    if (m_exiting)
        return;
    const RootScreenKind kind = kestrovel::rootScreenKind(m_ready, m_storeFailure.has_value(), m_accounts->account());
    if (kind == m_kind && m_navigator->root())
        return;
    m_kind = kind;
    m_navigator->setRoot(makeScreen(kind));
    Q_EMIT rootScreenChanged(kind);
}

Page* AppRoot::makeScreen(RootScreenKind kind)
{
    switch (kind) {
    case RootScreenKind::Splash:
        return new SplashScreen(*m_clock, *m_scheduler, m_options.theme);
    case RootScreenKind::StoreError:
        return new StoreErrorScreen(*m_storeFailure, m_options.theme);
    case RootScreenKind::Account: {
        AccountScreen::Services services{
            .clock = *m_clock,
            .scheduler = *m_scheduler,
            .snackBars = *m_snackBars,
            .navigator = m_navigator,
        };
        // Linking names this computer to the phone; without the device service the button stays hidden.
        if (m_options.platform.deviceInfo) {
            services.makeLinkingPage = [this]() -> Page* {
                return new LinkDeviceScreen({accounts(), *m_options.platform.deviceInfo, *m_clock, *m_scheduler},
                                            {.theme = m_options.theme});
            };
        }
        return new AccountScreen(accounts(), std::move(services), m_options.theme);
    }
    case RootScreenKind::VerifyPending:
        return new VerifyPendingScreen(VerifyPendingScreen::Context{
            .accounts = accounts(),
            .clock = *m_clock,
            .scheduler = *m_scheduler,
            .snackBars = *m_snackBars,
            .theme = m_options.theme,
        });
    case RootScreenKind::SignedIn:
        if (m_options.overrides.makeSignedInScreen)
            return m_options.overrides.makeSignedInScreen(context());
        return makeHomeScreen(context());
    }
    Q_UNREACHABLE();
    return nullptr;
}

QCoro::Task<> AppRoot::teardown()
{
    const QPointer<AppRoot> self = this;
    m_exiting = true;
    // The screens go first: they hold references to what is freed below.
    m_navigator->setRoot(nullptr);
    disconnect(m_accountListener);
    // Each of these may be destroyed during one of its runs: the run stops at its next step.
    if (m_sync)
        m_sync->stop();
    m_context.reset();
    m_sync.reset();
    m_medalSync.reset();
    m_profileSync.reset();
    // Cancels the heartbeat and fails the requests in flight; keychain writes already started go on by themselves.
    m_accounts.reset();
    if (m_db) {
        co_await m_db->close();
        if (!self)
            co_return;
    }
    m_medals.reset();
    m_sessions.reset();
    m_profiles.reset();
    m_db.reset();
    Q_EMIT tornDown();
}

} // namespace kestrovel
