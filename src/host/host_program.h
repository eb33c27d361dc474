#pragma once

#include "app/app_entry.h"
#include "platform/platform_services.h"

#include <QObject>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

class QMainWindow;

namespace kestrovel {

class AppInformation;
class AppRoot;
class BleCentral;
class Clock;
class DeviceInfo;
class DisplaySleep;
class FrameLog;
class FilePanel;
class KeychainStorage;
class MotionPreference;
class NetworkReachability;
class QtScheduler;
class ShareService;
class SplashScreen;
class SingleInstance;
class StartupTrace;
class TerminationSignals;
class VideoOutput;

struct WindowGeometry {
    QRect frame;
    QSize minimum;

    bool operator==(const WindowGeometry&) const = default;
};

// The window's first place on a screen whose free area is `available`: 1280×800 (never larger than that area),
// centred in it, with a minimum of 960×600 that is also kept inside it.
WindowGeometry initialWindowGeometry(const QRect& available);

// The host program: the one window, the native services in their fixed order, the app library inside the window,
// and the way out. It keeps no state of the app's own.
//
// start() takes the data folder for this process (a later start hands over to the running one), builds the window
// and shows it with the splash and nothing else, so the first frame waits for no service. Once that frame is out
// (or half a second on, should the window never be exposed) it builds the services (network reachability, device
// information, file panel, Bluetooth LE central, keychain, video output, app information, share, display-sleep
// prevention, motion preference; the media carrier has nothing to register) and starts the app in
// the window around the same splash, then emits rootStarted(). Closing the window, Ctrl+Q, SIGTERM and SIGINT all
// ask the root's exit hook (before the root there is nothing to save and the host simply ends); once its teardown is
// over the window goes, then the services in reverse order, then the data folder's lock, and finished() is emitted.
// UI thread; the QApplication must exist.
class HostProgram final : public QObject {
    Q_OBJECT
public:
    // The application's name (its data lands in $XDG_DATA_HOME/kestrovel, no organisation folder) and its desktop
    // file name. The window icon follows the first frame.
    static void configureApplication();
    // The allocator's settings for a program that holds pictures by the megabyte (glibc only).
    static void configureMemory();
    static constexpr int kMmapThresholdBytes = 256 * 1024;
    // The whole program, for main(): returns the process's exit code.
    static int run(int argc, char** argv);

    explicit HostProgram(QObject* parent = nullptr);
    // Frees whatever is still held, in the same order as after the exit.
    ~HostProgram() override;

    enum class Start {
        // The window is shown and the app runs.
        Running,
        // Another process holds the data folder; it was asked to raise its window and this one has nothing to do.
        HandedOver,
    };
    Start start();

    // Null before start(), for a hand-over and once finished; the root also until rootStarted().
    QMainWindow* window() const { return m_window.get(); }
    AppRoot* root() const { return m_root; }
    const PlatformServices& services() const { return m_services; }
    StartupTrace* startupTrace() const { return m_trace; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    // The app runs in the window: root() and services() are set.
    void rootStarted();
    // The root's teardown is over (database closed) and everything the host built is freed.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void showSplash();
    void startRoot();
    void buildServices();
    void wireExit();
    void requestExit();
    void raiseWindow();
    void release();

    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<QMainWindow> m_window;
    std::optional<AppLook> m_look;
    // The host's clock and timers, which the splash, the root and the Bluetooth central run on.
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<QtScheduler> m_scheduler;
    // The first frame's splash, until the root takes it.
    SplashScreen* m_splash = nullptr;
    std::unique_ptr<NetworkReachability> m_network;
    std::unique_ptr<DeviceInfo> m_deviceInfo;
    std::unique_ptr<FilePanel> m_filePanel;
    std::unique_ptr<BleCentral> m_bleCentral;
    std::unique_ptr<KeychainStorage> m_keychain;
    std::unique_ptr<AppInformation> m_appInformation;
    std::unique_ptr<ShareService> m_share;
    std::unique_ptr<MotionPreference> m_motion;
    std::unique_ptr<VideoOutput> m_video;
    std::unique_ptr<DisplaySleep> m_displaySleep;
    PlatformServices m_services;
    std::unique_ptr<TerminationSignals> m_termination;
    AppRoot* m_root = nullptr;
    StartupTrace* m_trace = nullptr;
    FrameLog* m_frameLog = nullptr;
    // The test-only control endpoint of a build with KESTROVEL_TEST_HOOKS, when the environment asks for it.
    std::unique_ptr<QObject> m_testHooks;
    bool m_releasing = false;
    bool m_finished = false;
};

} // namespace kestrovel
