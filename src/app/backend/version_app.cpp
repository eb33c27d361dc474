/*
 * Reads the app's version and build number from the platform; a std::exception is logged and
 * yields a default-constructed VersionApp instead.
 */
#include "backend/version_app.h"

#include "core/log.h"
#include "platform/app_information.h"

#include <exception>

namespace kestrovel {

VersionApp VersionApp::cargar(const AppInformation& platform)
{
    try {
        return VersionApp{platform.version(), platform.buildNumber()};
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Versión: no se pudo leer la versión de la app: ") + QString::fromUtf8(e.what()));
    }
    return VersionApp{};
}

} // namespace kestrovel
