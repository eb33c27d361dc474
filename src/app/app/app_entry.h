#pragma once

#include "app/app_root.h"

#include <QStringList>

#include <optional>

class QWidget;

namespace kestrovel {

struct PlatformServices;

struct AppEntryOptions {
    // Handed to the root as they are.
    AppRootOverrides overrides;
    // The system's preferred languages; QLocale::system().uiLanguages() when not given.
    std::optional<QStringList> uiLanguages;
};

// 320 MiB for decoded pictures, in the KiB that QPixmapCache counts.
inline constexpr int kPixmapCacheLimitKiB = 320 * 1024;

// The app library's entry, called by the host once the QApplication and the window exist and every native service
// in `platform` is set. In order: the decoded-picture cache limit, C number formatting, the app's version (a
// failure leaves it empty), the fonts and the theme, the language (Qt's own Spanish texts installed for Spanish),
// then the root, filling `window`. The root's ExitHooks watch the window: its close runs the exit, and the host ends
// its event loop on their finished(). The window owns the root; `platform` must outlive both.
AppRoot* startApp(PlatformServices& platform, QWidget* window, AppEntryOptions options = {});

} // namespace kestrovel
