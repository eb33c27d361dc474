#include "host_program.h"

#include "app/app_entry.h"
#include "app/app_root.h"
#include "ble/ble_central_factory.h"
#include "build_app_information.h"
#include "config.h"
#include "core/log.h"
#include "core/scheduler.h"
#include "platform/app_information.h"
#include "platform/ble_central.h"
#include "platform/device_info.h"
#include "platform/file_panel.h"
#include "platform/keychain_storage.h"
#include "platform/motion_preference.h"
#include "platform/network_reachability.h"
#include "platform/share_service.h"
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

namespace kestrovel {

namespace {

constexpr QSize kPreferredSize{1280, 800};
constexpr QSize kMinimumSize{960, 600};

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
    QGuiApplication::setWindowIcon(QIcon(kBrandMarkAsset));
}

int HostProgram::run(int argc, char** argv)
{
    setLogSink(writeLogLineToStandardError);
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
    buildServices();
    m_root = startApp(m_services, m_window.get());
    m_trace = StartupTrace::fromEnvironment(m_window.get(), m_root, this);
    wireExit();
    m_window->show();
    return Start::Running;
}

void HostProgram::buildWindow()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(QStringLiteral("Kestrovel"));
    m_window->setWindowIcon(QGuiApplication::windowIcon());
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
    m_scheduler = std::make_unique<QtScheduler>();
    m_network = std::make_unique<QtNetworkReachability>();
    m_deviceInfo = std::make_unique<SystemDeviceInfo>();
    m_filePanel = std::make_unique<QtFilePanel>();
    m_bleCentral = createBleCentral(bleBackendFromEnvironment(), *m_scheduler);
    // A base URL other than the service's own keeps its keychain items apart from the real account's.
    m_keychain = std::make_unique<QtKeychainStorage>(keychainServiceFor(config::baseUrl()));
    m_appInformation = std::make_unique<BuildAppInformation>();
    m_share = std::make_unique<SaveDialogShareService>(m_window.get());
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
    };
}

void HostProgram::wireExit()
{
    ExitHooks& hooks = m_root->exitHooks();
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), m_window.get());
    connect(quit, &QShortcut::activated, &hooks, &ExitHooks::requestExit);

    m_termination = std::make_unique<TerminationSignals>();
    if (m_termination->isActive())
        connect(m_termination.get(), &TerminationSignals::terminationRequested, &hooks, &ExitHooks::requestExit);
    else
        logLine(QStringLiteral("Host: SIGTERM and SIGINT keep their default action"));

    // Queued: the hooks that emit finished() belong to the root, which the release frees.
    connect(&hooks, &ExitHooks::finished, this, &HostProgram::release, Qt::QueuedConnection);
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
    m_termination.reset();
    m_root = nullptr;
    m_window.reset();
    m_services = PlatformServices{};
    m_motion.reset();
    m_share.reset();
    m_appInformation.reset();
    m_keychain.reset();
    m_bleCentral.reset();
    m_filePanel.reset();
    m_deviceInfo.reset();
    m_network.reset();
    m_scheduler.reset();
    m_instance.reset();
    m_finished = true;
    Q_EMIT finished();
}

} // namespace kestrovel
