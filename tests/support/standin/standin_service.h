#pragma once

#include "core/clock.h"
#include "core/json_read.h"
#include "core/scheduler.h"
#include "mini_http_server.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kestrovel::standin {

// An answer sent piece by piece on the stand-in's scheduler: the head and the first piece at once, then one piece
// every `every` (all at once when zero).
struct Trickle {
    qsizetype pieceBytes = 1024;
    Millis every{0};
    // No Content-Length: the body goes in chunked transfer coding.
    bool chunked = false;
    // Send only this many bytes of the body and never end the answer.
    std::optional<qsizetype> stallAfter;
};

// A scripted misbehaviour for requests to one method and path (the path as sent, without the query).
struct Fault {
    static constexpr int kEvery = -1;

    // Answer with this status (and `body`) instead of the service's own answer; the request then changes nothing.
    std::optional<int> status;
    // Answer with these bytes (any content: HTML, an array, malformed UTF-8); with no status, 200.
    std::optional<QByteArray> body;
    QByteArray contentType = QByteArrayLiteral("application/json");
    // Added to the answer, such as a "location" for a redirect.
    HeaderList headers;
    // Answer (or drop) only after this much time on the stand-in's scheduler.
    Millis delay{0};
    // Close the connection without any answer.
    bool drop = false;
    // Take the request and never answer it, keeping the connection open (a hung proxy).
    bool hold = false;
    // Serve the request as the service would, its changes kept, then close the connection without the answer.
    bool loseAnswer = false;
    // Send the answer (the service's own or the one above) in pieces.
    std::optional<Trickle> trickle;
    // How many matching requests it applies to; kEvery for all of them.
    int times = 1;
};

struct Settings {
    // New accounts start with their e-mail verified.
    bool verifyAtOnce = false;
    std::int64_t deviceCodeExpiresIn = 300;
    std::int64_t deviceCodeInterval = 3;
    // A published ride state counts as current, and a companion as connected, for this long.
    Millis rideStateFresh{5000};
    // A heartbeat or presence report keeps a rider online for this long.
    Millis onlineFor{30000};
    // New accounts get two planned workouts, for today and tomorrow.
    bool seedPlannedWorkouts = false;
    QString latestVersion = QStringLiteral("0.1.0");
    QString downloadUrl = QStringLiteral("https://kestrovel.app/descargar");
    // Print one line per request: method, path and status (never headers or bodies).
    bool logRequests = false;
};

struct NewAccount {
    QString email;
    QString password;
    QString name;
    QString username;
    int ftpWatts = 200;
    bool verified = false;
};

struct CatalogRoute {
    QString id;
    QString name;
    QString description;
    double distanceMeters = 0.0;
    double ascentMeters = 0.0;
    QByteArray gpx;
};

struct StoredRide {
    Json ride;
    QByteArray fit;
    int uploads = 0;
};

// A stand-in of the service, in memory, for tests and for running the app on this computer. It listens on
// 127.0.0.1 only and speaks plain HTTP. Every endpoint of the app's client is served: accounts and tokens, e-mail
// verification, device-code linking, presence, profile, medals with stats, ride uploads with their FIT bytes,
// planned workouts, the route catalogue with GPX files, the version, friends, and the companion state and command
// channel. Tests script faults and read back every request it received. Lives on the thread that creates it.
class StandinService final : public QObject {
    Q_OBJECT
public:
    StandinService(const Clock& clock, Scheduler& scheduler, Settings settings = {}, QObject* parent = nullptr);
    ~StandinService() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const;
    QString errorString() const;
    void close();

    Settings& settings() { return m_settings; }

    void addFault(const QByteArray& method, const QByteArray& path, Fault fault);
    void clearFaults();

    const std::vector<HttpRequest>& requests() const { return m_requests; }
    std::vector<HttpRequest> requestsTo(const QByteArray& method, const QByteArray& path) const;
    int countOf(const QByteArray& method, const QByteArray& path) const;
    void clearRequests() { m_requests.clear(); }

    // State, for tests and for seeding. Accounts are found by e-mail (any letter case).
    // Returns a token of the new account.
    QString addAccount(const NewAccount& account);
    std::optional<QString> userIdOf(const QString& email) const;
    void verifyEmail(const QString& email);
    bool isEmailVerified(const QString& email) const;
    int verificationMailsSent(const QString& email) const;
    // The phone's approval of a device code, as that account.
    bool approveDevice(const QString& userCode, const QString& email);
    std::optional<Json> profileOf(const QString& email) const;
    std::vector<StoredRide> ridesOf(const QString& email) const;
    Json unlocksOf(const QString& email) const;
    // Stats to answer instead of those computed from the uploaded rides.
    void setStats(const QString& email, Json stats);
    void setPlannedWorkouts(const QString& email, Json workouts);
    void addRoute(CatalogRoute route);
    void clearRoutes() { m_routes.clear(); }
    // Two routes of the demo catalogue, with their GPX files.
    void seedCatalogue();
    std::optional<Json> rideStateOf(const QString& email) const;
    std::vector<Json> queuedCommandsOf(const QString& email) const;

    // The state that outlives a restart: accounts with their profiles, medals, planned workouts and rides, the
    // tokens issued, friendships and demo accounts. Device codes, presence, ride states and commands are left out.
    Json keptState() const;
    // Replaces the kept state by one that keptState() wrote; JsonTypeError when `state` is of another shape, and
    // then nothing is changed.
    void restoreKeptState(const Json& state);
    // A verified account for `email` whose password is made once and kept with the state; the account is created
    // when missing. Returns its password.
    QString ensureDemoAccount(const QString& email);

Q_SIGNALS:
    // After a request was recorded, before it is answered.
    void requestReceived();
    // After a request or a call changed the kept state.
    void keptStateChanged();

private:
    struct PresenceReport {
        Json body;
        MonoTime at;
    };
    struct User {
        QString id;
        QString email;
        QString name;
        QString username;
        QByteArray salt;
        QByteArray passwordHash;
        bool emailVerified = false;
        int verificationMails = 0;
        Json profile;
        Json unlocks = Json::array();
        std::optional<Json> stats;
        Json plannedWorkouts = Json::array();
        std::vector<QString> rideOrder;
        std::map<QString, StoredRide> rides;
        std::optional<MonoTime> lastSeen;
        std::optional<PresenceReport> presence;
        std::optional<Json> rideState;
        std::optional<MonoTime> rideStateAt;
        std::optional<MonoTime> companionSeen;
        std::vector<Json> commands;
    };
    struct DeviceCode {
        QString deviceCode;
        QString userCode;
        QString deviceName;
        MonoTime expiresAt;
        std::optional<QString> approvedBy;
        bool claimed = false;
    };
    struct Friendship {
        QString id;
        QString from;
        QString to;
        bool accepted = false;
    };
    struct Call;
    using Endpoint = HttpResponse (StandinService::*)(Call&);

    static Json userToJson(const User& user);
    static User userFromJson(const Json& entry);

    void handle(const HttpRequest& request, HttpExchange exchange);
    HttpResponse route(const HttpRequest& request);
    std::optional<Fault> takeFault(const HttpRequest& request);
    void answer(HttpExchange exchange, HttpResponse response, const Fault& fault, const HttpRequest& request);
    void trickle(HttpExchange exchange, const HttpResponse& response, const Trickle& trickle);

    User& createUser(const NewAccount& account);
    User* userByEmail(const QString& email);
    const User* userByEmail(const QString& email) const;
    User* userByToken(const QByteArray& authorization);
    QString issueToken(const User& user);
    enum class Approval { Approved, Unknown, Expired };
    Approval approve(const QString& userCode, const User& user);
    Json authAnswer(const User& user, const QString& token) const;
    Json statsOf(const User& user) const;
    QString worldName(const QString& worldId) const;
    bool isOnline(const User& user) const;

    HttpResponse registerAccount(Call& call);
    HttpResponse login(Call& call);
    HttpResponse resendVerification(Call& call);
    HttpResponse requestDeviceCode(Call& call);
    HttpResponse claimDeviceCode(Call& call);
    HttpResponse approveDeviceCode(Call& call);
    HttpResponse heartbeat(Call& call);
    HttpResponse presenceReport(Call& call);
    HttpResponse getProfile(Call& call);
    HttpResponse putProfile(Call& call);
    HttpResponse getMedals(Call& call);
    HttpResponse postMedals(Call& call);
    HttpResponse uploadSession(Call& call);
    HttpResponse plannedWorkouts(Call& call);
    HttpResponse catalogue(Call& call);
    HttpResponse catalogueGpx(Call& call);
    HttpResponse version(Call& call);
    HttpResponse friends(Call& call);
    HttpResponse requestFriend(Call& call);
    HttpResponse respondFriend(Call& call);
    HttpResponse removeFriend(Call& call);
    HttpResponse getRideState(Call& call);
    HttpResponse publishRideState(Call& call);
    HttpResponse takeRideCommands(Call& call);
    HttpResponse sendRideCommand(Call& call);
    HttpResponse devVerifyEmail(Call& call);

    const Clock& m_clock;
    Scheduler& m_scheduler;
    Settings m_settings;
    MiniHttpServer m_server;

    struct ScriptedFault {
        QByteArray method;
        QByteArray path;
        Fault fault;
    };
    std::vector<ScriptedFault> m_faults;
    std::vector<HttpRequest> m_requests;
    std::vector<TimerHandle> m_delayed;

    std::map<QString, User> m_users;
    std::map<QString, QString> m_tokens;
    std::vector<DeviceCode> m_deviceCodes;
    std::vector<Friendship> m_friendships;
    std::vector<CatalogRoute> m_routes;
    // Demo accounts by e-mail, with their passwords.
    std::map<QString, QString> m_demoPasswords;
    bool m_keptStateChanged = false;
};

} // namespace kestrovel::standin
