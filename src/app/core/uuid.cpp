#include "core/uuid.h"

#include <QUuid>

namespace kestrovel {

QString newUuidV4()
{
    // QUuid::createUuid draws from the system's secure random source and sets version 4 and the RFC variant.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace kestrovel
