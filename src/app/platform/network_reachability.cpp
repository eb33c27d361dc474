/*
 * Tells online from offline in one scan; an empty list counts as offline.
 */
#include "platform/network_reachability.h"

#include <algorithm>

namespace kestrovel {

bool hasConnection(const QList<ConnectionKind>& kinds)
{
    return std::any_of(kinds.begin(), kinds.end(), [](ConnectionKind kind) { return kind != ConnectionKind::None; });
}

} // namespace kestrovel
