#pragma once

#include <QList>
#include <QObject>

namespace kestrovel {

// The kind of one current network connection; None alone means offline.
enum class ConnectionKind { None, Wifi, Ethernet, Mobile, Vpn, Bluetooth, Other };

// True when the kinds hold any connection, that is any kind other than None.
bool hasConnection(const QList<ConnectionKind>& kinds);

// The computer's network connections, now and as they change. Lives on the UI thread; registered by the host,
// which owns it for the whole run.
class NetworkReachability : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The kinds of the current connections; {None} when offline, never empty.
    virtual QList<ConnectionKind> currentKinds() const = 0;

Q_SIGNALS:
    // After a change, with the kinds now current.
    void kindsChanged(const QList<kestrovel::ConnectionKind>& kinds);
};

} // namespace kestrovel
