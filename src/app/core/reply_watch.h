#pragma once

#include "core/clock.h"

#include <QNetworkRequest>
#include <QtGlobal>

#include <memory>

class QNetworkReply;
class QUrl;

namespace kestrovel {

class Scheduler;

// A request to the service: redirects are followed only within the same origin (so an authorization header never
// reaches another host) and TLS certificates are always verified.
QNetworkRequest serviceRequest(const QUrl& url);

// The bounds of one request. A zero limit is no limit.
struct ReplyLimits {
    // From each connection attempt until the request is on the wire (after the TLS handshake for https). A request
    // on a connection that is already open has nothing to wait for.
    Millis connect{0};
    // The longest time without any sign of progress: a connection attempt, the request or a part of its body
    // written, the TLS handshake done, the answer's headers or bytes of its body arriving. A slow answer that keeps
    // sending is never cut.
    Millis inactivity{0};
    // The whole exchange, however much moves.
    Millis whole{0};
    // The largest answer body taken, judged by its Content-Length as soon as the headers arrive and by the bytes
    // counted while they arrive; 0 for any size.
    qint64 maxAnswerBytes = 0;
};

// Aborts a reply that goes beyond its limits, on the scheduler's time. Every clock but the connection clock starts
// when the watch is made, which is meant to be right after the request is handed to the network manager: a request
// that waits in the manager's queue for a free connection, or goes out on one that is already open, shows no sign
// at all until it is written, and is still bounded. Keep the watch while the reply runs; destroying or cancelling
// it stops every clock. The reply may go first.
class ReplyWatch {
public:
    enum class Verdict {
        None,           // the watch has not aborted the reply
        ConnectTimeout, // the connection was not established in time
        Inactive,       // nothing moved for the inactivity limit
        WholeTimeout,   // the exchange took longer than its whole limit
        TooLarge,       // the answer body is over its size limit
    };

    ReplyWatch(QNetworkReply* reply, Scheduler& scheduler, ReplyLimits limits);

    // Why the watch aborted the reply.
    Verdict verdict() const;
    void cancel();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kestrovel
