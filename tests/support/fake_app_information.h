#pragma once

#include "platform/app_information.h"

#include <optional>

namespace kestrovel {

// App facts set by the test; nothing set makes both reads fail.
struct FakeAppInformation final : AppInformation {
    std::optional<QString> versionText;
    std::optional<QString> buildNumberText;

    QString version() const override
    {
        if (!versionText)
            throw AppInformationError("no version");
        return *versionText;
    }
    QString buildNumber() const override
    {
        if (!buildNumberText)
            throw AppInformationError("no build number");
        return *buildNumberText;
    }
};

} // namespace kestrovel
