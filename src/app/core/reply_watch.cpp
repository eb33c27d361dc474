#include "core/connect_watch.h"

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

struct ConnectWatch::State {
    TimerHandle timer;
    bool timedOut = false;
};

QNetworkRequest serviceRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
#if QT_CONFIG(ssl)
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
#endif
    return request;
}

ConnectWatch::ConnectWatch(QNetworkReply* reply, Scheduler& scheduler, Millis limit) :
    m_state(std::make_shared<State>())
{
    const std::weak_ptr<State> weak = m_state;
    const QPointer<QNetworkReply> guard(reply);
    Scheduler* clock = &scheduler;
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [=] {
        if (auto state = weak.lock(); state && !state->timer.isActive()) {
            state->timer = clock->singleShot(limit, [weak, guard] {
                if (auto fired = weak.lock())
                    fired->timedOut = true;
                if (guard)
                    guard->abort();
            });
        }
    });
    const auto connected = [weak] {
        if (auto state = weak.lock())
            state->timer.cancel();
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, connected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, connected);
#if QT_CONFIG(ssl)
    QObject::connect(reply, &QNetworkReply::encrypted, reply, connected);
#endif
}

bool ConnectWatch::timedOut() const
{
    return m_state->timedOut;
}

void ConnectWatch::cancel()
{
    m_state->timer.cancel();
}

} // namespace kestrovel
