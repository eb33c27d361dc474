/*
 * Stores the new kinds before signalling, so a listener calling currentKinds() during the signal
 * gets them.
 */
#include "fake_network_reachability.h"

namespace kestrovel {

void FakeNetworkReachability::report(QList<ConnectionKind> kinds)
{
    m_kinds = std::move(kinds);
    Q_EMIT kindsChanged(m_kinds);
}

int FakeNetworkReachability::listeners() const
{
    return receivers(SIGNAL(kindsChanged(QList<kestrovel::ConnectionKind>)));
}

} // namespace kestrovel
