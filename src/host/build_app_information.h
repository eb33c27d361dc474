#pragma once

#include "platform/app_information.h"

namespace kestrovel {

// The version and build number that the build was configured with: the project's version and the
// KESTROVEL_BUILD_NUMBER setting.
class BuildAppInformation final : public AppInformation {
public:
    QString version() const override;
    QString buildNumber() const override;
};

} // namespace kestrovel
