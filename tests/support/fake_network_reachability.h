#pragma once

#include "platform/network_reachability.h"

namespace kestrovel {

// Connections set by the test. Starts with one Wi-Fi connection.
class FakeNetworkReachability final : public NetworkReachability {
    Q_OBJECT
public:
    using NetworkReachability::NetworkReachability;

    QList<ConnectionKind> currentKinds() const override { return m_kinds; }

    // Takes the kinds and reports them as a change, even when they are the same (platforms repeat themselves).
    void report(QList<ConnectionKind> kinds);
    // Listeners of kindsChanged.
    int listeners() const;

private:
    QList<ConnectionKind> m_kinds{ConnectionKind::Wifi};
};

} // namespace kestrovel
