#include "host_program.h"

#include "app/app_entry.h"
#include "app/app_root.h"
#include "app/splash_screen.h"
#include "ble/ble_central_factory.h"
#include "build_app_information.h"
#include "config.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "dbus_display_sleep.h"
#include "frame_log.h"
#include "platform/app_information.h"
#include "platform/ble_central.h"
#include "platform/device_info.h"
#include "platform/display_sleep.h"
#include "platform/file_panel.h"
#include "platform/keychain_storage.h"
#include "platform/motion_preference.h"
#include "platform/network_reachability.h"
#include "platform/share_service.h"
#include "platform/video_output.h"
#include "mpv_video_output.h"
#include "portal_motion_preference.h"
#include "qt_file_panel.h"
#include "qt_keychain_storage.h"
#include "qt_network_reachability.h"
#include "save_dialog_share_service.h"
#include "single_instance.h"
#include "startup_trace.h"
#include "system_device_info.h"
#include "termination_signals.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/kestrovel_mark.h"

#ifdef KESTROVEL_TEST_HOOKS
#include "control_endpoint.h"
#endif

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <utility>

namespace kestrovel {

namespace {

constexpr QSize kPreferredSize{1280, 800};
// Every screen is laid out and checked from this size up; below it the hub, the forms and the end of a ride would
// each need a layout of their own. So the workout ride's cockpit layout (under 560×460) is never reached here.
constexpr QSize kMinimumSize{960, 600};
// The app starts behind the splash after its first frame, or after this long when no frame comes.
constexpr std::chrono::milliseconds kRootDeadline{500};

} // namespace

WindowGeometry initialWindowGeometry(const QRect& available)
{
    if (available.isEmpty())
        return {QRect(QPoint(0, 0), kPreferredSize), kMinimumSize};
    const QSize size = kPreferredSize.boundedTo(available.size());
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(available.center());
    return {frame, kMinimumSize.boundedTo(available.size())};
}

void HostProgram::configureApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("kestrovel"));
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setOrganizationDomain(QString());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestrovel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrovel"));
}

void HostProgram::configureMemory()
{
#ifdef __GLIBC__
    // Pictures (sprite frames, layers, glows) come and go by the megabyte, many made on the pool's threads. glibc
    // raises its mmap threshold to the largest block freed, after which such blocks stay in the heap and the
    // threads' arenas, freed but resident (some 70 MB on a route ride): a fixed threshold keeps every picture in
    // its own mapping, handed back to the system when freed. What is made and let go every second reuses its
    // memory itself (RiderSpriteSet's scaled frames).
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
#endif
}

int HostProgram::run(int argc, char** argv)
{
    configureMemory();
    setLogSink(writeLogLineToStandardError);
    if (argc == 2 && qstrcmp(argv[1], kGlRendererProbeArgument) == 0)
        return runGlRendererProbe(argc, argv);
    QApplication app(argc, argv);
    configureApplication();
    // The window's close is refused until the exit has finished; the loop ends on finished() alone.
    QApplication::setQuitOnLastWindowClosed(false);

    HostProgram program;
    if (program.start() == Start::HandedOver)
        return 0;
    QObject::connect(&program, &HostProgram::finished, &app, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}

HostProgram::HostProgram(QObject* parent) : QObject(parent) { }

HostProgram::~HostProgram()
{
    release();
}

HostProgram::Start HostProgram::start()
{
    Q_ASSERT(!m_instance && qApp);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!folder.isEmpty() && !QDir().mkpath(folder))
        logLine(QStringLiteral("Host: the data folder %1 could not be created").arg(folder));
    m_instance = SingleInstance::acquire(folder);
    if (!m_instance->isPrimary()) {
        logLine(m_instance->raiseDelivered()
                    ? QStringLiteral("Host: another Kestrovel uses %1; its window was raised").arg(folder)
                    : QStringLiteral("Host: another Kestrovel uses %1 and did not answer").arg(folder));
        m_instance.reset();
        m_finished = true;
        return Start::HandedOver;
    }
    connect(m_instance.get(), &SingleInstance::raiseRequested, this, &HostProgram::raiseWindow);

    buildWindow();
#ifdef KESTROVEL_TEST_HOOKS
    m_testHooks = ControlEndpoint::fromEnvironment(*this);
#endif
    showSplash();
    return Start::Running;
}

void HostProgram::showSplash()
{
    m_look = prepareAppLook();
    m_clock = std::make_unique<SystemClock>();
    m_scheduler = std::make_unique<QtScheduler>();
    m_splash = new SplashScreen(*m_clock, *m_scheduler, m_look->theme);
    m_window->setCentralWidget(m_splash);
    m_splash->installEventFilter(this);
    m_window->installEventFilter(this);
    m_trace = StartupTrace::fromEnvironment(m_window.get(), this);
    wireExit();
    m_window->show();
    m_frameLog = FrameLog::fromEnvironment(m_window.get(), this);
    // A window that is never exposed (started minimised, say) must not hold the app back.
    QTimer::singleShot(kRootDeadline, this, &HostProgram::startRoot);
}

bool HostProgram::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_root && m_splash && watched == m_splash && event->type() == QEvent::Paint) {
        // Queued: the frame is flushed to the screen first.
        QMetaObject::invokeMethod(this, &HostProgram::startRoot, Qt::QueuedConnection);
    } else if (!m_root && m_window && watched == m_window.get() && event->type() == QEvent::Close) {
        // Before the root nothing has been written, so the exit needs no teardown; the window goes with the rest.
        event->ignore();
        requestExit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void HostProgram::startRoot()
{
    if (m_root || m_releasing || !m_window)
        return;
    m_splash->removeEventFilter(this);
    m_window->removeEventFilter(this);
    // Not before the first frame: handing the 512 px picture to the window system is one of the dearer steps.
    QGuiApplication::setWindowIcon(QIcon(kBrandMarkAsset));
    buildServices();

    // The root takes the splash on screen as its own; the window must not delete it when the root replaces it.
    m_window->takeCentralWidget();
    AppEntryOptions options;
    options.look = m_look;
    options.overrides.clock = m_clock.get();
    options.overrides.scheduler = m_scheduler.get();
    options.overrides.splash = std::exchange(m_splash, nullptr);
    m_root = startApp(m_services, m_window.get(), std::move(options));
    if (m_trace)
        m_trace->watchRoot(m_root);
    // Queued: the hooks that emit finished() belong to the root, which the release frees.
    connect(&m_root->exitHooks(), &ExitHooks::finished, this, &HostProgram::release, Qt::QueuedConnection);
    Q_EMIT rootStarted();
}

void HostProgram::requestExit()
{
    if (m_root)
        m_root->exitHooks().requestExit();
    else
        QMetaObject::invokeMethod(this, &HostProgram::release, Qt::QueuedConnection);
}

void HostProgram::buildWindow()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(QStringLiteral("Kestrovel"));
    QScreen* screen = QGuiApplication::primaryScreen();
    const WindowGeometry geometry = initialWindowGeometry(screen ? screen->availableGeometry() : QRect());
    m_window->setMinimumSize(geometry.minimum);
    m_window->setGeometry(geometry.frame);

    auto* fullScreen = new QShortcut(QKeySequence(Qt::Key_F11), m_window.get());
    connect(fullScreen, &QShortcut::activated, m_window.get(),
            [window = m_window.get()] { window->setWindowState(window->windowState() ^ Qt::WindowFullScreen); });
}

void HostProgram::buildServices()
{
    m_network = std::make_unique<QtNetworkReachability>();
    m_deviceInfo = std::make_unique<SystemDeviceInfo>();
    m_filePanel = std::make_unique<QtFilePanel>();
    m_bleCentral = createBleCentral(bleBackendFromEnvironment(), *m_scheduler);
    // A base URL other than the service's own keeps its keychain items apart from the real account's.
    m_keychain = std::make_unique<QtKeychainStorage>(keychainServiceFor(config::baseUrl()));
    m_video = std::make_unique<MpvVideoOutput>(videoSettingFromEnvironment(), QCoreApplication::applicationFilePath());
    m_appInformation = std::make_unique<BuildAppInformation>();
    m_share = std::make_unique<SaveDialogShareService>(m_window.get());
    m_displaySleep = std::make_unique<DbusDisplaySleep>(QDBusConnection::sessionBus());
    m_motion = std::make_unique<PortalMotionPreference>(QDBusConnection::sessionBus());

    m_services = PlatformServices{
        .network = m_network.get(),
        .deviceInfo = m_deviceInfo.get(),
        .filePanel = m_filePanel.get(),
        .bleCentral = m_bleCentral.get(),
        .keychain = m_keychain.get(),
        .appInformation = m_appInformation.get(),
        .share = m_share.get(),
        .motion = m_motion.get(),
        .video = m_video.get(),
        .displaySleep = m_displaySleep.get(),
    };
}

void HostProgram::wireExit()
{
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), m_window.get());
    connect(quit, &QShortcut::activated, this, &HostProgram::requestExit);

    m_termination = std::make_unique<TerminationSignals>();
    if (m_termination->isActive())
        connect(m_termination.get(), &TerminationSignals::terminationRequested, this, &HostProgram::requestExit);
    else
        logLine(QStringLiteral("Host: SIGTERM and SIGINT keep their default action"));
}

void HostProgram::raiseWindow()
{
    if (!m_window)
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void HostProgram::release()
{
    if (m_releasing || !m_instance)
        return;
    m_releasing = true;
    delete m_trace;
    m_trace = nullptr;
    delete m_frameLog;
    m_frameLog = nullptr;
    m_testHooks.reset();
    m_termination.reset();
    m_root = nullptr;
    m_splash = nullptr;
    m_window.reset();
    m_services = PlatformServices{};
    m_motion.reset();
    m_displaySleep.reset();
    m_share.reset();
    m_appInformation.reset();
    m_video.reset();
    m_keychain.reset();
    m_bleCentral.reset();
    m_filePanel.reset();
    m_deviceInfo.reset();
    m_network.reset();
    m_scheduler.reset();
    m_clock.reset();
    m_instance.reset();
    m_finished = true;
    Q_EMIT finished();
}

} // namespace kestrovel
