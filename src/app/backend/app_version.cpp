/*
 * Reads both texts from the platform inside one try block, so an exception from either is logged
 * and leaves both empty.
 */
#include "backend/app_version.h"

#include "core/log.h"
#include "platform/app_information.h"

#include <exception>

namespace kestrovel {

AppVersion AppVersion::load(const AppInformation& platform)
{
    try {
        return AppVersion{platform.version(), platform.buildNumber()};
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Version: could not read the app's version: ") + QString::fromUtf8(e.what()));
    }
    return AppVersion{};
}

} // namespace kestrovel
