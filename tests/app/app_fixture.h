#pragma once

#include "render_output.h"
#include "app/app_root.h"
#include "backend/account_controller.h"
#include "backend_fixture.h"
#include "data/app_database.h"
#include "data/profile_repository.h"
#include "data/session_repository.h"
#include "fake_platform.h"
#include "l10n/l10n.h"
#include "ui/hub/home_screen.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/navigator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace kestrovel::test {

// The signed-in screen of the root tests: a plain page that counts how many were made.
class ProbePage final : public Page {
    Q_OBJECT
public:
    using Page::Page;
};

// The stand-in service, fake native services, a temporary store and the root over all of them, on fake time.
class AppFixture : public BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        services = platform.services();
    }
    void TearDown() override
    {
        exitRoot();
        platform.keychain.releaseAll();
    }

    QString databaseFile() const { return dir.filePath(QStringLiteral("data/quorvane.sqlite")); }

    AppRootOptions rootOptions()
    {
        return AppRootOptions{
            .platform = services,
            .l10n = lookupL10n(u"es"),
            // The app's own faces, so renders and measures are the rider's.
            .theme = test::appFontsTheme(),
            .overrides =
                {
                    .clock = &clock,
                    .scheduler = &scheduler,
                    .databaseFile = databaseFile(),
                    .baseUrl = standin.baseUrl(),
                    .legacyAccountFile = dir.filePath(QStringLiteral("kestrovel_account.json")),
                    .makeSignedInScreen =
                        [this](AppContext&) {
                            ++probesMade;
                            return new ProbePage;
                        },
                },
        };
    }

    AppRoot& makeRoot() { return makeRoot(rootOptions()); }
    AppRoot& makeRoot(AppRootOptions options)
    {
        root = std::make_unique<AppRoot>(std::move(options));
        root->resize(800, 600);
        root->show();
        return *root;
    }

    bool waitForKind(RootScreenKind kind)
    {
        return waitUntil([&] { return root->rootScreenKind() == kind; });
    }

    // The app signed in as `email` with its own hub, in a large window, once the hub shows the active profile;
    // null, with the step that failed, when it does not get there.
    HomeScreen* openRealHub(const QString& email)
    {
        storeAccount(email, true);
        AppRootOptions options = rootOptions();
        options.overrides.makeSignedInScreen = nullptr;
        AppRoot& r = makeRoot(std::move(options));
        r.resize(1280, 800);
        if (!waitForKind(RootScreenKind::SignedIn)) {
            ADD_FAILURE() << "the app never showed the signed-in screen";
            return nullptr;
        }
        auto* hub = qobject_cast<HomeScreen*>(r.navigator().root());
        if (!hub) {
            ADD_FAILURE() << "the signed-in screen is not the hub";
            return nullptr;
        }
        // The start-up sync brings the service's profile into the store.
        if (!waitUntil([&] { return hub->model().profile().has_value(); })) {
            ADD_FAILURE() << "the hub never showed the profile";
            return nullptr;
        }
        return hub;
    }

    // Leaves the page on top and waits, on fake time, until the root screen is alone again.
    bool backToRootScreen()
    {
        using namespace std::chrono_literals;
        if (!root->navigator().back())
            return false;
        return waitUntil([&] {
            scheduler.advance(100ms);
            return root->navigator().depth() == 0;
        });
    }

    // Runs the exit to its end, then frees the root. Fake time moves on meanwhile: the exit waits for what the
    // teardown set off, such as a hub launch releasing its trainer over the simulated link.
    void exitRoot()
    {
        using namespace std::chrono_literals;
        if (!root)
            return;
        root->exitHooks().requestExit();
        EXPECT_TRUE(waitUntil([&] {
            if (root->exitHooks().state() == ExitHooks::State::Finished)
                return true;
            scheduler.advance(50ms);
            return root->exitHooks().state() == ExitHooks::State::Finished;
        }));
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // An account on the stand-in and its record in the keychain, as a earlier run left it.
    void storeAccount(const QString& email, bool verified)
    {
        const QString token = addAccount(email, verified);
        const Account account{
            .id = standin.userIdOf(email).value_or(QString()),
            .name = QStringLiteral("Bea"),
            .email = email,
            .token = token,
            .emailVerified = verified,
        };
        platform.keychain.put(AccountController::keychainKey(), QString::fromStdString(toJson(account).dump()));
    }

    // Fills the store as an earlier run would have, then closes it.
    void seedStore(const std::function<QCoro::Task<>(AppDatabase&, ProfileRepository&, SessionRepository&)>& fill)
    {
        AppDatabase db(databaseFile());
        ProfileRepository profiles(db, clock);
        SessionRepository sessions(db, clock);
        run(fill(db, profiles, sessions)).value();
        run(db.close()).value();
    }

    FakePlatform platform;
    PlatformServices services;
    QTemporaryDir dir;
    int probesMade = 0;
    std::unique_ptr<AppRoot> root;
};

} // namespace kestrovel::test
