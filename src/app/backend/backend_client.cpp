/*
 * Turns each service operation into one HTTP request, and its answer into JSON, text or an
 * exception. An operation builds its path and body and hands them to send(), or to sendText() for
 * the GPX document; both await exchange(), which starts the request, watches its time and size,
 * and returns the status with the raw body. exchange() does not judge the status: its two callers
 * turn one outside 2xx into a refusal. The requests share a set of unfinished replies and a closed
 * flag, which close() sets before it aborts that set.
 */
#include "backend/backend_client.h"

#include "core/json_read.h"
#include "core/reply_watch.h"
#include "core/scheduler.h"
#include "routes/gpx_importer.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace kestrovel {

// A document that the importer would refuse is not worth downloading whole.
static_assert(BackendClient::kMaxGpxAnswerBytes == GpxImporter::kMaxBytes);

namespace {

// Errors that Qt raises for an HTTP answer whose status is not 2xx: the answer itself is there to be read.
bool carriesAnHttpAnswer(QNetworkReply::NetworkError error)
{
    // These are Qt's error codes, not HTTP statuses: a 404 arrives here as 203, a 500 as 401 and a
    // 400 as ProtocolInvalidOperationError. Codes below 200 are connection and proxy failures,
    // with no answer from the service to read.
    const int code = int(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299)
        || error == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

// Deletes a reply once its coroutine is done with it; the network manager may already have deleted it.
class ReplyOwner {
public:
    explicit ReplyOwner(QNetworkReply* reply) : m_reply(reply) { }
    ReplyOwner(const ReplyOwner&) = delete;
    ReplyOwner& operator=(const ReplyOwner&) = delete;
    ~ReplyOwner()
    {
        // The pointer turns null by itself when the reply is destroyed elsewhere. Deletion waits
        // for the event loop because the coroutine may be running inside the reply's own finished
        // signal.
        if (m_reply)
            m_reply->deleteLater();
    }

private:
    QPointer<QNetworkReply> m_reply;
};

std::string utf8(const QString& text)
{
    return toUtf8String(text);
}

// Whole values go out as JSON integers (3, not 3.0); others as reals.
Json numberJson(double value)
{
    // Below 2^53 (about 9.007e15) a double holds whole numbers exactly, so the cast loses nothing:
    // 72.0 goes out as 72, while 72.5 stays a real. NaN and infinity fail this test and would pass
    // through as reals, so callers filter them out first.
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15)
        return static_cast<std::int64_t>(value);
    return value;
}

// The service's refusal: its "error" text, or "Error " followed by the status. Built outside the coroutines, whose
// temporaries GCC 12 may destroy twice.
BackendException refusal(const std::optional<QString>& error, int status)
{
    // Only an absent text falls back to the status, as in "Error 503"; a text that is present but
    // empty is kept.
    return BackendException(error.value_or(QStringLiteral("Error %1").arg(status)), status);
}

AnswerTooLarge tooLarge(qint64 limit, int status)
{
    return AnswerTooLarge(limit, status);
}

QString pathSegment(const QString& id)
{
    // Dots are unreserved, so encoding would leave these two ids as they are and the path could be
    // resolved to another endpoint. A slash needs no such check, since it is encoded: "a/b c"
    // becomes "a%2Fb%20c".
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw std::invalid_argument("a route id must be a path segment other than \".\" and \"..\"");
    // Sub-delimiters, ':' and '@' are allowed in a segment and pass unchanged, like the unreserved characters.
    return QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArrayLiteral("!$&'()*+,;=:@")));
}

} // namespace

BackendClient::BackendClient(QString baseUrl, Scheduler& scheduler, Millis connectTimeout, QObject* parent) :
    QObject(parent),
    m_baseUrl(std::move(baseUrl)),
    m_scheduler(scheduler),
    m_connectTimeout(connectTimeout)
{
    // A redirect to another origin ends the reply with a Qt error that exchange() reports as a
    // NetworkError.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

BackendClient::~BackendClient()
{
    // Must run while the members still exist: each abort runs the handler that edits m_inFlight
    // and may resume a waiting coroutine.
    close();
}

void BackendClient::close()
{
    // Set before the aborts, because a caller resumed by one of them may try another request at
    // once, which exchange() must already refuse. A second close() finds the set empty and does
    // nothing.
    m_closed = true;
    // Aborting finishes each reply at once, which removes it from the set; iterate over a copy.
    const auto replies = m_inFlight;
    for (QNetworkReply* reply : replies)
        reply->abort();
}

QNetworkReply* BackendClient::start(const QByteArray& method, const QString& path, const std::optional<Json>& body,
                                    const std::optional<QString>& token)
{
    // Plain text joining: the path brings its own leading slash, and any variable part must be
    // encoded beforehand, as pathSegment() does.
    const QUrl url(m_baseUrl + path);
    if (!url.isValid())
        throw std::invalid_argument("not a valid address: " + path.toStdString());
    QNetworkRequest request = serviceRequest(url);
    if (token)
        request.setRawHeader(QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());

    QNetworkReply* reply = nullptr;
    // An absent body also means no content-type header, as for the heartbeat.
    if (body) {
        request.setRawHeader(QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=utf-8"));
        reply = m_network.sendCustomRequest(request, method, QByteArray::fromStdString(body->dump()));
    } else {
        reply = m_network.sendCustomRequest(request, method);
    }

    m_inFlight.insert(reply);
    // Connected before exchange() starts to wait, so the reply has left the set by the time the
    // coroutine resumes and requestsInFlight() no longer counts it. With the client as context,
    // the connection ends with the client.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { m_inFlight.remove(reply); });
    return reply;
}

QCoro::Task<BackendClient::Answer> BackendClient::exchange(QByteArray method, QString path, std::optional<Json> body,
                                                           std::optional<QString> token, Transfer transfer)
{
    // The two bulk transfers get the longer silence; the GPX document is text, not JSON, with its own size.
    const ReplyLimits limits{
        .connect = m_connectTimeout,
        .inactivity = transfer == Transfer::Small ? kRequestInactivity : kTransferInactivity,
        .maxAnswerBytes = transfer == Transfer::Gpx ? kMaxGpxAnswerBytes : kMaxJsonAnswerBytes,
    };
    // Tested before start(), so a closed client creates no reply. As this is a coroutine, the
    // exception reaches the caller when the task is awaited.
    if (m_closed)
        throw NetworkError(QNetworkReply::OperationCanceledError, QStringLiteral("The client is closed"));
    QNetworkReply* reply = start(method, path, body, token);
    // Takes the reply straight away, so every later throw releases it too. The watch is declared
    // after it and is therefore destroyed first.
    ReplyOwner owner(reply);

    ReplyWatch watch(reply, m_scheduler, limits);
    co_await reply;
    // From here on only locals: the client may have been destroyed while the request was in flight.
    watch.cancel();
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The verdict comes before Qt's own error: an aborted reply reports only a cancelled
    // operation, which would hide whether time or size was the cause.
    switch (watch.verdict()) {
    case ReplyWatch::Verdict::None:
        break;
    case ReplyWatch::Verdict::ConnectTimeout:
        throw NetworkError(QNetworkReply::TimeoutError, QStringLiteral("Connection timed out"));
    case ReplyWatch::Verdict::Inactive:
    case ReplyWatch::Verdict::WholeTimeout:
        throw NetworkError(QNetworkReply::TimeoutError, QStringLiteral("No answer from the service"));
    case ReplyWatch::Verdict::TooLarge:
        // The status is 0 when the reply holds none.
        throw tooLarge(limits.maxAnswerBytes, status.isValid() ? status.toInt() : 0);
    }
    // Both conditions matter: a connection that breaks in mid-body can have status 200 and still
    // be an error, and its partial body must not pass for an answer. Aborts made by close() have
    // no verdict and end here as well.
    if (!status.isValid() || !carriesAnHttpAnswer(error))
        throw NetworkError(error, reply->errorString());
    co_return Answer{status.toInt(), reply->readAll()};
}

QCoro::Task<ParsedJson> BackendClient::send(QByteArray method, QString path, std::optional<Json> body,
                                            std::optional<QString> token, Transfer transfer)
{
    // Awaited outside the try block: AnswerTooLarge is a DecodeError too and would otherwise be
    // caught and wrapped below, though it already has its status.
    const Answer answer = co_await exchange(std::move(method), std::move(path), std::move(body), std::move(token),
                                            transfer);
    ParsedJson object;
    std::optional<QString> error;
    try {
        // An empty body counts as an empty object, so a 204 succeeds and an empty 503 becomes the
        // refusal "Error 503".
        object = answer.body.isEmpty() ? ParsedJson::object() : parseJsonObject(answer.body);
        if (answer.status < 200 || answer.status > 299)
            error = optionalText(object, "error");
    } catch (const DecodeError& e) {
        // Applies to every status: a 502 with an HTML page ends here as a decoding failure that
        // carries 502, not as a refusal.
        throw UnreadableAnswer<DecodeError>(e, answer.status);
    } catch (const JsonTypeError& e) {
        throw UnreadableAnswer<JsonTypeError>(e, answer.status);
    }
    if (answer.status >= 200 && answer.status <= 299)
        co_return object;
    throw refusal(error, answer.status);
}

QCoro::Task<QString> BackendClient::sendText(QString path, QString token)
{
    const Answer answer = co_await exchange(QByteArrayLiteral("GET"), std::move(path), std::nullopt, std::move(token),
                                            Transfer::Gpx);
    // Success is text and is not parsed as JSON; the strict decoder keeps malformed bytes from
    // reaching the importer as altered text.
    if (answer.status >= 200 && answer.status <= 299)
        co_return decodeUtf8Strict(answer.body);
    std::optional<QString> error;
    // Unlike in send(), an unreadable error body is no failure of its own: a 502 with an HTML page
    // becomes the refusal "Error 502".
    try {
        error = optionalText(parseJsonObject(answer.body), "error");
    } catch (const std::exception&) {
        // A plain-text or HTML error page: the status speaks instead.
    }
    throw refusal(error, answer.status);
}

QCoro::Task<ParsedJson> BackendClient::login(QString email, QString password)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    // Like most operations this is a plain function that returns the task of send(). The body
    // moves into that coroutine, and the request starts during the call, not at the await.
    return send("POST", QStringLiteral("/api/auth/token"), std::move(body), std::nullopt);
}

QCoro::Task<ParsedJson> BackendClient::registerAccount(Registration registration)
{
    Json body = Json::object();
    body["email"] = utf8(registration.email);
    body["password"] = utf8(registration.password);
    body["name"] = utf8(registration.name);
    body["username"] = utf8(registration.username);
    body["ftpWatts"] = registration.ftpWatts;
    return send("POST", QStringLiteral("/api/auth/register"), std::move(body), std::nullopt);
}

QCoro::Task<ParsedJson> BackendClient::resendVerification(QString token)
{
    return send("POST", QStringLiteral("/api/auth/resend"), std::nullopt, std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::requestLinking(QString deviceName)
{
    Json body = Json::object();
    body["deviceName"] = utf8(deviceName);
    return send("POST", QStringLiteral("/api/auth/device"), std::move(body), std::nullopt);
}

QCoro::Task<ParsedJson> BackendClient::claimLinking(QString deviceCode)
{
    Json body = Json::object();
    body["deviceCode"] = utf8(deviceCode);
    return send("POST", QStringLiteral("/api/auth/device/token"), std::move(body), std::nullopt);
}

QCoro::Task<ParsedJson> BackendClient::heartbeat(QString token)
{
    return send("POST", QStringLiteral("/api/presence/heartbeat"), std::nullopt, std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::profile(QString token)
{
    return send("GET", QStringLiteral("/api/profile"), std::nullopt, std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::saveProfile(QString token, ProfileUpload profile)
{
    Json body = Json::object();
    body["name"] = utf8(profile.name);
    body["ftpWatts"] = profile.ftpWatts;
    // An absent or non-finite weight is sent as null, so the key is there either way; the birth
    // date follows the same rule.
    body["weightKg"] = profile.weightKg && std::isfinite(*profile.weightKg) ? numberJson(*profile.weightKg) : Json();
    body["birthDate"] = profile.birthDate ? timeToJson(*profile.birthDate) : Json();
    body["updatedAt"] = timeToJson(profile.updatedAt);
    return send("PUT", QStringLiteral("/api/profile"), std::move(body), std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::medals(QString token)
{
    return send("GET", QStringLiteral("/api/medals"), std::nullopt, std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::saveMedals(QString token, std::vector<MedalTierUpload> unlocks)
{
    // With no unlocks the request is still sent, with an empty array.
    Json list = Json::array();
    for (const auto& unlock : unlocks) {
        Json entry = Json::object();
        entry["medalId"] = utf8(unlock.medalId);
        entry["tier"] = unlock.tier;
        entry["unlockedAt"] = timeToJson(unlock.unlockedAt);
        list.push_back(std::move(entry));
    }
    Json body = Json::object();
    body["unlocks"] = std::move(list);
    return send("POST", QStringLiteral("/api/medals"), std::move(body), std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::uploadSession(QString token, Json ride)
{
    // The transfer kind allows 60 s of silence instead of 20 s; the answer keeps the 4 MiB JSON
    // limit.
    return send("POST", QStringLiteral("/api/sessions"), std::move(ride), std::move(token), Transfer::RideUpload);
}

QCoro::Task<ParsedJson> BackendClient::workouts(QString token)
{
    return send("GET", QStringLiteral("/api/workouts"), std::nullopt, std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::catalogRoutes(QString token)
{
    return send("GET", QStringLiteral("/api/routes"), std::nullopt, std::move(token));
}

QCoro::Task<QString> BackendClient::catalogRouteGpx(QString token, QString id)
{
    // Refused before any request, so the path never climbs out of the catalogue.
    const QString segment = pathSegment(id);
    // A coroutine itself, unlike its neighbours, so a refused id also surfaces at the await. The
    // id "a/b" gives the path "/api/routes/a%2Fb/gpx".
    co_return co_await sendText(QStringLiteral("/api/routes/") + segment + QStringLiteral("/gpx"), std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::latestVersion()
{
    // Sent without a token, so it also works while nobody is signed in.
    return send("GET", QStringLiteral("/api/version"), std::nullopt, std::nullopt);
}

QCoro::Task<ParsedJson> BackendClient::friends(QString token)
{
    return send("GET", QStringLiteral("/api/friends"), std::nullopt, std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::requestFriend(QString token, QString to)
{
    Json body = Json::object();
    body["to"] = utf8(to);
    return send("POST", QStringLiteral("/api/friends/request"), std::move(body), std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::respondFriend(QString token, QString friendshipId, FriendResponse response)
{
    Json body = Json::object();
    body["friendshipId"] = utf8(friendshipId);
    // Decline travels as false; both responses use the same endpoint.
    body["accept"] = response == FriendResponse::Accept;
    return send("POST", QStringLiteral("/api/friends/respond"), std::move(body), std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::removeFriend(QString token, QString friendshipId)
{
    Json body = Json::object();
    body["friendshipId"] = utf8(friendshipId);
    return send("POST", QStringLiteral("/api/friends/remove"), std::move(body), std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::rideState(QString token)
{
    return send("GET", QStringLiteral("/api/ride/state"), std::nullopt, std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::publishRideState(QString token, Json state)
{
    return send("POST", QStringLiteral("/api/ride/state"), std::move(state), std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::takeRideCommands(QString token)
{
    return send("GET", QStringLiteral("/api/ride/commands"), std::nullopt, std::move(token));
}

QCoro::Task<ParsedJson> BackendClient::sendRideCommand(QString token, RideCommandRequest command)
{
    Json body = Json::object();
    body["type"] = utf8(command.type);
    // Here an absent or non-finite value leaves the key out, where saveProfile() would send null.
    // A value of 5.0 goes out as 5.
    if (command.value && std::isfinite(*command.value))
        body["value"] = numberJson(*command.value);
    if (command.target)
        body["target"] = utf8(*command.target);
    return send("POST", QStringLiteral("/api/ride/command"), std::move(body), std::move(token));
}

} // namespace kestrovel
