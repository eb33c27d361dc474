/*
 * Answers version queries with string literals built from macros, so both values are fixed at
 * compile time.
 */
#include "build_app_information.h"

#include "kestrovel_build_info.h"

namespace kestrovel {

QString BuildAppInformation::version() const
{
    return QStringLiteral(KESTROVEL_APP_VERSION);
}

QString BuildAppInformation::buildNumber() const
{
    return QStringLiteral(KESTROVEL_APP_BUILD_NUMBER);
}

} // namespace kestrovel
