#pragma once

#include <QString>

#include <optional>

namespace kestrovel {

// Facts about this computer. Registered by the host, which owns it.
class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;

    // The computer's name as the operating system reports it; nothing when it cannot be read.
    virtual std::optional<QString> computerName() const = 0;
};

} // namespace kestrovel
