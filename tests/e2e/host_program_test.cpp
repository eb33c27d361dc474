#include "app/app_root.h"
#include "app/splash_screen.h"
#include "ui/hub/home_screen.h"
#include "e2e_fixture.h"
#include "host_program.h"
#include "render_output.h"
#include "startup_trace.h"
#include "ui/account/account_screen.h"
#include "ui/kit/button.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/navigator.h"
#include "ui/kit/theme.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>
#include <vector>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

// Every Qt warning, critical or fatal message of the process while it is installed.
class WarningTrap {
public:
    WarningTrap()
    {
        s_messages = {};
        m_previous = qInstallMessageHandler(&WarningTrap::handle);
    }
    ~WarningTrap() { qInstallMessageHandler(m_previous); }
    const QStringList& messages() const { return s_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_messages << message;
    }

    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

// Holds the store's file locked from another connection, so the app's start-up waits at its first statement (it
// waits up to five seconds for a lock) and the splash stays on screen for as long as the test needs it.
class StoreLock {
public:
    explicit StoreLock(const QString& file)
    {
        sqlite3_open(file.toUtf8().constData(), &m_db);
        m_held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~StoreLock() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (m_db) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

// Whether some pixel differs from `colour` by more than a rounding step.
bool drawsOtherThan(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (!near(image.pixelColor(x, y), colour, 3))
                return true;
        }
    }
    return false;
}

// Tells when a widget has painted since it was watched, so a screen grab shows the widget and not the frame before.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_painted = false;
};

class HostProgramTest : public E2eFixture {
protected:
    void SetUp() override
    {
        E2eFixture::SetUp();
        environment.set("XDG_DATA_HOME", dataHome());
        environment.set("XDG_CONFIG_HOME", configHome());
        environment.set("KESTROVEL_BASE_URL", standin.baseUrl());
        environment.set("KESTROVEL_BLUETOOTH", QStringLiteral("simulated"));
        environment.set(kStartupTraceVariable, traceFile());
        HostProgram::configureApplication();
    }

    // What the screen shows of the window.
    static QImage screenGrab(QMainWindow& window) { return window.screen()->grabWindow(window.winId()).toImage(); }

    // Asks to leave with `leave` and waits for the host to finish.
    void leaveAndFinish(HostProgram& host, AppRoot& root, const std::function<void()>& leave)
    {
        bool tornDown = false;
        bool tornDownFirst = false;
        QObject::connect(&root, &AppRoot::tornDown, &host, [&] { tornDown = true; });
        QObject::connect(&host, &HostProgram::finished, &host, [&] { tornDownFirst = tornDown; });
        leave();
        ASSERT_TRUE(waitUntil([&] { return host.isFinished(); }, std::chrono::seconds{30}));
        EXPECT_TRUE(tornDownFirst) << "the database closes before the host lets go";
        EXPECT_EQ(host.window(), nullptr);
        EXPECT_EQ(host.services().keychain, nullptr);
    }

    ScopedEnvironment environment;
    WarningTrap warnings;
};

TEST_F(HostProgramTest, SignsInOnTheWindowThenStartsAgainSignedIn)
{
    ASSERT_TRUE(QDir().mkpath(appDataFolder()));
    auto lock = std::make_unique<StoreLock>(databaseFile());
    ASSERT_TRUE(lock->held());

    {
        HostProgram host;
        ASSERT_EQ(host.start(), HostProgram::Start::Running);
        QMainWindow* window = host.window();
        ASSERT_TRUE(window);
        // The first frame waits for no service: the splash alone is in the window until it has painted.
        EXPECT_EQ(host.root(), nullptr);
        EXPECT_EQ(host.services().keychain, nullptr);
        QWidget* firstSplash = window->centralWidget();
        ASSERT_TRUE(qobject_cast<SplashScreen*>(firstSplash));
        ASSERT_TRUE(waitUntil([&] { return host.root() != nullptr; }));
        AppRoot& root = *host.root();
        EXPECT_EQ(root.navigator().root(), firstSplash) << "the root carries on with the splash already shown";
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrovel"));
        EXPECT_EQ(window->menuWidget(), nullptr);
        EXPECT_FALSE(window->windowIcon().isNull());
        EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("kestrovel"));
        EXPECT_TRUE(window->screen()->availableGeometry().contains(window->geometry()));
        EXPECT_EQ(window->size(), QSize(1280, 800));
        const PlatformServices& services = host.services();
        EXPECT_TRUE(services.network && services.deviceInfo && services.filePanel && services.bleCentral
                    && services.keychain && services.appInformation && services.share && services.motion
                    && services.video && services.displaySleep);

        // The first frame on the screen is the splash, while the start-up waits for the store.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(waitUntil([&] { return host.startupTrace()->firstFrame().has_value(); }));
        const QImage splash = screenGrab(*window);
        saveRender(splash, QStringLiteral("e2e_splash"));
        EXPECT_EQ(root.rootScreenKind(), RootScreenKind::Splash);
        const QColor background = QColor::fromRgb(0x0C0E12);
        EXPECT_TRUE(near(probe(splash, {20, 20}), background, 3)) << probe(splash, {20, 20}).name().toStdString();
        EXPECT_TRUE(near(probe(splash, {splash.width() - 20.0, splash.height() - 20.0}), background, 3));
        EXPECT_TRUE(drawsOtherThan(splash.copy(splash.rect().adjusted(400, 200, -400, -200)), background))
            << "the mark is drawn in the middle";

        lock->release();
        ASSERT_TRUE(
            waitUntil([&] { return root.rootScreenKind() == RootScreenKind::Account; }, std::chrono::seconds{30}));
        auto* account = qobject_cast<AccountScreen*>(root.navigator().root());
        ASSERT_TRUE(account);
        PaintWatch accountPainted(account);
        ASSERT_TRUE(waitUntil([&] { return accountPainted.painted(); }));
        saveRender(screenGrab(*window), QStringLiteral("e2e_account"));

        // The rider types and clicks, as on a desktop.
        QTest::keyClicks(account->emailField(), QString::fromLatin1(kEmail));
        QTest::keyClicks(account->passwordField(), QString::fromLatin1(kPassword));
        QTest::mouseClick(account->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(
            waitUntil([&] { return root.rootScreenKind() == RootScreenKind::SignedIn; }, std::chrono::seconds{30}));
        auto* signedIn = qobject_cast<HomeScreen*>(root.navigator().root());
        ASSERT_TRUE(signedIn);
        PaintWatch signedInPainted(signedIn);
        // The hub may have painted its first frame before the watch was in place.
        signedIn->update();
        ASSERT_TRUE(waitUntil([&] { return signedInPainted.painted(); }));
        saveRender(screenGrab(*window), QStringLiteral("e2e_signed_in"));

        const std::optional<QString> record = keychainRecord();
        ASSERT_TRUE(record.has_value()) << "the account is kept in the real keychain";
        EXPECT_TRUE(record->contains(QString::fromLatin1(kEmail))) << record->toStdString();

        // The trace has both moments, the frame before the screen.
        QFile trace(traceFile());
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(trace.readAll()).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("first-frame %1").arg(*host.startupTrace()->firstFrame()));
        EXPECT_EQ(lines[1], QStringLiteral("first-screen %1").arg(*host.startupTrace()->firstScreen()));
        EXPECT_GT(*host.startupTrace()->firstFrame(), 0);
        EXPECT_LE(*host.startupTrace()->firstFrame(), *host.startupTrace()->firstScreen());

        // Closing the window, as the window manager asks, runs the exit first.
        SCOPED_TRACE("closing the window");
        leaveAndFinish(host, root, [&] { EXPECT_FALSE(window->close()) << "the close waits for the exit"; });
    }
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));

    // The same folders again: from the splash straight to the signed-in page.
    {
        HostProgram host;
        ASSERT_EQ(host.start(), HostProgram::Start::Running);
        ASSERT_TRUE(waitUntil([&] { return host.root() != nullptr; }));
        AppRoot& root = *host.root();
        EXPECT_EQ(root.rootScreenKind(), RootScreenKind::Splash);
        std::vector<RootScreenKind> shown;
        QObject::connect(&root, &AppRoot::rootScreenChanged, &root,
                         [&](RootScreenKind kind) { shown.push_back(kind); });
        ASSERT_TRUE(
            waitUntil([&] { return root.rootScreenKind() == RootScreenKind::SignedIn; }, std::chrono::seconds{30}));
        EXPECT_EQ(shown, std::vector<RootScreenKind>{RootScreenKind::SignedIn});

        // The window's own keys, once it has the keyboard.
        QMainWindow* window = host.window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_F11);
        EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_F11);
        EXPECT_FALSE(window->windowState() & Qt::WindowFullScreen);
        // A change of full screen may take the focus away for a moment.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        SCOPED_TRACE("Ctrl+Q");
        leaveAndFinish(host, root, [&] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); });
    }

    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(u'\n').toStdString();
}

TEST_F(HostProgramTest, ClosingBeforeTheFirstFrameEndsWithoutStartingTheApp)
{
    HostProgram host;
    ASSERT_EQ(host.start(), HostProgram::Start::Running);
    bool rootStarted = false;
    QObject::connect(&host, &HostProgram::rootStarted, &host, [&] { rootStarted = true; });
    EXPECT_FALSE(host.window()->close()) << "the host ends the run itself";
    ASSERT_TRUE(waitUntil([&] { return host.isFinished(); }));
    EXPECT_FALSE(rootStarted);
    EXPECT_EQ(host.window(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(databaseFile())) << "no store is made for a run that never started";
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join(u'\n').toStdString();
}

} // namespace
