/*
 * Builds service requests and aborts a reply once it passes a time or size limit. The reply's
 * signals drive the lambdas made in the constructor: signs of progress restart the inactivity
 * clock, while an expired clock or too large a body leads to stop, which records the verdict,
 * stops the clocks and aborts. The lambdas share one State through weak pointers and do nothing
 * once the watch is gone. The first verdict stands, as `stopped` turns later ones away.
 */
#include "core/reply_watch.h"

#include "core/scheduler.h"

#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <QtNetwork/qtnetworkglobal.h>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

namespace kestrovel {

// The watch holds the only lasting reference; when it goes, the timer handles go too and cancel
// their timers. The scheduler is a plain pointer and must outlive the watch.
struct ReplyWatch::State {
    Scheduler* scheduler = nullptr;
    ReplyLimits limits;
    QPointer<QNetworkReply> reply;
    TimerHandle connectTimer;
    TimerHandle inactivityTimer;
    TimerHandle wholeTimer;
    Verdict verdict = Verdict::None;
    bool stopped = false;

    // `stopped` is never reset, so a later progress signal cannot start a clock again.
    void stopClocks()
    {
        stopped = true;
        connectTimer.cancel();
        inactivityTimer.cancel();
        wholeTimer.cancel();
    }
};

QNetworkRequest serviceRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
#if QT_CONFIG(ssl)
    // This is a copy, so the change takes effect only once it is set back on the request.
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
#endif
    return request;
}

ReplyWatch::ReplyWatch(QNetworkReply* reply, Scheduler& scheduler, ReplyLimits limits) :
    m_state(std::make_shared<State>())
{
    m_state->scheduler = &scheduler;
    m_state->limits = limits;
    m_state->reply = reply;
    // A strong pointer in the timer callbacks would form a cycle, as the state holds the timers
    // that hold the callbacks.
    const std::weak_ptr<State> weak = m_state;

    // The reply may finish inside abort() and its coroutine drop the watch; the lock keeps the state for the call.
    const auto stop = [weak](Verdict verdict) {
        const auto state = weak.lock();
        if (!state || state->stopped)
            return;
        // The verdict must be set before abort(), which can emit finished() at once and let the
        // waiting code ask for it.
        state->verdict = verdict;
        state->stopClocks();
        if (state->reply)
            state->reply->abort();
    };
    const auto progressed = [weak, stop] {
        const auto state = weak.lock();
        if (!state || state->stopped || state->limits.inactivity <= Millis{0})
            return;
        // Assigning the new handle cancels the previous timer. With a limit of 5 s, a sign of
        // progress at 4 s moves the expiry to 9 s.
        state->inactivityTimer = state->scheduler->singleShot(state->limits.inactivity,
                                                              [stop] { stop(Verdict::Inactive); });
    };
    const auto connected = [weak, progressed] {
        if (const auto state = weak.lock())
            state->connectTimer.cancel();
        progressed();
    };
    // A body of exactly the limit passes. An unknown total arrives as -1 and is never too large.
    const auto tooLarge = [weak](qint64 bytes) {
        const auto state = weak.lock();
        return state && state->limits.maxAnswerBytes > 0 && bytes > state->limits.maxAnswerBytes;
    };

    progressed();
    if (limits.whole > Millis{0})
        m_state->wholeTimer = scheduler.singleShot(limits.whole, [stop] { stop(Verdict::WholeTimeout); });

    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [weak, stop, progressed] {
        // An attempt signalled while the clock runs does not extend it; one made after the clock
        // was cancelled starts it anew.
        if (const auto state = weak.lock();
            state && !state->stopped && state->limits.connect > Millis{0} && !state->connectTimer.isActive()) {
            state->connectTimer = state->scheduler->singleShot(state->limits.connect,
                                                               [stop] { stop(Verdict::ConnectTimeout); });
        }
        progressed();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, connected);
#if QT_CONFIG(ssl)
    QObject::connect(reply, &QNetworkReply::encrypted, reply, connected);
#endif
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, connected, stop, tooLarge] {
        connected();
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // Without a readable Content-Length, the size is judged only by the progress and buffer
        // checks below.
        if (known && tooLarge(length))
            stop(Verdict::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [progressed, stop, tooLarge](qint64 received, qint64 total) {
                         if (tooLarge(received) || tooLarge(total))
                             stop(Verdict::TooLarge);
                         else
                             progressed();
                     });
    // Progress signals are throttled by Qt; what waits in the reply's buffer is the exact count, as nothing reads
    // the body before the reply has finished.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, progressed, stop, tooLarge] {
        if (tooLarge(reply->bytesAvailable()))
            stop(Verdict::TooLarge);
        else
            progressed();
    });
}

ReplyWatch::Verdict ReplyWatch::verdict() const
{
    return m_state->verdict;
}

void ReplyWatch::cancel()
{
    // The reply itself runs on, and a verdict already reached stays readable.
    m_state->stopClocks();
}

} // namespace kestrovel
