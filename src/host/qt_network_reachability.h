#pragma once

#include "platform/network_reachability.h"

#include <QNetworkInformation>

namespace kestrovel {

// The connection kinds that a reachability and a transport medium stand for: Disconnected is {None}; an unknown
// reachability counts as a connection of another kind, so it never holds back work that needs the network.
QList<ConnectionKind> connectionKindsOf(QNetworkInformation::Reachability reachability,
                                        QNetworkInformation::TransportMedium medium);

// Network reachability through QNetworkInformation: the platform's default backend (NetworkManager on Linux), or
// any backend that reports reachability. Where none loads it reports one connection of another kind and never a
// change ("online, no changes"), so background work still tries and fails on its own.
class QtNetworkReachability final : public NetworkReachability {
    Q_OBJECT
public:
    explicit QtNetworkReachability(QObject* parent = nullptr);

    QList<ConnectionKind> currentKinds() const override { return m_kinds; }
    // Whether a backend reports the connections.
    bool hasBackend() const { return m_backend != nullptr; }

private:
    void refresh();

    QNetworkInformation* m_backend = nullptr;
    QList<ConnectionKind> m_kinds{ConnectionKind::Other};
};

} // namespace kestrovel
