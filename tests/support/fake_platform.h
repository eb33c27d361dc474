#pragma once

#include "fake_app_information.h"
#include "fake_device_info.h"
#include "fake_file_panel.h"
#include "fake_keychain.h"
#include "fake_motion_preference.h"
#include "fake_network_reachability.h"
#include "fake_share_service.h"
#include "platform/platform_services.h"

namespace kestrovel {

// Every native service as a fake, for running the app's entry and root in a test. No Bluetooth central: the screens
// that need one are not reached from the root.
struct FakePlatform {
    FakeNetworkReachability network;
    FakeDeviceInfo deviceInfo;
    FakeFilePanel filePanel;
    FakeKeychain keychain;
    FakeAppInformation appInformation;
    FakeShareService share;
    FakeMotionPreference motion;

    PlatformServices services()
    {
        return PlatformServices{
            .network = &network,
            .deviceInfo = &deviceInfo,
            .filePanel = &filePanel,
            .keychain = &keychain,
            .appInformation = &appInformation,
            .share = &share,
            .motion = &motion,
        };
    }
};

} // namespace kestrovel
