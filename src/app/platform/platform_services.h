#pragma once

namespace kestrovel {

class AppInformation;
class BleCentral;
class DeviceInfo;
class DisplaySleep;
class FilePanel;
class KeychainStorage;
class MotionPreference;
class NetworkReachability;
class ShareService;
class VideoOutput;

// The native services of the run, in the order the host builds them. The host owns each one and frees them in
// reverse after the app's teardown; the app only borrows them. Every pointer is set once the host has started the app.
struct PlatformServices {
    NetworkReachability* network = nullptr;
    DeviceInfo* deviceInfo = nullptr;
    FilePanel* filePanel = nullptr;
    BleCentral* bleCentral = nullptr;
    KeychainStorage* keychain = nullptr;
    AppInformation* appInformation = nullptr;
    ShareService* share = nullptr;
    MotionPreference* motion = nullptr;
    // None where the host has no video player; the painted road stands in.
    VideoOutput* video = nullptr;
    DisplaySleep* displaySleep = nullptr;
};

} // namespace kestrovel
