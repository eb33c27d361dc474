/*
 * Joins medal id and decimal tier with a colon.
 */
#include "domain/medal_grant.h"

namespace kestrovel {

QString grantKey(const QString& medalId, int tier)
{
    return medalId + u':' + QString::number(tier);
}

} // namespace kestrovel
