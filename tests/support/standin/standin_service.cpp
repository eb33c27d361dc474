/*
 * Stands in for the app's backend, answering its HTTP API from memory. Each request passes through
 * handle(), which records it and looks for a scripted fault; unless that fault replaces the
 * answer, route() finds the table entry, checks the token, parses the body and calls the endpoint
 * method. Endpoints refuse by throwing, and route() turns the exceptions into error answers.
 * answer() then sends the response, at once or through a scheduler timer. Accounts, tokens,
 * friendships and demo passwords can be written to JSON and restored, while device codes,
 * presence, ride state and queued commands are not kept.
 */
#include "standin_service.h"

#include "core/iso_time.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/numbers.h"
#include "core/uuid.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace kestrovel::standin {

// What route() hands to an endpoint. It refers to the request instead of copying it, so it must
// not outlive the handling of that request. Endpoints whose table entry asks for a token use
// `user` without a null check, because route() has already refused callers without one.
struct StandinService::Call {
    const HttpRequest& request;
    // The request body, for endpoints that take one.
    Json body = Json::object();
    // The caller, for endpoints that need a token.
    User* user = nullptr;
    // The route id of "/api/routes/{id}/gpx", percent-decoded.
    QString segment;
};

namespace {

// Past this age a presence report drops its rider from the nearby list and hides the world in the
// friends list. A report of exactly 10000 ms still counts in both places.
constexpr Millis kPresenceFresh{10000};
// Bounds the queue of a rider whose commands are not being fetched; the oldest ones give way to
// new ones.
constexpr std::size_t kMaxQueuedCommands = 100;

// Bodies are kept as they came, keys in the order sent, so that tests compare what is stored with what the app
// built. Refused as the app's reader refuses outside JSON.
Json bodyObject(const QByteArray& bytes)
{
    // Called only for the exception it throws on input it rejects; the parse below then works on
    // text that has already been accepted.
    parseJsonObject(bytes);
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

// A refusal of the service: its status and the "error" text.
struct Refusal {
    int status;
    QString error;
};

// Throwing lets an endpoint stop at any point without passing a response back, since route()
// catches the Refusal and builds the answer. Because of [[noreturn]], functions such as
// catalogueGpx() may end on a call to this without returning a value.
[[noreturn]] void refuse(int status, const QString& error)
{
    throw Refusal{status, error};
}

HttpResponse jsonResponse(int status, const Json& body)
{
    return HttpResponse{.status = status, .body = QByteArray::fromStdString(body.dump())};
}

HttpResponse errorResponse(int status, const QString& error)
{
    Json body = Json::object();
    body["error"] = toUtf8String(error);
    return jsonResponse(status, body);
}

HttpResponse emptyObject()
{
    return jsonResponse(200, Json::object());
}

std::string utf8(const QString& text)
{
    return toUtf8String(text);
}

// Each byte becomes two hex digits, so randomHex(16) gives 32 characters. The results serve as
// tokens, salts and password parts, which is why they come from the system generator.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

QString newUserCode()
{
    // No 0/O or 1/I: the code is read off a screen and typed.
    static const QByteArray alphabet = QByteArrayLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString code;
    // Eight characters are drawn from an alphabet of 32, with a hyphen before the fifth, as in
    // "ABCD-EFGH".
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code += QLatin1Char('-');
        code += QLatin1Char(alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))));
    }
    return code;
}

// Both the issued code and the typed one pass through here before they are compared, so case,
// spaces and hyphens make no difference: "abcd efgh" and "ABCD-EFGH" both become "ABCDEFGH".
QString normalisedCode(const QString& code)
{
    QString out;
    for (const QChar c : code) {
        if (c.isLetterOrNumber())
            out += c.toUpper();
    }
    return out;
}

// The salt goes in front of the UTF-8 password, and the result is the raw 32-byte digest. With
// another order or algorithm, the hashes in a saved state would no longer match their passwords.
QByteArray passwordHash(const QByteArray& salt, const QString& password)
{
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

// A missing value becomes a JsonTypeError, which route() answers with status 400 and this text, so
// the client is told which key was at fault.
double requireNumber(const Json& object, std::string_view key)
{
    const auto value = optionalNumber(object, key);
    if (!value)
        throw JsonTypeError("\"" + std::string(key) + "\" is not a number");
    return *value;
}

bool requireBool(const Json& object, std::string_view key)
{
    const auto value = optionalBool(object, key);
    if (!value)
        throw JsonTypeError("\"" + std::string(key) + "\" is not a boolean");
    return *value;
}

// The letter and digit classes are ASCII only, so "ñ" counts towards the ten characters but not as
// a lower-case letter.
bool isStrongPassword(const QString& password)
{
    static const QRegularExpression lower(QStringLiteral("[a-z]"));
    static const QRegularExpression upper(QStringLiteral("[A-Z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    return password.size() >= 10 && password.contains(lower) && password.contains(upper) && password.contains(digit);
}

// An absent number is sent as an explicit null, so the key is there in either case.
Json jsonOrNull(const std::optional<double>& value)
{
    return value ? Json(*value) : Json();
}

// Writes points + 1 positions. The latitude grows by 0.0009 degrees a step, about 100 m, the
// longitude sways in a sine, and the elevation climbs from 100 m to a peak halfway and comes back
// down. With points = 80 and climb = 420, i = 40 gives sin(pi/2) = 1 and so 520.0 m, and i = 80 is
// back at 100.0 m. `points` is a divisor and must not be zero.
QByteArray demoGpx(const QString& name, double lat0, double lon0, int points, double climb)
{
    // The name is escaped because it stands in XML text, where a bare & or < would break the
    // document.
    QByteArray gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<gpx version=\"1.1\" creator=\"kestrovel-standin\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                     "<trk><name>"
                   + name.toHtmlEscaped().toUtf8() + "</name><trkseg>\n";
    for (int i = 0; i <= points; ++i) {
        const double lat = lat0 + 0.0009 * i;
        const double lon = lon0 + 0.0004 * std::sin(i / 5.0);
        const double ele = 100.0 + climb * std::sin(std::numbers::pi * i / points);
        gpx += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\"><ele>%3</ele></trkpt>\n")
                   .arg(lat, 0, 'f', 6)
                   .arg(lon, 0, 'f', 6)
                   .arg(ele, 0, 'f', 1)
                   .toUtf8();
    }
    gpx += "</trkseg></trk>\n</gpx>\n";
    return gpx;
}

// One workout is stamped with the given time and the other 24 hours later. The ids are made anew
// on each call, so accounts seeded one after another do not share them.
Json demoPlannedWorkouts(WallTime now)
{
    // Without an end value the endFtp key is left out altogether and not sent as null.
    const auto block = [](int seconds, double start, std::optional<double> end, const char* label) {
        Json b = Json::object();
        b["durationSec"] = seconds;
        b["startFtp"] = start;
        if (end)
            b["endFtp"] = *end;
        b["label"] = label;
        return b;
    };
    Json today = Json::object();
    today["id"] = utf8(QStringLiteral("plan-") + newUuidV4());
    today["name"] = "Sweet spot 2x10";
    today["source"] = "manual";
    today["scheduledFor"] = timeToJson(now);
    today["totalSeconds"] = 2100;
    today["load"] = 45;
    today["intensity"] = 0.82;
    today["blocks"]
        = Json::array({block(600, 0.5, 0.75, "Entrada en calor"), block(600, 0.9, std::nullopt, "Sweet spot"),
                       block(300, 0.5, std::nullopt, "Recuperación"), block(600, 0.9, std::nullopt, "Sweet spot")});
    Json tomorrow = Json::object();
    tomorrow["id"] = utf8(QStringLiteral("plan-") + newUuidV4());
    tomorrow["name"] = "Umbral 3x8";
    tomorrow["source"] = "intervals_icu";
    tomorrow["scheduledFor"] = timeToJson(now + std::chrono::hours{24});
    tomorrow["totalSeconds"] = 2460;
    tomorrow["load"] = 60;
    tomorrow["intensity"] = 0.88;
    tomorrow["blocks"]
        = Json::array({block(600, 0.5, 0.7, "Entrada en calor"), block(480, 1.0, std::nullopt, "Umbral"),
                       block(240, 0.5, std::nullopt, "Recuperación"), block(480, 1.0, std::nullopt, "Umbral"),
                       block(240, 0.5, std::nullopt, "Recuperación"), block(480, 1.0, std::nullopt, "Umbral")});
    return Json::array({today, tomorrow});
}

} // namespace

StandinService::StandinService(const Clock& clock, Scheduler& scheduler, Settings settings, QObject* parent) :
    QObject(parent),
    m_clock(clock),
    m_scheduler(scheduler),
    m_settings(std::move(settings)),
    m_server([this](const HttpRequest& request, HttpExchange exchange) { handle(request, std::move(exchange)); })
{ }

StandinService::~StandinService()
{
    // Delayed answers capture `this`, so their timers are let go before the server and the members
    // are torn down.
    m_delayed.clear();
    m_server.close();
}

bool StandinService::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 StandinService::port() const
{
    return m_server.port();
}

QString StandinService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString StandinService::errorString() const
{
    return m_server.errorString();
}

void StandinService::close()
{
    // Answers still waiting on a timer are given up, so their clients get none.
    m_delayed.clear();
    m_server.close();
}

void StandinService::addFault(const QByteArray& method, const QByteArray& path, Fault fault)
{
    // A count of 0 has to be turned away here: takeFault() picks the fault first and counts down
    // afterwards, so it would still be used once.
    if (fault.times == 0 || fault.times < Fault::kEvery)
        return;
    m_faults.push_back(ScriptedFault{method, path, std::move(fault)});
}

void StandinService::clearFaults()
{
    m_faults.clear();
}

// Paths are compared as the client sent them, so a GPX download is found under its real route id
// and not under the "{id}" pattern of the endpoint table.
std::vector<HttpRequest> StandinService::requestsTo(const QByteArray& method, const QByteArray& path) const
{
    std::vector<HttpRequest> matching;
    std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(matching),
                 [&](const HttpRequest& r) { return r.method == method && r.path == path; });
    return matching;
}

int StandinService::countOf(const QByteArray& method, const QByteArray& path) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const HttpRequest& r) { return r.method == method && r.path == path; }));
}

// The first match in the order of adding wins, so several faults for one endpoint are used up one
// after another. With times = 2, the first request leaves 1, the second brings it to 0 and removes
// the entry, and the third is answered normally. A kEvery fault stays, and hides those added after
// it for the same method and path.
std::optional<Fault> StandinService::takeFault(const HttpRequest& request)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->method != request.method || it->path != request.path)
            continue;
        // Copied before the entry may be erased, because the erase makes `it` invalid.
        Fault fault = it->fault;
        if (it->fault.times != Fault::kEvery && --it->fault.times <= 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

void StandinService::handle(const HttpRequest& request, HttpExchange exchange)
{
    // Recorded before anything is decided, so held, dropped and refused requests are counted too.
    // The signal also goes out before the fault lookup, so a directly connected slot can still
    // script a fault for this very request.
    m_requests.push_back(request);
    Q_EMIT requestReceived();

    const Fault fault = takeFault(request).value_or(Fault{});
    if (fault.hold) {
        if (m_settings.logRequests)
            logLine(QStringLiteral("%1 %2 -> held")
                        .arg(QString::fromLatin1(request.method), QString::fromLatin1(request.path)));
        // The exchange is let go: the connection stays open, and its request unanswered, until the client leaves.
        return;
    }
    HttpResponse response;
    // Cleared for each request, because route() sets it only when an endpoint returns. A canned
    // answer or a refusal then announces no change.
    m_keptStateChanged = false;
    // A scripted status, body or drop replaces the endpoint, so the request leaves the accounts
    // untouched; a body alone goes out with status 200. A fault that only delays, adds headers,
    // trickles or loses the answer still runs the endpoint. With loseAnswer, for example, an
    // uploaded ride is stored but the client does not hear of it.
    if (fault.status || fault.body || fault.drop) {
        response.status = fault.status.value_or(200);
        response.contentType = fault.contentType;
        response.body = fault.body.value_or(QByteArray());
    } else {
        response = route(request);
    }
    response.headers.insert(response.headers.end(), fault.headers.begin(), fault.headers.end());
    answer(std::move(exchange), std::move(response), fault, request);
    // The flag is reset before the signal is emitted, so a slot never sees it still set. For a
    // delayed answer the signal comes before the client has its response.
    if (std::exchange(m_keptStateChanged, false))
        Q_EMIT keptStateChanged();
}

void StandinService::answer(HttpExchange exchange, HttpResponse response, const Fault& fault,
                            const HttpRequest& request)
{
    // The client sees the same thing in both cases, a connection cut without an answer. The
    // difference is that `drop` skipped the endpoint, while `loseAnswer` let it do its work.
    const bool drop = fault.drop || fault.loseAnswer;
    if (m_settings.logRequests) {
        logLine(QStringLiteral("%1 %2 -> %3")
                    .arg(QString::fromLatin1(request.method), QString::fromLatin1(request.path),
                         drop ? QStringLiteral("dropped") : QString::number(response.status)));
    }
    // Holds its own exchange and response, because a delayed answer goes out after this function
    // and its parameters are gone.
    auto deliver = [this, exchange, response, drop, trickled = fault.trickle]() mutable {
        if (drop)
            exchange.drop();
        else if (trickled)
            trickle(exchange, response, *trickled);
        else
            exchange.respond(response);
    };
    if (fault.delay <= Millis{0}) {
        deliver();
        return;
    }
    // Timers that have fired are swept whenever a delayed answer is added, so the list does not
    // grow through a long run.
    std::erase_if(m_delayed, [](const TimerHandle& timer) { return !timer.isActive(); });
    m_delayed.push_back(m_scheduler.singleShot(fault.delay, std::move(deliver)));
}

void StandinService::trickle(HttpExchange exchange, const HttpResponse& response, const Trickle& trickle)
{
    if (!exchange.startStream(response, trickle.chunked))
        return;
    const QByteArray& body = response.body;
    // Sending stops at `end`, which is the body's length or stallAfter if that is smaller. For a
    // body of 10 bytes in pieces of 4, the pieces are 4, 4 and 2 bytes and the last one finishes
    // the stream. With stallAfter = 6 they are 4 and 2 bytes, and the stream then stays open.
    const qsizetype end = std::min(trickle.stallAfter.value_or(body.size()), body.size());
    // A piece size of zero or less would keep the loop below from ever advancing, hence the floor
    // of one byte.
    const qsizetype pieceBytes = std::max<qsizetype>(trickle.pieceBytes, 1);
    const bool finishes = !trickle.stallAfter || *trickle.stallAfter >= body.size();
    // Each piece is its own timer, so nothing outlives the stand-in and a stalled answer leaves nothing behind.
    qsizetype at = 0;
    int index = 0;
    // The body of the loop runs at least once, so an empty response still gets the pass that
    // finishes its stream.
    do {
        const qsizetype size = std::min(pieceBytes, end - at);
        const QByteArray piece = body.mid(at, size);
        at += size;
        auto send = [exchange, piece, finish = finishes && at >= end]() mutable {
            exchange.sendPart(piece);
            if (finish)
                exchange.finishStream();
        };
        // The first piece leaves at once. Later ones are all timed from now, at `every` times
        // their index, so piece 3 waits three intervals and does not depend on piece 2 having been
        // sent.
        if (index == 0 || trickle.every <= Millis{0})
            send();
        else
            m_delayed.push_back(m_scheduler.singleShot(trickle.every * index, std::move(send)));
        ++index;
    } while (at < end);
}

HttpResponse StandinService::route(const HttpRequest& request)
{
    struct EndpointEntry {
        QByteArray method;
        QByteArray path;
        Endpoint endpoint;
        bool needsToken;
        bool takesBody;
        // A successful call changes what keptState() holds.
        bool changesKeptState = false;
    };
    // The flags are needsToken, takesBody and changesKeptState, in that order. An endpoint that
    // alters anything keptState() writes has to set the last one, or handle() will not announce
    // the change. Login is marked because it issues a token. Heartbeats, presence, ride state,
    // ride commands and device approvals touch only what is not kept.
    static const EndpointEntry endpoints[] = {
        {"POST", "/api/auth/register", &StandinService::registerAccount, false, true, true},
        {"POST", "/api/auth/token", &StandinService::login, false, true, true},
        {"POST", "/api/auth/resend", &StandinService::resendVerification, true, false, true},
        {"POST", "/api/auth/device", &StandinService::requestDeviceCode, false, true},
        {"POST", "/api/auth/device/token", &StandinService::claimDeviceCode, false, true, true},
        {"POST", "/api/auth/device/approve", &StandinService::approveDeviceCode, true, true},
        {"POST", "/api/presence/heartbeat", &StandinService::heartbeat, true, false},
        {"POST", "/api/presence/report", &StandinService::presenceReport, true, true},
        {"GET", "/api/profile", &StandinService::getProfile, true, false},
        {"PUT", "/api/profile", &StandinService::putProfile, true, true, true},
        {"GET", "/api/medals", &StandinService::getMedals, true, false},
        {"POST", "/api/medals", &StandinService::postMedals, true, true, true},
        {"POST", "/api/sessions", &StandinService::uploadSession, true, true, true},
        {"GET", "/api/workouts", &StandinService::plannedWorkouts, true, false},
        {"GET", "/api/routes", &StandinService::catalogue, true, false},
        {"GET", "/api/routes/{id}/gpx", &StandinService::catalogueGpx, true, false},
        {"GET", "/api/version", &StandinService::version, false, false},
        {"GET", "/api/friends", &StandinService::friends, true, false},
        {"POST", "/api/friends/request", &StandinService::requestFriend, true, true, true},
        {"POST", "/api/friends/respond", &StandinService::respondFriend, true, true, true},
        {"POST", "/api/friends/remove", &StandinService::removeFriend, true, true, true},
        {"GET", "/api/ride/state", &StandinService::getRideState, true, false},
        {"POST", "/api/ride/state", &StandinService::publishRideState, true, true},
        {"GET", "/api/ride/commands", &StandinService::takeRideCommands, true, false},
        {"POST", "/api/ride/command", &StandinService::sendRideCommand, true, true},
        {"POST", "/dev/verify-email", &StandinService::devVerifyEmail, false, true, true},
    };

    QByteArray path = request.path;
    QString segment;
    const QList<QByteArray> parts = request.path.split('/');
    // "/api/routes/vuelta-al-lago/gpx" splits into five parts, the first one empty because of the
    // leading slash. The id is decoded after the split, so an encoded slash inside it does not add
    // a part.
    if (parts.size() == 5 && parts[0].isEmpty() && parts[1] == "api" && parts[2] == "routes" && parts[4] == "gpx") {
        segment = QString::fromUtf8(QByteArray::fromPercentEncoding(parts[3]));
        path = "/api/routes/{id}/gpx";
    }

    // Tells a known path with the wrong method, answered with 405, from an unknown path, answered
    // with 404.
    bool pathKnown = false;
    for (const auto& entry : endpoints) {
        if (entry.path != path)
            continue;
        pathKnown = true;
        if (entry.method != request.method)
            continue;
        Call call{request};
        call.segment = segment;
        try {
            // The token is checked before the body is parsed, so a caller without a valid token
            // gets 401 even when the JSON is broken.
            if (entry.needsToken) {
                call.user = userByToken(request.header("authorization"));
                if (!call.user)
                    refuse(401, QStringLiteral("No autorizado"));
            }
            if (entry.takesBody)
                call.body = bodyObject(request.body);
            HttpResponse response = (this->*entry.endpoint)(call);
            // This goes by the status alone. A device claim that is still pending is answered with
            // 200 and so counts as a change, while an endpoint that throws does not get this far.
            m_keptStateChanged = entry.changesKeptState && response.status < 400;
            return response;
        } catch (const Refusal& refusal) {
            return errorResponse(refusal.status, refusal.error);
        } catch (const DecodeError&) {
            // Here the body could not be read as JSON at all. A JsonTypeError, handled next, means
            // it was read but a field was missing or of the wrong kind, and its message goes to
            // the client.
            return errorResponse(400, QStringLiteral("JSON inválido"));
        } catch (const JsonTypeError& e) {
            return errorResponse(400, QStringLiteral("Datos inválidos: ") + QString::fromUtf8(e.what()));
        }
    }
    return pathKnown ? errorResponse(405, QStringLiteral("Método no permitido"))
                     : errorResponse(404, QStringLiteral("No encontrado"));
}

// Does not look for an existing email or username; registerAccount() and ensureDemoAccount() do so
// before calling. The account counts as verified if either the caller or the verifyAtOnce setting
// says so.
StandinService::User& StandinService::createUser(const NewAccount& account)
{
    User user;
    user.id = newUuidV4();
    user.email = account.email.trimmed();
    user.name = account.name;
    user.username = account.username;
    user.salt = randomHex(16).toLatin1();
    user.passwordHash = passwordHash(user.salt, account.password);
    user.emailVerified = account.verified || m_settings.verifyAtOnce;
    Json profile = Json::object();
    profile["name"] = utf8(account.name);
    profile["ftpWatts"] = account.ftpWatts;
    profile["weightKg"] = nullptr;
    profile["birthDate"] = nullptr;
    profile["updatedAt"] = timeToJson(m_clock.now());
    user.profile = std::move(profile);
    if (m_settings.seedPlannedWorkouts)
        user.plannedWorkouts = demoPlannedWorkouts(m_clock.now());
    // Copied out before `user` is moved, so that the map key does not depend on the moved object.
    const QString id = user.id;
    // The elements of a std::map stay where they are when others are added, so this reference, and
    // User pointers obtained elsewhere, survive later registrations.
    return m_users.emplace(id, std::move(user)).first->second;
}

// Skips the checks of the register endpoint, so a test can set up an account with, say, a short
// password. The token it returns saves the test a login.
QString StandinService::addAccount(const NewAccount& account)
{
    return issueToken(createUser(account));
}

StandinService::User* StandinService::userByEmail(const QString& email)
{
    const QString wanted = email.trimmed();
    for (auto& [id, user] : m_users) {
        if (user.email.compare(wanted, Qt::CaseInsensitive) == 0)
            return &user;
    }
    return nullptr;
}

const StandinService::User* StandinService::userByEmail(const QString& email) const
{
    // The overload above only reads, so casting const away to share its search changes nothing,
    // and the result becomes const again on return.
    return const_cast<StandinService*>(this)->userByEmail(email);
}

std::optional<QString> StandinService::userIdOf(const QString& email) const
{
    const User* user = userByEmail(email);
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

// Expects the header value as "Bearer ", in exactly that case, followed by the token. The result
// is null for another scheme, an unknown token or a token whose account does not exist, and
// route() answers all three with 401.
StandinService::User* StandinService::userByToken(const QByteArray& authorization)
{
    static const QByteArray scheme = QByteArrayLiteral("Bearer ");
    if (!authorization.startsWith(scheme))
        return nullptr;
    const auto token = m_tokens.find(QString::fromLatin1(authorization.mid(scheme.size())));
    if (token == m_tokens.end())
        return nullptr;
    const auto user = m_users.find(token->second);
    return user == m_users.end() ? nullptr : &user->second;
}

// Tokens issued earlier stay valid, so one account can be signed in from several clients at once.
QString StandinService::issueToken(const User& user)
{
    const QString token = randomHex(32);
    m_tokens[token] = user.id;
    return token;
}

// Used by registration, login and the device claim, so a client gets the same fields however it
// signed in. An empty username is left out and not sent as "".
Json StandinService::authAnswer(const User& user, const QString& token) const
{
    Json profile = Json::object();
    profile["id"] = utf8(user.id);
    profile["name"] = utf8(user.name);
    profile["email"] = utf8(user.email);
    if (!user.username.isEmpty())
        profile["username"] = utf8(user.username);
    Json answer = Json::object();
    answer["token"] = utf8(token);
    answer["profile"] = std::move(profile);
    answer["emailVerified"] = user.emailVerified;
    return answer;
}

// An unknown address is ignored. Called directly, this emits no keptStateChanged(); that signal
// comes from handle() and ensureDemoAccount().
void StandinService::verifyEmail(const QString& email)
{
    if (User* user = userByEmail(email))
        user->emailVerified = true;
}

bool StandinService::isEmailVerified(const QString& email) const
{
    const User* user = userByEmail(email);
    return user && user->emailVerified;
}

int StandinService::verificationMailsSent(const QString& email) const
{
    const User* user = userByEmail(email);
    return user ? user->verificationMails : 0;
}

// A code that has already been claimed is passed over and so counts as unknown. Approving a code
// again before it is claimed replaces the earlier approver with the latest.
StandinService::Approval StandinService::approve(const QString& userCode, const User& user)
{
    const QString wanted = normalisedCode(userCode);
    for (auto& code : m_deviceCodes) {
        if (normalisedCode(code.userCode) != wanted || code.claimed)
            continue;
        // The moment of expiry itself already counts as expired, as it does in claimDeviceCode().
        if (m_clock.monotonic() >= code.expiresAt)
            return Approval::Expired;
        code.approvedBy = user.id;
        return Approval::Approved;
    }
    return Approval::Unknown;
}

// An unknown account, an unknown code and an expired one all come back as false.
bool StandinService::approveDevice(const QString& userCode, const QString& email)
{
    const User* user = userByEmail(email);
    return user && approve(userCode, *user) == Approval::Approved;
}

std::optional<Json> StandinService::profileOf(const QString& email) const
{
    const User* user = userByEmail(email);
    return user ? std::optional<Json>(user->profile) : std::nullopt;
}

std::vector<StoredRide> StandinService::ridesOf(const QString& email) const
{
    std::vector<StoredRide> rides;
    if (const User* user = userByEmail(email)) {
        // rideOrder holds the ids in the order of first upload. at() relies on each of them being
        // present in `rides`, which uploadSession() and userFromJson() keep true by adding to
        // both.
        for (const QString& id : user->rideOrder)
            rides.push_back(user->rides.at(id));
    }
    return rides;
}

Json StandinService::unlocksOf(const QString& email) const
{
    const User* user = userByEmail(email);
    return user ? user->unlocks : Json::array();
}

// Once set, these figures are what statsOf() returns, and the stored rides no longer affect them.
void StandinService::setStats(const QString& email, Json stats)
{
    if (User* user = userByEmail(email))
        user->stats = std::move(stats);
}

void StandinService::setPlannedWorkouts(const QString& email, Json workouts)
{
    if (User* user = userByEmail(email))
        user->plannedWorkouts = std::move(workouts);
}

// A route whose id is already there is replaced and moves to the end of the list, so seeding the
// catalogue twice leaves no duplicates.
void StandinService::addRoute(CatalogRoute route)
{
    std::erase_if(m_routes, [&](const CatalogRoute& r) { return r.id == route.id; });
    m_routes.push_back(std::move(route));
}

// The track lengths follow from the point counts: 120 steps of about 100 m make the 12000 m, and
// 80 steps make the 8000 m. A change to one of these figures needs the other to follow.
void StandinService::seedCatalogue()
{
    addRoute(CatalogRoute{
        .id = QStringLiteral("vuelta-al-lago"),
        .name = QStringLiteral("Vuelta al lago"),
        .description = QStringLiteral("Llano y rápido, con viento de costado."),
        .distanceMeters = 12000.0,
        .ascentMeters = 40.0,
        .gpx = demoGpx(QStringLiteral("Vuelta al lago"), -41.1335, -71.3103, 120, 20.0),
    });
    addRoute(CatalogRoute{
        .id = QStringLiteral("subida-al-cerro"),
        .name = QStringLiteral("Subida al cerro"),
        .description = QStringLiteral("Una trepada larga y constante."),
        .distanceMeters = 8000.0,
        .ascentMeters = 420.0,
        .gpx = demoGpx(QStringLiteral("Subida al cerro"), -41.0902, -71.4120, 80, 420.0),
    });
}

std::optional<Json> StandinService::rideStateOf(const QString& email) const
{
    const User* user = userByEmail(email);
    return user ? user->rideState : std::nullopt;
}

// Gives a copy and leaves the queue as it is, unlike takeRideCommands(), which empties it.
std::vector<Json> StandinService::queuedCommandsOf(const QString& email) const
{
    const User* user = userByEmail(email);
    return user ? user->commands : std::vector<Json>{};
}

// lastSeen is set by heartbeats and presence reports; other calls do not make a rider appear
// online. A rider with no lastSeen is offline.
bool StandinService::isOnline(const User& user) const
{
    return user.lastSeen && m_clock.monotonic() - *user.lastSeen <= m_settings.onlineFor;
}

// An id starting with "gpx-" carries a catalogue id after those four characters:
// "gpx-subida-al-cerro" gives "Subida al cerro". An id that matches nothing is returned as it
// came.
QString StandinService::worldName(const QString& worldId) const
{
    if (worldId.startsWith(QLatin1String("gpx-"))) {
        const QString id = worldId.mid(4);
        for (const auto& route : m_routes) {
            if (route.id == id)
                return route.name;
        }
    }
    if (worldId == QLatin1String("circuito-3d"))
        return QStringLiteral("Circuito 3D");
    if (worldId == QLatin1String("circuito-50"))
        return QStringLiteral("Circuito de prueba 50 km");
    return worldId;
}

// Works the figures out from the stored rides on each call, so an upload has no totals to keep in
// step. A field that a ride lacks counts as zero.
Json StandinService::statsOf(const User& user) const
{
    if (user.stats)
        return *user.stats;
    std::int64_t sessions = 0, seconds = 0, longestSeconds = 0, totalTss = 0, bestTss = 0, ftpTests = 0;
    double meters = 0.0, longestMeters = 0.0;
    std::set<std::int64_t> days;
    for (const auto& [id, stored] : user.rides) {
        const Json& ride = stored.ride;
        ++sessions;
        const std::int64_t rideSeconds = optionalWholeNumber(ride, "durationSeconds").value_or(0);
        const double rideMeters = optionalNumber(ride, "distanceMeters").value_or(0.0);
        const std::int64_t tss = optionalWholeNumber(ride, "tss").value_or(0);
        seconds += rideSeconds;
        meters += rideMeters;
        totalTss += tss;
        longestSeconds = std::max(longestSeconds, rideSeconds);
        longestMeters = std::max(longestMeters, rideMeters);
        bestTss = std::max(bestTss, tss);
        const QString name = optionalText(ride, "workoutName").value_or(QString()).toLower();
        // A ride counts once as a test, even when its workout name holds both words.
        if (name.contains(QLatin1String("ftp")) || name.contains(QLatin1String("ramp")))
            ++ftpTests;
        if (const auto started = optionalTime(ride, "startedAt"))
            days.insert(std::chrono::floor<std::chrono::days>(*started).time_since_epoch().count());
    }
    // Finds the longest run of consecutive days, wherever it lies in the history. Days 10, 11 and
    // 13 give runs of 1, 2 and 1, so the streak is 2.
    std::int64_t streak = 0, run = 0, previous = 0;
    for (const std::int64_t day : days) {
        run = (run > 0 && day == previous + 1) ? run + 1 : 1;
        streak = std::max(streak, run);
        previous = day;
    }
    Json stats = Json::object();
    stats["sessions"] = sessions;
    stats["distanceKm"] = meters / 1000.0;
    stats["hours"] = double(seconds) / 3600.0;
    stats["totalTss"] = totalTss;
    stats["longestKm"] = longestMeters / 1000.0;
    stats["longestHours"] = double(longestSeconds) / 3600.0;
    stats["bestTss"] = bestTss;
    stats["ftpTests"] = ftpTests;
    stats["streakDays"] = streak;
    return stats;
}

HttpResponse StandinService::registerAccount(Call& call)
{
    // Every field is read before any is judged, so a missing one is reported ahead of, say, a weak
    // password.
    const QString email = requireText(call.body, "email").trimmed();
    const QString password = requireText(call.body, "password");
    const QString name = requireText(call.body, "name").trimmed();
    const QString username = requireText(call.body, "username").trimmed();
    const int ftpWatts = truncToInt(requireNumber(call.body, "ftpWatts"));
    static const QRegularExpression usernamePattern(QStringLiteral("^[a-z][a-z0-9_]{2,19}$"));
    if (!email.contains(QLatin1Char('@')))
        refuse(400, QStringLiteral("Email inválido"));
    if (name.isEmpty())
        refuse(400, QStringLiteral("Falta el nombre"));
    // One letter and 2 to 19 further characters make up the 3 to 20 of the message. Only the
    // lower-case copy is matched; the name is stored with the case the user typed.
    if (!usernamePattern.match(username.toLower()).hasMatch())
        refuse(400, QStringLiteral("Usuario: 3–20 caracteres, letras/números/_, empezando con una letra."));
    if (!isStrongPassword(password))
        refuse(400, QStringLiteral("La contraseña necesita 10+ caracteres, con mayúscula, minúscula y número."));
    if (userByEmail(email))
        refuse(409, QStringLiteral("Ya existe una cuenta con ese email"));
    // Usernames are unique regardless of case, so "Ana" is refused while "ana" exists.
    for (const auto& [id, user] : m_users) {
        if (user.username.compare(username, Qt::CaseInsensitive) == 0)
            refuse(409, QStringLiteral("Ese nombre de usuario ya está en uso"));
    }
    // Nothing has been verified yet, hence the false; createUser() still marks the account
    // verified when the verifyAtOnce setting is on.
    User& user = createUser(NewAccount{email, password, name, username, ftpWatts, false});
    return jsonResponse(201, authAnswer(user, issueToken(user)));
}

HttpResponse StandinService::login(Call& call)
{
    const QString email = requireText(call.body, "email");
    const QString password = requireText(call.body, "password");
    User* user = userByEmail(email);
    // An unknown email and a wrong password get the same refusal, so the answer does not tell
    // which of the two was wrong.
    if (!user || passwordHash(user->salt, password) != user->passwordHash)
        refuse(401, QStringLiteral("Email o contraseña incorrectos"));
    return jsonResponse(200, authAnswer(*user, issueToken(*user)));
}

HttpResponse StandinService::resendVerification(Call& call)
{
    // No mail is sent; the counter exists for verificationMailsSent(). Registration does not add
    // to it, so it counts the resends alone.
    ++call.user->verificationMails;
    return HttpResponse{.status = 204};
}

HttpResponse StandinService::requestDeviceCode(Call& call)
{
    DeviceCode code{
        .deviceCode = randomHex(24),
        .userCode = newUserCode(),
        .deviceName = requireText(call.body, "deviceName"),
        .expiresAt = m_clock.monotonic() + std::chrono::seconds{m_settings.deviceCodeExpiresIn},
    };
    // Codes stay for an hour after they expire, so a late claim is told "vencido" and does not get
    // the 404 of an unknown code.
    std::erase_if(m_deviceCodes,
                  [&](const DeviceCode& c) { return m_clock.monotonic() >= c.expiresAt + std::chrono::hours{1}; });
    Json answer = Json::object();
    // The device uses deviceCode to ask for its token, while userCode is what a signed-in user
    // enters to approve it. Both are copied into the answer before `code` is moved into the list.
    answer["deviceCode"] = utf8(code.deviceCode);
    answer["userCode"] = utf8(code.userCode);
    answer["verificationUrl"] = utf8(baseUrl() + QStringLiteral("/vincular?code=") + code.userCode);
    answer["expiresIn"] = m_settings.deviceCodeExpiresIn;
    answer["interval"] = m_settings.deviceCodeInterval;
    m_deviceCodes.push_back(std::move(code));
    return jsonResponse(200, answer);
}

HttpResponse StandinService::claimDeviceCode(Call& call)
{
    const QString deviceCode = requireText(call.body, "deviceCode");
    const auto code = std::find_if(m_deviceCodes.begin(), m_deviceCodes.end(),
                                   [&](const DeviceCode& c) { return c.deviceCode == deviceCode; });
    if (code == m_deviceCodes.end())
        refuse(404, QStringLiteral("Código desconocido"));
    if (code->claimed)
        refuse(410, QStringLiteral("Código ya usado"));
    Json answer = Json::object();
    // Approval is looked at before expiry, so a code approved in time can still be claimed after
    // its deadline. The account is looked up again because restoreKeptState() may have replaced
    // the users since the approval.
    if (code->approvedBy && m_users.count(*code->approvedBy)) {
        // Marks the code as used, so a second claim gets 410 and no second token.
        code->claimed = true;
        const User& user = m_users.at(*code->approvedBy);
        answer["estado"] = "listo";
        answer.update(authAnswer(user, issueToken(user)));
    } else if (m_clock.monotonic() >= code->expiresAt) {
        answer["estado"] = "vencido";
    } else {
        answer["estado"] = "pendiente";
    }
    // Waiting and expired are ordinary answers with status 200, and the client has to tell them
    // apart by "estado". Only an unknown or used code is an error.
    return jsonResponse(200, answer);
}

HttpResponse StandinService::approveDeviceCode(Call& call)
{
    switch (approve(requireText(call.body, "userCode"), *call.user)) {
    case Approval::Approved:
        return emptyObject();
    case Approval::Expired:
        // refuse() does not return, so this case cannot run on into the next one.
        refuse(410, QStringLiteral("El código venció"));
    case Approval::Unknown:
        break;
    }
    refuse(404, QStringLiteral("Código desconocido"));
}

HttpResponse StandinService::heartbeat(Call& call)
{
    // This keeps the rider online. The answer carries emailVerified as it stands now, so a client
    // can notice a verification made since it signed in.
    call.user->lastSeen = m_clock.monotonic();
    Json answer = Json::object();
    answer["emailVerified"] = call.user->emailVerified;
    return jsonResponse(200, answer);
}

HttpResponse StandinService::presenceReport(Call& call)
{
    const QString worldId = requireText(call.body, "worldId");
    // The results of these calls are not used. The require calls are there for their exceptions,
    // so a report without a name, lap or speed is refused before anything is stored.
    requireText(call.body, "name");
    const double distance = requireNumber(call.body, "distanceMeters");
    requireNumber(call.body, "lap");
    requireNumber(call.body, "speedKmh");
    optionalNumber(call.body, "power");
    optionalNumber(call.body, "cadence");
    optionalNumber(call.body, "heartRate");
    const double range = optionalNumber(call.body, "rangeMeters").value_or(1000.0);

    const MonoTime now = m_clock.monotonic();
    call.user->lastSeen = now;
    // The whole body is kept, because later reports from other riders and the friends list read
    // their fields from it.
    call.user->presence = PresenceReport{call.body, now};

    std::vector<std::pair<double, Json>> nearby;
    for (const auto& [id, other] : m_users) {
        // Leaves out the caller, riders who have not reported and those whose last report is too
        // old.
        if (&other == call.user || !other.presence || now - other.presence->at > kPresenceFresh)
            continue;
        const Json& report = other.presence->body;
        if (optionalText(report, "worldId") != worldId)
            continue;
        // A positive gap means the other rider is ahead: with the caller at 5000 m and the other
        // at 5200 m it is +200. The lap plays no part in it.
        const double gap = optionalNumber(report, "distanceMeters").value_or(0.0) - distance;
        if (std::fabs(gap) > range)
            continue;
        Json rider = Json::object();
        rider["riderId"] = utf8(other.id);
        rider["name"] = utf8(optionalText(report, "name").value_or(other.name));
        rider["gapMeters"] = gap;
        rider["power"] = jsonOrNull(optionalNumber(report, "power"));
        rider["speedKmh"] = optionalNumber(report, "speedKmh").value_or(0.0);
        rider["heartRate"] = jsonOrNull(optionalNumber(report, "heartRate"));
        nearby.emplace_back(std::fabs(gap), std::move(rider));
    }
    // Sorted by distance either way, so gaps of +200 and -50 come out as -50, +200. Riders at
    // equal distances keep the order of their account ids.
    std::stable_sort(nearby.begin(), nearby.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json riders = Json::array();
    for (auto& entry : nearby)
        riders.push_back(std::move(entry.second));
    Json answer = Json::object();
    answer["riders"] = std::move(riders);
    return jsonResponse(200, answer);
}

HttpResponse StandinService::getProfile(Call& call)
{
    return jsonResponse(200, call.user->profile);
}

HttpResponse StandinService::putProfile(Call& call)
{
    // Replaces the whole profile, so an optional field left out of the body becomes null and does
    // not keep its old value. The new object is complete before it is assigned, so a refused body
    // leaves the old profile in place. updatedAt is stored as sent and is not compared with the
    // one before.
    Json profile = Json::object();
    profile["name"] = utf8(requireText(call.body, "name"));
    profile["ftpWatts"] = truncToInt(requireNumber(call.body, "ftpWatts"));
    profile["weightKg"] = jsonOrNull(optionalNumber(call.body, "weightKg"));
    const auto birthDate = optionalText(call.body, "birthDate");
    profile["birthDate"] = birthDate ? Json(utf8(*birthDate)) : Json();
    profile["updatedAt"] = utf8(requireText(call.body, "updatedAt"));
    call.user->profile = profile;
    return jsonResponse(200, profile);
}

HttpResponse StandinService::getMedals(Call& call)
{
    Json answer = Json::object();
    answer["unlocks"] = call.user->unlocks;
    answer["stats"] = statsOf(*call.user);
    return jsonResponse(200, answer);
}

HttpResponse StandinService::postMedals(Call& call)
{
    const Json* unlocks = optionalArray(call.body, "unlocks");
    if (!unlocks)
        throw JsonTypeError("\"unlocks\" is not a list");
    // All entries are checked before any is stored, so one bad entry leaves the medals unchanged.
    std::vector<Json> incoming;
    for (const Json& entry : *unlocks) {
        Json tier = Json::object();
        tier["medalId"] = utf8(requireText(entry, "medalId"));
        tier["tier"] = truncToInt(requireNumber(entry, "tier"));
        tier["unlockedAt"] = utf8(requireText(entry, "unlockedAt"));
        incoming.push_back(std::move(tier));
    }
    Json& stored = call.user->unlocks;
    for (Json& tier : incoming) {
        // `stored` grows during the loop, so an entry that appears twice in one request is merged
        // as well.
        const auto same = std::find_if(stored.begin(), stored.end(), [&](const Json& s) {
            return s["medalId"] == tier["medalId"] && s["tier"] == tier["tier"];
        });
        if (same == stored.end()) {
            stored.push_back(std::move(tier));
            continue;
        }
        // One row per medal and tier, with the earliest date.
        const auto before = optionalTime(*same, "unlockedAt");
        const auto now = optionalTime(tier, "unlockedAt");
        // If the stored time is 10:00, a sent 09:00 of the same day replaces it and 11:00 changes
        // nothing. An entry that yields no time never replaces the stored one, and a stored one
        // that yields none gives way.
        if (now && (!before || *now < *before))
            (*same)["unlockedAt"] = tier["unlockedAt"];
    }
    Json answer = Json::object();
    // Counts the entries received, merged ones included. Moving the elements out above did not
    // change the size of the vector.
    answer["stored"] = incoming.size();
    return jsonResponse(200, answer);
}

HttpResponse StandinService::uploadSession(Call& call)
{
    const QString id = requireText(call.body, "id");
    if (id.isEmpty())
        refuse(400, QStringLiteral("Falta el id de la sesión"));
    if (!parseIso8601(requireText(call.body, "startedAt")))
        refuse(400, QStringLiteral("startedAt inválido"));
    requireNumber(call.body, "durationSeconds");
    requireNumber(call.body, "distanceMeters");
    requireNumber(call.body, "totalAscentM");
    requireNumber(call.body, "kilojoules");
    // By default Qt skips characters that are not base64; this option makes it report them, so a
    // damaged upload is refused and not stored with parts missing.
    const auto decoded = QByteArray::fromBase64Encoding(requireText(call.body, "fitBase64").toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        refuse(400, QStringLiteral("fitBase64 inválido"));

    User& user = *call.user;
    // The checks are done by now, so a refused upload leaves no empty entry behind. Sending the
    // same id again overwrites the ride and its file and raises `uploads`, but keeps its place in
    // rideOrder. A client can therefore repeat an upload whose answer was lost without the ride
    // counting twice.
    auto [it, inserted] = user.rides.try_emplace(id);
    if (inserted)
        user.rideOrder.push_back(id);
    it->second.ride = call.body;
    it->second.fit = decoded.decoded;
    ++it->second.uploads;
    Json answer = Json::object();
    answer["id"] = utf8(id);
    return jsonResponse(201, answer);
}

HttpResponse StandinService::plannedWorkouts(Call& call)
{
    Json answer = Json::object();
    answer["workouts"] = call.user->plannedWorkouts;
    return jsonResponse(200, answer);
}

HttpResponse StandinService::catalogue(Call&)
{
    // The entries leave out the track itself, which a client fetches by id through catalogueGpx().
    Json routes = Json::array();
    for (const auto& route : m_routes) {
        Json entry = Json::object();
        entry["id"] = utf8(route.id);
        entry["name"] = utf8(route.name);
        entry["description"] = utf8(route.description);
        entry["distanceMeters"] = route.distanceMeters;
        entry["ascentMeters"] = route.ascentMeters;
        routes.push_back(std::move(entry));
    }
    Json answer = Json::object();
    answer["routes"] = std::move(routes);
    return jsonResponse(200, answer);
}

HttpResponse StandinService::catalogueGpx(Call& call)
{
    for (const auto& route : m_routes) {
        if (route.id == call.segment)
            return HttpResponse{.status = 200, .contentType = "application/gpx+xml", .body = route.gpx};
    }
    refuse(404, QStringLiteral("Ruta no encontrada"));
}

HttpResponse StandinService::version(Call&)
{
    Json mac = Json::object();
    mac["version"] = utf8(m_settings.latestVersion);
    mac["url"] = utf8(m_settings.downloadUrl);
    // The same release for both desktops, so the app finds its own platform's entry on either.
    Json answer = Json::object();
    // Copied first and moved second; the other way round, this entry would get what the move left
    // behind.
    answer["mac"] = mac;
    answer["linux"] = std::move(mac);
    return jsonResponse(200, answer);
}

HttpResponse StandinService::friends(Call& call)
{
    const User& me = *call.user;
    const MonoTime now = m_clock.monotonic();
    Json friendsList = Json::array();
    Json incoming = Json::array();
    Json outgoing = Json::array();
    for (const auto& friendship : m_friendships) {
        // Each friendship is stored once, so the caller may be on either side, and the other party
        // is whichever side is not the caller.
        const bool mine = friendship.from == me.id;
        if (!mine && friendship.to != me.id)
            continue;
        const auto other = m_users.find(mine ? friendship.to : friendship.from);
        if (other == m_users.end())
            continue;
        const User& them = other->second;
        // An accepted friendship shows whether the friend is online, a pending one shows the
        // email. The same pending row is listed as outgoing for its sender and as incoming for its
        // receiver.
        if (friendship.accepted) {
            Json entry = Json::object();
            entry["friendshipId"] = utf8(friendship.id);
            entry["name"] = utf8(them.name);
            const bool online = isOnline(them);
            entry["online"] = online;
            // Heartbeats alone keep a friend online without a world; the world and distance need a
            // fresh presence report as well.
            if (online && them.presence && now - them.presence->at <= kPresenceFresh) {
                Json world = Json::object();
                world["name"] = utf8(worldName(optionalText(them.presence->body, "worldId").value_or(QString())));
                entry["world"] = std::move(world);
                entry["distanceMeters"] = optionalNumber(them.presence->body, "distanceMeters").value_or(0.0);
            }
            friendsList.push_back(std::move(entry));
        } else {
            Json entry = Json::object();
            entry["friendshipId"] = utf8(friendship.id);
            entry["name"] = utf8(them.name);
            entry["email"] = utf8(them.email);
            (mine ? outgoing : incoming).push_back(std::move(entry));
        }
    }
    Json answer = Json::object();
    answer["friends"] = std::move(friendsList);
    answer["incoming"] = std::move(incoming);
    answer["outgoing"] = std::move(outgoing);
    return jsonResponse(200, answer);
}

HttpResponse StandinService::requestFriend(Call& call)
{
    const QString to = requireText(call.body, "to").trimmed();
    if (to.isEmpty())
        refuse(400, QStringLiteral("Falta el email"));
    const User* other = userByEmail(to);
    if (!other)
        refuse(404, QStringLiteral("No encontramos a nadie con ese email"));
    // Comparing addresses is enough, since both pointers lead to the accounts stored in m_users.
    if (other == call.user)
        refuse(400, QStringLiteral("No podés agregarte a vos mismo"));
    for (const auto& f : m_friendships) {
        // Either direction counts, and so does a pending request: while Ana's request to Beto is
        // open, Beto cannot send one to Ana.
        if ((f.from == call.user->id && f.to == other->id) || (f.from == other->id && f.to == call.user->id))
            refuse(409, QStringLiteral("Ya son amigos o hay una solicitud pendiente"));
    }
    Friendship friendship{newUuidV4(), call.user->id, other->id, false};
    Json answer = Json::object();
    answer["friendshipId"] = utf8(friendship.id);
    m_friendships.push_back(std::move(friendship));
    return jsonResponse(201, answer);
}

HttpResponse StandinService::respondFriend(Call& call)
{
    const QString id = requireText(call.body, "friendshipId");
    const bool accept = requireBool(call.body, "accept");
    // Only the receiver can respond, and only while the request is pending. The sender, anyone
    // else and a second response all get the same 404.
    const auto it = std::find_if(m_friendships.begin(), m_friendships.end(), [&](const Friendship& f) {
        return f.id == id && f.to == call.user->id && !f.accepted;
    });
    if (it == m_friendships.end())
        refuse(404, QStringLiteral("Solicitud no encontrada"));
    if (accept)
        it->accepted = true;
    else
        m_friendships.erase(it);
    return emptyObject();
}

HttpResponse StandinService::removeFriend(Call& call)
{
    const QString id = requireText(call.body, "friendshipId");
    // Either side may remove it. Whether it was accepted is not looked at, so this also withdraws
    // a request that is still pending.
    const auto it = std::find_if(m_friendships.begin(), m_friendships.end(), [&](const Friendship& f) {
        return f.id == id && (f.from == call.user->id || f.to == call.user->id);
    });
    if (it == m_friendships.end())
        refuse(404, QStringLiteral("Amistad no encontrada"));
    m_friendships.erase(it);
    return emptyObject();
}

HttpResponse StandinService::getRideState(Call& call)
{
    User& user = *call.user;
    const MonoTime now = m_clock.monotonic();
    // Asking for the state is what marks the companion as present; takeRideCommands() reads this
    // time for companionConnected.
    user.companionSeen = now;
    // A state that has not been published again within rideStateFresh is answered as null, so a
    // companion does not go on showing a ride that has stopped reporting.
    const bool fresh = user.rideState && user.rideStateAt && now - *user.rideStateAt <= m_settings.rideStateFresh;
    Json answer = Json::object();
    answer["state"] = fresh ? *user.rideState : Json();
    return jsonResponse(200, answer);
}

HttpResponse StandinService::publishRideState(Call& call)
{
    // Stored as it came, replacing the state before it. The time next to it is what getRideState()
    // judges freshness by.
    call.user->rideState = call.body;
    call.user->rideStateAt = m_clock.monotonic();
    return emptyObject();
}

HttpResponse StandinService::takeRideCommands(Call& call)
{
    User& user = *call.user;
    const bool connected = user.companionSeen && m_clock.monotonic() - *user.companionSeen <= m_settings.rideStateFresh;
    Json commands = Json::array();
    // The queue is handed over and emptied in one step, so a command is delivered at most once. If
    // this answer is lost on the way, its commands are gone with it.
    for (Json& command : user.commands)
        commands.push_back(std::move(command));
    user.commands.clear();
    Json answer = Json::object();
    answer["companionConnected"] = connected;
    answer["commands"] = std::move(commands);
    return jsonResponse(200, answer);
}

HttpResponse StandinService::sendRideCommand(Call& call)
{
    Json command = Json::object();
    command["type"] = utf8(requireText(call.body, "type"));
    // The number read here only shows that one is present. The JSON value itself is copied, so a
    // whole number such as 5 is not turned into 5.0.
    if (const auto value = optionalNumber(call.body, "value"))
        command["value"] = call.body["value"];
    if (const auto target = optionalText(call.body, "target"))
        command["target"] = utf8(*target);
    auto& queue = call.user->commands;
    // With 100 commands waiting, the oldest is dropped so that the new one fits.
    if (queue.size() >= kMaxQueuedCommands)
        queue.erase(queue.begin());
    queue.push_back(std::move(command));
    return emptyObject();
}

HttpResponse StandinService::devVerifyEmail(Call& call)
{
    // Works without a token, going by the email in the body. Unlike verifyEmail(), it refuses an
    // unknown address.
    User* user = userByEmail(requireText(call.body, "email"));
    if (!user)
        refuse(404, QStringLiteral("No encontramos a nadie con ese email"));
    user->emailVerified = true;
    return emptyObject();
}

Json StandinService::userToJson(const User& user)
{
    // Written as a list in the order of upload, because that order could not be recovered from ids
    // alone.
    Json rides = Json::array();
    for (const QString& id : user.rideOrder) {
        const StoredRide& stored = user.rides.at(id);
        Json ride = Json::object();
        ride["id"] = utf8(id);
        ride["ride"] = stored.ride;
        ride["fitBase64"] = stored.fit.toBase64().toStdString();
        ride["uploads"] = stored.uploads;
        rides.push_back(std::move(ride));
    }
    Json entry = Json::object();
    entry["id"] = utf8(user.id);
    entry["email"] = utf8(user.email);
    entry["name"] = utf8(user.name);
    entry["username"] = utf8(user.username);
    entry["salt"] = user.salt.toStdString();
    // The digest is raw bytes and needs hex to fit in a JSON text. The salt already consists of
    // hex digits and is written as it is.
    entry["passwordHash"] = user.passwordHash.toHex().toStdString();
    entry["emailVerified"] = user.emailVerified;
    entry["verificationMails"] = user.verificationMails;
    entry["profile"] = user.profile;
    entry["unlocks"] = user.unlocks;
    // Null means that no figures were set by hand, so after a restore statsOf() works them out
    // from the rides again.
    entry["stats"] = user.stats ? *user.stats : Json();
    entry["plannedWorkouts"] = user.plannedWorkouts;
    entry["rides"] = std::move(rides);
    return entry;
}

namespace {

// The reference points into `object`, so it is valid only as long as that value lives.
const Json& requireArray(const Json& object, std::string_view key)
{
    const Json* array = optionalArray(object, key);
    if (!array)
        throw JsonTypeError("\"" + std::string(key) + "\" is not a list");
    return *array;
}

} // namespace

// Reads back what userToJson() writes, so a key changed in one has to change in the other. Missing
// values for emailVerified, verificationMails, stats and uploads fall back to false, 0, none and
// 1; any other missing field throws.
StandinService::User StandinService::userFromJson(const Json& entry)
{
    User user;
    user.id = requireText(entry, "id");
    user.email = requireText(entry, "email");
    user.name = requireText(entry, "name");
    user.username = requireText(entry, "username");
    user.salt = requireText(entry, "salt").toLatin1();
    user.passwordHash = QByteArray::fromHex(requireText(entry, "passwordHash").toLatin1());
    user.emailVerified = optionalBool(entry, "emailVerified").value_or(false);
    user.verificationMails = int(optionalWholeNumber(entry, "verificationMails").value_or(0));
    user.profile = requireObject(entry, "profile");
    user.unlocks = requireArray(entry, "unlocks");
    if (const Json* stats = optionalObject(entry, "stats"))
        user.stats = *stats;
    user.plannedWorkouts = requireArray(entry, "plannedWorkouts");
    for (const Json& ride : requireArray(entry, "rides")) {
        const QString id = requireText(ride, "id");
        const auto fit = QByteArray::fromBase64Encoding(requireText(ride, "fitBase64").toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
        if (!fit)
            throw JsonTypeError("\"fitBase64\" is not base64");
        // A repeated id would stand twice in rideOrder but once in `rides`, and ridesOf() would
        // then list the ride twice.
        if (user.rides.count(id))
            throw JsonTypeError("a ride is listed twice");
        user.rideOrder.push_back(id);
        user.rides[id] = StoredRide{.ride = requireObject(ride, "ride"),
                                    .fit = fit.decoded,
                                    .uploads = int(optionalWholeNumber(ride, "uploads").value_or(1))};
    }
    return user;
}

Json StandinService::keptState() const
{
    Json users = Json::array();
    for (const auto& [id, user] : m_users)
        users.push_back(userToJson(user));
    Json tokens = Json::object();
    for (const auto& [token, userId] : m_tokens)
        tokens[utf8(token)] = utf8(userId);
    Json friendships = Json::array();
    for (const auto& friendship : m_friendships) {
        Json entry = Json::object();
        entry["id"] = utf8(friendship.id);
        entry["from"] = utf8(friendship.from);
        entry["to"] = utf8(friendship.to);
        entry["accepted"] = friendship.accepted;
        friendships.push_back(std::move(entry));
    }
    // The account record holds only a hash, and ensureDemoAccount() has to give the same password
    // after a restart, so the password itself is kept here.
    Json demo = Json::object();
    for (const auto& [email, password] : m_demoPasswords)
        demo[utf8(email)] = utf8(password);
    Json state = Json::object();
    state["users"] = std::move(users);
    state["tokens"] = std::move(tokens);
    state["friendships"] = std::move(friendships);
    state["demoAccounts"] = std::move(demo);
    return state;
}

void StandinService::restoreKeptState(const Json& state)
{
    if (!state.is_object())
        throw JsonTypeError("the state is not an object");
    // Everything is read into local containers first and moved into the members at the end, so an
    // exception halfway leaves the service as it was.
    std::map<QString, User> users;
    for (const Json& entry : requireArray(state, "users")) {
        User user = userFromJson(entry);
        const QString id = user.id;
        if (!users.emplace(id, std::move(user)).second)
            throw JsonTypeError("an account is listed twice");
    }
    std::map<QString, QString> tokens;
    const Json& tokenObject = requireObject(state, "tokens");
    for (auto it = tokenObject.begin(); it != tokenObject.end(); ++it) {
        if (!it.value().is_string())
            throw JsonTypeError("a token's account is not a text");
        // The account id is not checked against the users read above; userByToken() finds no
        // account for a token that leads nowhere.
        tokens[toQString(it.key())] = toQString(it.value().get<std::string>());
    }
    std::vector<Friendship> friendships;
    for (const Json& entry : requireArray(state, "friendships")) {
        friendships.push_back(Friendship{requireText(entry, "id"), requireText(entry, "from"), requireText(entry, "to"),
                                         optionalBool(entry, "accepted").value_or(false)});
    }
    std::map<QString, QString> demo;
    // The one part that may be absent; a state without "users", "tokens" or "friendships" is
    // refused.
    if (const Json* demoObject = optionalObject(state, "demoAccounts")) {
        for (auto it = demoObject->begin(); it != demoObject->end(); ++it) {
            if (!it.value().is_string())
                throw JsonTypeError("a demo password is not a text");
            demo[toQString(it.key())] = toQString(it.value().get<std::string>());
        }
    }
    // User pointers and references obtained before this point are no longer valid. No
    // keptStateChanged() is emitted for a restore.
    m_users = std::move(users);
    m_tokens = std::move(tokens);
    m_friendships = std::move(friendships);
    m_demoPasswords = std::move(demo);
}

// Returns a password that works for this account. If the account and its password are both known,
// they are kept, so repeated calls give the same one. Otherwise a new password is made and either
// set on the existing account or used to create one.
QString StandinService::ensureDemoAccount(const QString& email)
{
    const QString wanted = email.trimmed();
    User* user = userByEmail(wanted);
    const auto kept = std::find_if(m_demoPasswords.begin(), m_demoPasswords.end(), [&](const auto& entry) {
        return entry.first.compare(wanted, Qt::CaseInsensitive) == 0;
    });
    if (user && kept != m_demoPasswords.end()) {
        // Verified again, in case the state was edited by hand.
        user->emailVerified = true;
        return kept->second;
    }
    // Upper and lower case and digits, long enough for the service's password rule.
    const QString password = QStringLiteral("Demo-") + randomHex(6) + QStringLiteral("x9");
    if (user) {
        // The account exists but its password is not on record and cannot be worked out from the
        // hash, so it is replaced, with a new salt.
        user->salt = randomHex(16).toLatin1();
        user->passwordHash = passwordHash(user->salt, password);
        user->emailVerified = true;
    } else {
        QString name = wanted.section(QLatin1Char('@'), 0, 0);
        if (name.isEmpty())
            name = QStringLiteral("Demo");
        createUser(NewAccount{.email = wanted,
                              .password = password,
                              .name = name,
                              .username = QStringLiteral("demo_") + randomHex(4),
                              .verified = true});
    }
    // A rider profile to start from, so the demo account can ride at once. Dated long ago: any change the rider
    // makes in the app is newer and wins.
    if (User* demo = userByEmail(wanted); demo && demo->profile.is_null()) {
        demo->profile = Json::object();
        demo->profile["name"] = utf8(demo->name);
        demo->profile["ftpWatts"] = 200;
        demo->profile["weightKg"] = 72.0;
        demo->profile["birthDate"] = Json();
        demo->profile["updatedAt"] = "2026-01-01T00:00:00.000Z";
    }
    // Reached with a kept entry only if its account was missing. The entry may spell the address
    // in another case, and without the erase there would be two passwords on record for one
    // address.
    if (kept != m_demoPasswords.end())
        m_demoPasswords.erase(kept);
    m_demoPasswords[wanted] = password;
    // Emitted here because this call does not pass through handle(), which announces the changes
    // made by requests.
    Q_EMIT keptStateChanged();
    return password;
}

} // namespace kestrovel::standin
