/*
 * Supplies the machine's host name, trimmed so that a blank one counts as none.
 */
#include "system_device_info.h"

#include <QSysInfo>

namespace kestrovel {

std::optional<QString> SystemDeviceInfo::computerName() const
{
    const QString name = QSysInfo::machineHostName().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace kestrovel
