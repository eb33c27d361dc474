#pragma once

#include "app/app_root.h"

#include <QStringList>

#include <optional>

class QWidget;

namespace kestrovel {

struct PlatformServices;

// What the app looks like and speaks, settled before its first frame.
struct AppLook {
    Theme theme;
    QString language;
};

struct AppEntryOptions {
    // Handed to the root as they are.
    AppRootOverrides overrides;
    // The system's preferred languages; QLocale::system().uiLanguages() when not given.
    std::optional<QStringList> uiLanguages;
    // What prepareAppLook() gave, when the host called it for its first frame; prepared here otherwise.
    std::optional<AppLook> look;
};

// 320 MiB for decoded pictures, in the KiB that QPixmapCache counts.
inline constexpr int kPixmapCacheLimitKiB = 320 * 1024;

// What the first frame needs and no native service does: the decoded-picture cache limit, C number formatting,
// the fonts and the theme applied to the application, the language from `uiLanguages` (QLocale's when not given)
// with Qt's own Spanish texts installed for Spanish. The host calls it before its services exist, to paint the
// splash at once. UI thread; the QApplication must exist.
AppLook prepareAppLook(std::optional<QStringList> uiLanguages = {});

// The app library's entry, called by the host once the QApplication and the window exist and every native service
// in `platform` is set. In order: the look (prepareAppLook(), unless options.look holds it), the app's version (a
// failure leaves it empty), then the root, filling `window`. The root's ExitHooks watch the window: its close runs the
// exit, and the host ends its event loop on their finished(). The window owns the root; `platform` must outlive both.
AppRoot* startApp(PlatformServices& platform, QWidget* window, AppEntryOptions options = {});

} // namespace kestrovel
