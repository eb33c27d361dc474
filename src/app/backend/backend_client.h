#pragma once

#include "backend/backend_exception.h"
#include "core/clock.h"
#include "core/json.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QNetworkReply;

namespace kestrovel {

class Scheduler;

struct Registration {
    QString email;
    QString password;
    QString name;
    QString username;
    int ftpWatts = 0;
};

struct ProfileUpload {
    QString name;
    int ftpWatts = 0;
    std::optional<double> weightKg;
    std::optional<WallTime> birthDate;
    WallTime updatedAt;
};

struct MedalTierUpload {
    QString medalId;
    int tier = 0;
    WallTime unlockedAt;
};

struct RideCommandRequest {
    QString type;
    std::optional<double> value;
    std::optional<QString> target;
};

enum class FriendResponse { Accept, Decline };

// The one gateway to the service's HTTP/JSON API: one operation per endpoint, each returning the answer's JSON
// object. It knows nothing of accounts: operations that need authorisation take the bearer token.
//
// Failures: a status outside 2xx is a BackendException; no answer is a NetworkError; an answer body that is not
// UTF-8 or not JSON is a DecodeError, one larger than its limit an AnswerTooLarge (also a DecodeError), and JSON of
// another kind than an object a JsonTypeError, whatever the status. Every failure that came with an answer also carries
// its status (AnswerStatus). Nothing is retried and nothing is logged here.
//
// Any number of operations may be in flight at once. Redirects are followed only within the same origin, so the
// authorization header never reaches another host; TLS certificates are always verified. The connection
// time-out covers connecting (and the TLS handshake). On top of it every request has an inactivity limit: when no
// byte moves for that long (counted from the moment the request is handed over, so a request queued for a free
// connection or sent on an open one is bounded too) it is aborted as a NetworkError (TimeoutError). An answer that
// keeps arriving, however slowly, is waited for. An answer body is refused before it is read whole: by its
// Content-Length as soon as the headers arrive, else by the bytes counted as they arrive.
// Lives on the UI thread; owned by whoever creates it.
class BackendClient final : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kConnectTimeout{6000};
    // Silence allowed before a request counts as unanswered. The ride upload and the GPX download carry large bodies
    // that a service or proxy may take longer to pass on.
    static constexpr Millis kTransferInactivity{60000};
    static constexpr Millis kRequestInactivity{20000};
    // The largest JSON answer read.
    static constexpr qint64 kMaxJsonAnswerBytes = 4 * 1024 * 1024;
    // The largest GPX document read: the importer's own limit, since it refuses anything larger anyway.
    static constexpr qint64 kMaxGpxAnswerBytes = 64 * 1024 * 1024;

    // `baseUrl`: scheme and host, no trailing slash; every path is appended to it as text.
    BackendClient(QString baseUrl, Scheduler& scheduler, Millis connectTimeout = kConnectTimeout,
                  QObject* parent = nullptr);
    ~BackendClient() override;

    const QString& baseUrl() const { return m_baseUrl; }

    QCoro::Task<ParsedJson> login(QString email, QString password);
    // "register" is a C++ keyword.
    QCoro::Task<ParsedJson> registerAccount(Registration registration);
    QCoro::Task<ParsedJson> resendVerification(QString token);
    QCoro::Task<ParsedJson> requestLinking(QString deviceName);
    QCoro::Task<ParsedJson> claimLinking(QString deviceCode);
    QCoro::Task<ParsedJson> heartbeat(QString token);
    QCoro::Task<ParsedJson> profile(QString token);
    QCoro::Task<ParsedJson> saveProfile(QString token, ProfileUpload profile);
    QCoro::Task<ParsedJson> medals(QString token);
    QCoro::Task<ParsedJson> saveMedals(QString token, std::vector<MedalTierUpload> unlocks);
    // `ride` is the ride object, sent as it is.
    QCoro::Task<ParsedJson> uploadSession(QString token, Json ride);
    QCoro::Task<ParsedJson> workouts(QString token);
    QCoro::Task<ParsedJson> catalogRoutes(QString token);
    // The GPX document as text. `id` becomes one percent-encoded path segment; an empty id, "." and ".." are
    // refused with std::invalid_argument before any request.
    QCoro::Task<QString> catalogRouteGpx(QString token, QString id);
    QCoro::Task<ParsedJson> latestVersion();
    QCoro::Task<ParsedJson> friends(QString token);
    QCoro::Task<ParsedJson> requestFriend(QString token, QString to);
    QCoro::Task<ParsedJson> respondFriend(QString token, QString friendshipId, FriendResponse response);
    QCoro::Task<ParsedJson> removeFriend(QString token, QString friendshipId);
    QCoro::Task<ParsedJson> rideState(QString token);
    // `state` is the ride state object, sent as it is.
    QCoro::Task<ParsedJson> publishRideState(QString token, Json state);
    QCoro::Task<ParsedJson> takeRideCommands(QString token);
    QCoro::Task<ParsedJson> sendRideCommand(QString token, RideCommandRequest command);

    // Abandons every request in flight at once (each fails with a NetworkError); later requests fail the same way.
    void close();
    bool isClosed() const { return m_closed; }
    // Requests sent and not yet finished.
    int requestsInFlight() const { return int(m_inFlight.size()); }

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    // What a request moves: a small JSON exchange, the ride upload, or the GPX document (text).
    enum class Transfer { Small, RideUpload, Gpx };

    QCoro::Task<ParsedJson> send(QByteArray method, QString path, std::optional<Json> body,
                                 std::optional<QString> token, Transfer transfer = Transfer::Small);
    QCoro::Task<QString> sendText(QString path, QString token);
    QCoro::Task<Answer> exchange(QByteArray method, QString path, std::optional<Json> body,
                                 std::optional<QString> token, Transfer transfer);
    QNetworkReply* start(const QByteArray& method, const QString& path, const std::optional<Json>& body,
                         const std::optional<QString>& token);

    QString m_baseUrl;
    Scheduler& m_scheduler;
    Millis m_connectTimeout;
    QNetworkAccessManager m_network;
    QSet<QNetworkReply*> m_inFlight;
    bool m_closed = false;
};

} // namespace kestrovel
