#pragma once

#include "core/clock.h"

#include <QNetworkRequest>

#include <memory>

class QNetworkReply;
class QUrl;

namespace kestrovel {

class Scheduler;

// A request to the service: redirects are followed only within the same origin (so an authorization header never
// reaches another host) and TLS certificates are always verified.
QNetworkRequest serviceRequest(const QUrl& url);

// Aborts a reply whose connection is not established in time. The clock runs from each connection attempt until
// the request is on the wire (after the TLS handshake for https); a request on a connection that is already open
// has nothing to wait for, and once connected a request waits as long as the server takes. Keep the watch while
// the reply runs; destroying or cancelling it stops the clock. The reply may go first.
class ConnectWatch {
public:
    ConnectWatch(QNetworkReply* reply, Scheduler& scheduler, Millis limit);

    // True when the watch aborted the reply.
    bool timedOut() const;
    void cancel();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kestrovel
