/*
 * Answers the computer name from a public field the test may change or clear.
 */
#pragma once

#include "platform/device_info.h"

namespace kestrovel {

struct FakeDeviceInfo final : public DeviceInfo {
    std::optional<QString> name = QStringLiteral("Taller");

    std::optional<QString> computerName() const override { return name; }
};

} // namespace kestrovel
