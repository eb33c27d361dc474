#pragma once

#include "backend/account_controller.h"
#include "backend/profile_sync.h"
#include "backend/signed_in_client.h"
#include "backend_fixture.h"
#include "data/app_database.h"
#include "data/profile_repository.h"
#include "fake_keychain.h"
#include "navigator_window.h"
#include "render_output.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/settings/profile_page_services.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kestrovel::test {

inline const QString kAnaEmail = QStringLiteral("ana@example.com");
inline constexpr Millis kConnectTimeout{30000};

// A signed-in rider with a store of their own, the stand-in service, and a window with a navigator and snack bars,
// all on fake time.
class ProfileFixture : public BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        database = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("data/kestrovel.sqlite")));
        profiles = std::make_unique<ProfileRepository>(*database, clock);
        addAccount(kAnaEmail, true);
        accounts = std::make_unique<AccountController>(
            keychain, scheduler,
            AccountController::Settings{
                .baseUrl = standin.baseUrl(),
                .legacyFile = dir.filePath(QStringLiteral("kestrovel_account.json")),
                // Longer than the save's own wait on the push, so that a stalled push is ended by that wait alone.
                .connectTimeout = kConnectTimeout,
            });
        run(accounts->login(kAnaEmail, QStringLiteral("Secreto123"))).value();
        profileSync = std::make_unique<ProfileSync>(*profiles, SignedInClient(*accounts), clock);
        window->resize(1000, 800);
        window->setPalette(themePalette(theme));
        holdNavigator(*window, nav);
        window->show();
        standin.clearRequests();
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Lets the pushes that outlived their page end before the services go.
        scheduler.advance(std::chrono::seconds(30));
        waitUntil([&] { return accounts->client().requestsInFlight() == 0; });
        profileSync.reset();
        accounts.reset();
        if (database)
            run(database->close());
        profiles.reset();
        database.reset();
        keychain.releaseAll();
    }

    CyclistProfile createProfile(NewProfile profile) { return run(profiles->create(std::move(profile))).value(); }
    std::optional<CyclistProfile> stored() { return run(profiles->active()).value(); }

    ProfilePageServices pageServices()
    {
        return {.profiles = *profiles,
                .profileSync = *profileSync,
                .clock = clock,
                .scheduler = scheduler,
                .snackBars = *bars};
    }

    static void retype(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Lays out what the last change showed, as the event loop does before the next paint.
    static void settle()
    {
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    const Theme& theme = appFontsTheme();
    QTemporaryDir dir;
    FakeKeychain keychain;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<ProfileRepository> profiles;
    std::unique_ptr<AccountController> accounts;
    std::unique_ptr<ProfileSync> profileSync;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = new Navigator;
    SnackBarHost* bars = new SnackBarHost(window.get(), scheduler, theme);
};

} // namespace kestrovel::test
