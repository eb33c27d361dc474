/*
 * Runs the reporting loop: a periodic tick takes a snapshot, posts it as JSON and stores the
 * riders the answer lists. report() owns the shared state and decides by outcome what becomes of
 * the riders, while exchange() does the HTTP and hands back a plain value. The object may be
 * destroyed while they are suspended, so report() checks a guarded pointer after its await and
 * exchange() keeps to locals after its own.
 */
#include "multiplayer/presence_service.h"

#include "core/reply_watch.h"
#include "core/json_read.h"
#include "core/numbers.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

namespace kestrovel {

PresenceService::PresenceService(Settings settings, Scheduler& scheduler, QObject* parent) :
    Observable(parent),
    m_settings(std::move(settings)),
    m_scheduler(scheduler)
{
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

PresenceService::~PresenceService()
{
    // The timer's callback captures `this`, so no tick may come once destruction has begun.
    m_timer.cancel();
    // The listeners go first: aborting a report under way resumes it inside this call, while the object is still
    // whole, and what it then changes must reach no one.
    disconnect(this, &Observable::changed, nullptr, nullptr);
    // Replies are children of the manager that posted them, so the one under way is found without
    // a pointer kept for it.
    const auto replies = m_network.findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies)
        reply->abort();
}

void PresenceService::start(SnapshotSource source)
{
    m_source = std::move(source);
    m_timer.cancel();
    m_timer = m_scheduler.periodic(kReportInterval, [this] { report(); });
    // Nobody awaits the task; it runs on by itself after suspending. If an earlier report is still
    // in flight, this call returns at once and the new source is first asked at the next tick.
    report();
}

Json PresenceService::reportBody(const QString& worldId, const QString& name, const RiderSnapshot& snapshot)
{
    Json body = Json::object();
    body["worldId"] = toUtf8String(worldId);
    body["name"] = toUtf8String(name);
    // Reals stay reals on the wire (0.0, not 0); JSON has no NaN.
    body["distanceMeters"] = finiteOr(snapshot.distanceMeters, 0.0);
    body["lap"] = snapshot.lap;
    // An unknown reading leaves its key out instead of sending null.
    if (snapshot.power)
        body["power"] = *snapshot.power;
    body["speedKmh"] = finiteOr(snapshot.speedKmh, 0.0);
    if (snapshot.cadence)
        body["cadence"] = *snapshot.cadence;
    if (snapshot.heartRate)
        body["heartRate"] = *snapshot.heartRate;
    body["rangeMeters"] = kRangeMeters;
    return body;
}

QCoro::Task<> PresenceService::report()
{
    if (!m_source || m_reporting)
        co_return;
    RiderSnapshot snapshot;
    try {
        snapshot = m_source();
    } catch (...) {
        // No position this time; the next tick asks again.
        co_return;
    }
    // Without a token the list is emptied and the listeners are told, though nothing was posted.
    if (!m_settings.token || m_settings.token->isEmpty()) {
        m_riders.clear();
        notifyListeners();
        co_return;
    }

    QPointer<PresenceService> self(this);
    m_reporting = true;
    Answer answer = co_await exchange(
        QByteArray::fromStdString(reportBody(m_settings.worldId, m_settings.name, snapshot).dump()));
    // Null once the object is gone, and then no member may be touched. During the destructor's
    // abort it is still set, because QPointer clears only in ~QObject, so the lines below run on
    // members that still exist.
    if (!self)
        co_return;
    // Cleared before the listeners run, so they see isReporting() false, and on every outcome, or
    // later ticks would all be skipped.
    m_reporting = false;
    // A 503 keeps the last riders; a time-out before any status, or a 200 with an unreadable body,
    // empties the list.
    switch (answer.outcome) {
    case Outcome::Riders:
        m_riders = std::move(answer.riders);
        break;
    case Outcome::OtherStatus:
        break;
    case Outcome::Failed:
        m_riders.clear();
        break;
    }
    notifyListeners();
}

QCoro::Task<PresenceService::Answer> PresenceService::exchange(QByteArray body)
{
    QNetworkRequest request = serviceRequest(QUrl(m_settings.baseUrl + QStringLiteral("/api/presence/report")));
    request.setRawHeader(QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=utf-8"));
    request.setRawHeader(QByteArrayLiteral("authorization"),
                         QByteArrayLiteral("Bearer ") + m_settings.token.value_or(QString()).toUtf8());

    QNetworkReply* reply = m_network.post(request, body);
    ReplyWatch watch(reply, m_scheduler,
                     ReplyLimits{.connect = kConnectTimeout, .whole = kAnswerLimit, .maxAnswerBytes = kMaxAnswerBytes});

    co_await reply;
    // Only locals from here: the destructor may be what finished the reply.
    watch.cancel();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool complete = reply->error() == QNetworkReply::NoError;
    const QByteArray answerBody = complete ? reply->readAll() : QByteArray();
    reply->deleteLater();

    Answer answer;
    // The status is tested before `complete` because Qt reports a 404 as an error too, and that
    // must count as OtherStatus. A 200 cut off midway matches no branch and keeps the default,
    // Failed.
    if (!status.isValid()) {
        answer.outcome = Outcome::Failed;
    } else if (status.toInt() != 200) {
        // Whatever such an answer carries, the riders on screen stay.
        answer.outcome = Outcome::OtherStatus;
    } else if (complete) {
        try {
            answer.riders = ridersFromPresenceAnswer(parseJsonObject(answerBody));
            answer.outcome = Outcome::Riders;
        } catch (const std::exception&) {
            answer.outcome = Outcome::Failed;
        }
    }
    co_return answer;
}

} // namespace kestrovel
