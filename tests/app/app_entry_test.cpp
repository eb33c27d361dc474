#include "app/app_entry.h"
#include "app_fixture.h"

#include <QPixmapCache>
#include <QWidget>

#include <clocale>
#include <cstring>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

using AppEntryTest = AppFixture;

TEST_F(AppEntryTest, TheEntrySetsUpTheRunThenBuildsTheRootInTheWindow)
{
    struct Case {
        const char* label;
        QStringList uiLanguages;
        std::optional<QString> version;
        const char* language;
    };
    // French is expected to fall back to English.
    const Case cases[] = {
        {"Spanish, version known", {QStringLiteral("es-AR")}, QStringLiteral("1.2.3"), "es"},
        {"French, version unreadable", {QStringLiteral("fr-FR")}, std::nullopt, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        platform.appInformation.versionText = c.version;
        platform.appInformation.buildNumberText = QStringLiteral("7");
        // Reset for each case, so the 320 * 1024 KB expected below must come from this call of
        // startApp() and not from the case before.
        QPixmapCache::setCacheLimit(1024);
        QWidget window;
        window.resize(800, 600);
        AppRoot* started = startApp(services, &window,
                                    AppEntryOptions{
                                        .overrides =
                                            {
                                                .clock = &clock,
                                                .scheduler = &scheduler,
                                                .databaseFile = databaseFile(),
                                                .baseUrl = standin.baseUrl(),
                                                .legacyAccountFile =
                                                    dir.filePath(QStringLiteral("kestrovel_account.json")),
                                            },
                                        .uiLanguages = c.uiLanguages,
                                    });
        ASSERT_TRUE(started);
        EXPECT_EQ(started->parentWidget(), &window);
        EXPECT_EQ(QPixmapCache::cacheLimit(), 320 * 1024);
        // A null locale only queries the current setting.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrovel"));
        window.show();
        // The fixture's keychain was given no account, so the first screen after the splash is the
        // account one.
        ASSERT_TRUE(waitUntil([&] { return started->rootScreenKind() == RootScreenKind::Account; }));
        AppContext& context = started->context();
        EXPECT_EQ(context.l10n.languageCode(), QLatin1String(c.language));
        EXPECT_EQ(context.version.version, c.version.value_or(QString()));
        // The platform reports build "7" in both cases, yet without a version the build number is
        // expected to be empty too.
        EXPECT_EQ(context.version.buildNumber, c.version ? QStringLiteral("7") : QString());

        // Closing the window runs the exit; the window stays until it has finished.
        bool finished = false;
        QObject::connect(&started->exitHooks(), &ExitHooks::finished, &window, [&] { finished = true; });
        // False means the window refused the close while the exit is still running.
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        EXPECT_FALSE(started->hasDatabase()) << "freed by the teardown";
    }
    // Qt's own standard texts follow the Spanish choice.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
}

} // namespace
