#pragma once

#include "platform/device_info.h"

namespace kestrovel {

// The computer's facts as the operating system reports them.
class SystemDeviceInfo final : public DeviceInfo {
public:
    // The host name (QSysInfo::machineHostName); nothing when it is empty.
    std::optional<QString> computerName() const override;
};

} // namespace kestrovel
