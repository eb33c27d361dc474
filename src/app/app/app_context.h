#pragma once

#include "backend/app_version.h"
#include "backend/version_check.h"
#include "ui/kit/theme.h"

#include <QString>

#include <functional>

namespace kestrovel {

class AccountController;
class Clock;
class CompanionChannel;
class ExitHooks;
class L10n;
class MedalRepository;
class MedalSync;
class Navigator;
class Page;
class ProfileRepository;
class ProfileSync;
class Scheduler;
class SessionRepository;
class SnackBarHost;
class SyncService;
struct PlatformServices;

// Everything a screen of the signed-in app is handed by the root: the run's services (the companion link and the
// version check among them: no screen builds a client of its own), the window's navigator and snack bars, the exit
// hook, the language, the version and the native services. The root owns all of it for the
// whole run; screens keep references and never dispose any of it.
struct AppContext {
    const Clock& clock;
    Scheduler& scheduler;
    PlatformServices& platform;
    Navigator& navigator;
    SnackBarHost& snackBars;
    ExitHooks& exitHooks;
    const L10n& l10n;
    AppVersion version;
    Theme theme;
    ProfileRepository& profiles;
    SessionRepository& sessions;
    MedalRepository& medals;
    AccountController& accounts;
    SyncService& sync;
    ProfileSync& profileSync;
    MedalSync& medalSync;
    // The one companion link of the run, over the account; the hub's and the ride pages' bridges talk through it.
    CompanionChannel& companion;
    // Asks the service whether a version newer than `running` is out, over the root's own short-timeout client.
    std::function<QCoro::Task<std::optional<NewVersion>>(QString running)> checkForNewVersion;
    // The app's data folder (the database file's): where a ride whose save failed as the window closed is kept.
    QString dataFolder;
};

// Builds the screen shown once a rider with a confirmed e-mail is signed in; the navigator takes ownership.
using SignedInScreenFactory = std::function<Page*(AppContext&)>;

} // namespace kestrovel
