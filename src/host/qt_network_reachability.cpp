/*
 * Turns the connection state that Qt reports for the whole process into the app's list of
 * connection kinds. The constructor finds a backend, subscribes to its two change signals and
 * takes a first reading; from then on refresh() recomputes the list on either signal.
 */
#include "qt_network_reachability.h"

#include "core/log.h"

namespace kestrovel {

QList<ConnectionKind> connectionKindsOf(QNetworkInformation::Reachability reachability,
                                        QNetworkInformation::TransportMedium medium)
{
    using Reachability = QNetworkInformation::Reachability;
    using Medium = QNetworkInformation::TransportMedium;
    // Reachability is judged before the medium, so Disconnected over Ethernet still gives {None},
    // while Local or Online over WiFi both give {Wifi}.
    if (reachability == Reachability::Disconnected)
        return {ConnectionKind::None};
    if (reachability == Reachability::Unknown)
        return {ConnectionKind::Other};
    switch (medium) {
    case Medium::Ethernet:
        return {ConnectionKind::Ethernet};
    case Medium::WiFi:
        return {ConnectionKind::Wifi};
    case Medium::Cellular:
        return {ConnectionKind::Mobile};
    case Medium::Bluetooth:
        return {ConnectionKind::Bluetooth};
    case Medium::Unknown:
        break;
    }
    return {ConnectionKind::Other};
}

QtNetworkReachability::QtNetworkReachability(QObject* parent) : NetworkReachability(parent)
{
    // One backend serves the whole process; another user may have loaded it already.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    m_backend = QNetworkInformation::instance();
    // A backend that was loaded earlier for another feature may not report reachability, so its
    // presence alone is not enough.
    if (!m_backend || !m_backend->supports(QNetworkInformation::Feature::Reachability)) {
        m_backend = nullptr;
        logLine(QStringLiteral("Network: no service reports the connection; taken as online."));
        return;
    }
    // Connected only once a backend is accepted, which is why refresh() uses m_backend without a
    // null check.
    connect(m_backend, &QNetworkInformation::reachabilityChanged, this, &QtNetworkReachability::refresh);
    connect(m_backend, &QNetworkInformation::transportMediumChanged, this, &QtNetworkReachability::refresh);
    m_kinds = connectionKindsOf(m_backend->reachability(), m_backend->transportMedium());
}

void QtNetworkReachability::refresh()
{
    // Reachability and medium change in separate signals; one change of connection is reported once.
    const QList<ConnectionKind> kinds = connectionKindsOf(m_backend->reachability(), m_backend->transportMedium());
    if (kinds == m_kinds)
        return;
    // Stored before the signal, so a slot that calls currentKinds() already gets the new list.
    m_kinds = kinds;
    Q_EMIT kindsChanged(m_kinds);
}

} // namespace kestrovel
