/*
 * Prepares the look shared by the whole application, then builds the root widget inside the host's
 * window. A host that paints early passes the prepared look back in the options, so startApp()
 * does not load the fonts or install Qt's translator a second time. The resolved language picks
 * both Qt's texts and the app's own, which the root receives with the version at construction.
 */
#include "app/app_entry.h"

#include "app/app_root.h"
#include "backend/app_version.h"
#include "core/log.h"
#include "l10n/l10n.h"
#include "platform/platform_services.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QPixmapCache>
#include <QTranslator>
#include <QVBoxLayout>

#include <clocale>

namespace kestrovel {

namespace {

AppVersion loadVersion(const PlatformServices& platform)
{
    if (!platform.appInformation)
        return {};
    return AppVersion::load(*platform.appInformation);
}

// Qt's own texts (standard buttons, the file dialog) in Spanish; the app's texts are its own.
void installQtTranslation(const QString& language)
{
    if (language != QLatin1String("es"))
        return;
    // Installing a translator does not pass ownership, so the application is its parent and keeps
    // it alive.
    auto* translator = new QTranslator(qApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QStringLiteral("qtbase_es"), folder)) {
        QCoreApplication::installTranslator(translator);
    } else {
        logLine(QStringLiteral("App: Qt's Spanish texts were not found in %1").arg(folder));
        delete translator;
    }
}

} // namespace

AppLook prepareAppLook(std::optional<QStringList> uiLanguages)
{
    Q_ASSERT(qApp);
    // Read while the fonts load: the splash needs it next.
    preloadBrandMark();
    QPixmapCache::setCacheLimit(kPixmapCacheLimitKiB);
    // Qt sets the C library's locale from the environment; numbers written or parsed through it stay in C form.
    std::setlocale(LC_NUMERIC, "C");

    // Only a missing list falls back to the system's languages; an empty one is passed on as it
    // is.
    AppLook look{.theme = appTheme(loadAppFonts()),
                 .language = resolveLanguage(uiLanguages.value_or(QLocale::system().uiLanguages()))};
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyTheme(*app, look.theme);
    installQtTranslation(look.language);
    return look;
}

AppRoot* startApp(PlatformServices& platform, QWidget* window, AppEntryOptions options)
{
    Q_ASSERT(window && qApp);
    // Only the languages may be moved out here; the overrides stay intact for the root below.
    const AppLook look = options.look ? *options.look : prepareAppLook(std::move(options.uiLanguages));
    const AppVersion version = loadVersion(platform);

    auto* root = new AppRoot(
        AppRootOptions{
            .platform = platform,
            .l10n = lookupL10n(look.language),
            .version = version,
            .theme = look.theme,
            .overrides = std::move(options.overrides),
        },
        window);
    // A QMainWindow manages its own layout, so the root becomes its central widget. Another
    // window's existing layout keeps its margins and items.
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setCentralWidget(root);
    } else {
        QLayout* layout = window->layout();
        if (!layout) {
            layout = new QVBoxLayout(window);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(root);
    }
    window->setWindowTitle(QStringLiteral("Kestrovel"));
    // The root's constructor has already set the teardown that these hooks run.
    root->exitHooks().watchWindow(window);
    return root;
}

} // namespace kestrovel
