#include "backend/backend_client.h"
#include "backend_fixture.h"
#include "core/json_read.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <list>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("t0k3n");

// Builds a UTC time from calendar parts, for example at(2024, 3, 1, 9, 5, 7, 250ms) for
// 2024-03-01T09:05:07.250Z. Milliseconds convert to Micros without loss, so both units can be
// passed as the fraction.
WallTime at(int year, unsigned month, unsigned day, int h = 0, int m = 0, int s = 0, Micros fraction = Micros{0})
{
    using namespace std::chrono;
    // The type is qualified because the parameter named year hides it. Starting from a chrono year
    // makes the slashes build a date instead of dividing integers.
    return sys_days{std::chrono::year{year} / month / day} + hours{h} + minutes{m} + seconds{s} + fraction;
}

// Waits for the task and swallows both its value and its exception, for tests that look only at
// what was sent. The task is taken by value, so the coroutine keeps it alive until it has
// finished.
template <typename T>
QCoro::Task<> ignoreOutcome(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) { }
}

// The task's failure, its value dropped.
template <typename T>
QCoro::Task<> withoutValue(QCoro::Task<T> task)
{
    // An exception from the task passes through to the awaiting caller, which is the difference
    // from ignoreOutcome: tests that check for a time-out need it.
    co_await std::move(task);
}

class BackendClientTest : public test::BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        client = std::make_unique<BackendClient>(standin.baseUrl(), scheduler);
    }

    // Held by pointer so that it can be built in SetUp and destroyed in the middle of a test.
    std::unique_ptr<BackendClient> client;
};

// One call and the exact request it has to produce.
struct EndpointCase {
    const char* name;
    // Returning a task without a value lets calls with different result types share one table.
    std::function<QCoro::Task<>(BackendClient&)> call;
    QByteArray method;
    QByteArray target;
    bool withToken;
    // Null: no body at all.
    QByteArray body;
};

// The keys are sent in the order they are set here, which the uploadSession case compares byte for
// byte. Number types matter too: the floating-point 0.0 goes out as 0.0, while the integers 3600
// and 720 get no decimal point.
Json sampleRide()
{
    Json ride = Json::object();
    ride["id"] = "5b0c3a4e-0000-4000-8000-000000000001";
    ride["startedAt"] = "2024-03-01T09:05:07.250Z";
    ride["durationSeconds"] = 3600;
    ride["distanceMeters"] = 30123.5;
    ride["totalAscentM"] = 0.0;
    ride["kilojoules"] = 720;
    ride["fitBase64"] = "Dg==";
    return ride;
}

TEST_F(BackendClientTest, EveryEndpointSendsItsMethodPathHeadersAndExactBody)
{
    // Bodies are compared as bytes, so key order and number format are part of the contract. Empty
    // braces in the last place give a null QByteArray, meaning that the request must carry no
    // body.
    const std::vector<EndpointCase> cases = {
        {"login", [](BackendClient& c) { return ignoreOutcome(c.login("ana@example.com", "Secreto123")); }, "POST",
         "/api/auth/token", false, R"({"email":"ana@example.com","password":"Secreto123"})"},
        {"register",
         [](BackendClient& c) {
             return ignoreOutcome(c.registerAccount({.email = "ana@example.com",
                                                     .password = "Secreto123",
                                                     .name = "Ana",
                                                     .username = "Ana_1",
                                                     .ftpWatts = 250}));
         },
         "POST", "/api/auth/register", false,
         R"({"email":"ana@example.com","password":"Secreto123","name":"Ana","username":"Ana_1","ftpWatts":250})"},
        {"resendVerification",
         [](BackendClient& c) { return ignoreOutcome(c.resendVerification(kToken)); },
         "POST",
         "/api/auth/resend",
         true,
         {}},
        {"requestLinking", [](BackendClient& c) { return ignoreOutcome(c.requestLinking("Taller")); }, "POST",
         "/api/auth/device", false, R"({"deviceName":"Taller"})"},
        {"claimLinking", [](BackendClient& c) { return ignoreOutcome(c.claimLinking("dc-1")); }, "POST",
         "/api/auth/device/token", false, R"({"deviceCode":"dc-1"})"},
        {"heartbeat",
         [](BackendClient& c) { return ignoreOutcome(c.heartbeat(kToken)); },
         "POST",
         "/api/presence/heartbeat",
         true,
         {}},
        {"profile", [](BackendClient& c) { return ignoreOutcome(c.profile(kToken)); }, "GET", "/api/profile", true, {}},
        {"saveProfile",
         [](BackendClient& c) {
             // A birth date is sent as a full timestamp at midnight UTC. The fraction of 250 ms is
             // written with three digits, as .250Z.
             return ignoreOutcome(c.saveProfile(kToken, {.name = "Ana",
                                                         .ftpWatts = 250,
                                                         .weightKg = 61.5,
                                                         .birthDate = at(1990, 5, 17),
                                                         .updatedAt = at(2024, 3, 1, 9, 5, 7, 250ms)}));
         },
         "PUT", "/api/profile", true,
         R"({"name":"Ana","ftpWatts":250,"weightKg":61.5,"birthDate":"1990-05-17T00:00:00.000Z","updatedAt":"2024-03-01T09:05:07.250Z"})"},
        {"saveProfile without weight or birth date",
         [](BackendClient& c) {
             // The unset weight and birth date are sent as explicit nulls, not left out. A
             // fraction of 250001 µs does not fit in milliseconds, so it takes six digits,
             // .250001Z, instead of three.
             return ignoreOutcome(c.saveProfile(
                 kToken, {.name = "Ana", .ftpWatts = 250, .updatedAt = at(2024, 3, 1, 9, 5, 7, Micros{250001})}));
         },
         "PUT", "/api/profile", true,
         R"({"name":"Ana","ftpWatts":250,"weightKg":null,"birthDate":null,"updatedAt":"2024-03-01T09:05:07.250001Z"})"},
        {"medals", [](BackendClient& c) { return ignoreOutcome(c.medals(kToken)); }, "GET", "/api/medals", true, {}},
        {"saveMedals",
         [](BackendClient& c) {
             // Whole seconds still carry a .000 fraction, and the unlocks keep the order of the
             // list passed in.
             return ignoreOutcome(
                 c.saveMedals(kToken, {{"streak", 2, at(2024, 1, 2, 8)}, {"distance", 1, at(2024, 1, 3, 23, 59, 59)}}));
         },
         "POST", "/api/medals", true,
         R"({"unlocks":[{"medalId":"streak","tier":2,"unlockedAt":"2024-01-02T08:00:00.000Z"},{"medalId":"distance","tier":1,"unlockedAt":"2024-01-03T23:59:59.000Z"}]})"},
        {"uploadSession", [](BackendClient& c) { return ignoreOutcome(c.uploadSession(kToken, sampleRide())); }, "POST",
         "/api/sessions", true,
         R"({"id":"5b0c3a4e-0000-4000-8000-000000000001","startedAt":"2024-03-01T09:05:07.250Z","durationSeconds":3600,"distanceMeters":30123.5,"totalAscentM":0.0,"kilojoules":720,"fitBase64":"Dg=="})"},
        {"workouts",
         [](BackendClient& c) { return ignoreOutcome(c.workouts(kToken)); },
         "GET",
         "/api/workouts",
         true,
         {}},
        {"catalogRoutes",
         [](BackendClient& c) { return ignoreOutcome(c.catalogRoutes(kToken)); },
         "GET",
         "/api/routes",
         true,
         {}},
        {"catalogRouteGpx",
         [](BackendClient& c) { return ignoreOutcome(c.catalogRouteGpx(kToken, "vuelta-al-lago")); },
         "GET",
         "/api/routes/vuelta-al-lago/gpx",
         true,
         {}},
        {"latestVersion",
         [](BackendClient& c) { return ignoreOutcome(c.latestVersion()); },
         "GET",
         "/api/version",
         false,
         {}},
        {"friends", [](BackendClient& c) { return ignoreOutcome(c.friends(kToken)); }, "GET", "/api/friends", true, {}},
        {"requestFriend", [](BackendClient& c) { return ignoreOutcome(c.requestFriend(kToken, "bea@example.com")); },
         "POST", "/api/friends/request", true, R"({"to":"bea@example.com"})"},
        {"respondFriend accept",
         [](BackendClient& c) { return ignoreOutcome(c.respondFriend(kToken, "f-1", FriendResponse::Accept)); }, "POST",
         "/api/friends/respond", true, R"({"friendshipId":"f-1","accept":true})"},
        {"respondFriend decline",
         [](BackendClient& c) { return ignoreOutcome(c.respondFriend(kToken, "f-1", FriendResponse::Decline)); },
         "POST", "/api/friends/respond", true, R"({"friendshipId":"f-1","accept":false})"},
        {"removeFriend", [](BackendClient& c) { return ignoreOutcome(c.removeFriend(kToken, "f-1")); }, "POST",
         "/api/friends/remove", true, R"({"friendshipId":"f-1"})"},
        {"rideState",
         [](BackendClient& c) { return ignoreOutcome(c.rideState(kToken)); },
         "GET",
         "/api/ride/state",
         true,
         {}},
        {"publishRideState",
         [](BackendClient& c) {
             // The ride state is passed on as given, with its keys in order and the ú as plain
             // UTF-8 rather than an escape sequence.
             return ignoreOutcome(
                 c.publishRideState(kToken, Json::parse(R"({"mode":"home","running":false,"title":"En el menú"})")));
         },
         "POST", "/api/ride/state", true, R"({"mode":"home","running":false,"title":"En el menú"})"},
        {"takeRideCommands",
         [](BackendClient& c) { return ignoreOutcome(c.takeRideCommands(kToken)); },
         "GET",
         "/api/ride/commands",
         true,
         {}},
        {"sendRideCommand type alone",
         [](BackendClient& c) { return ignoreOutcome(c.sendRideCommand(kToken, {"pause"})); }, "POST",
         "/api/ride/command", true, R"({"type":"pause"})"},
        {"sendRideCommand value 0",
         [](BackendClient& c) { return ignoreOutcome(c.sendRideCommand(kToken, {.type = "jumpTo", .value = 0.0})); },
         "POST", "/api/ride/command", true, R"({"type":"jumpTo","value":0})"},
        {"sendRideCommand value and target",
         [](BackendClient& c) {
             // Value and target enter the body only when they are set. Zero counts as set: the
             // jumpTo case above must send "value":0, so a test for truth instead of presence
             // would break it. Whole values lose the decimal point, while 1.05 keeps its digits.
             return ignoreOutcome(c.sendRideCommand(kToken, {.type = "setIntensity", .value = 1.05, .target = "erg"}));
         },
         "POST", "/api/ride/command", true, R"({"type":"setIntensity","value":1.05,"target":"erg"})"},
        {"sendRideCommand target alone",
         [](BackendClient& c) {
             return ignoreOutcome(c.sendRideCommand(kToken, {.type = "startWorkout", .target = "plan:7"}));
         },
         "POST", "/api/ride/command", true, R"({"type":"startWorkout","target":"plan:7"})"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the requests of earlier cases would still be in the list and spoil both
        // the count and front().
        standin.clearRequests();
        run(c.call(*client));
        // Exactly one request means nothing was repeated or sent in addition. The assertion has to
        // end the test on failure, because front() below needs an element.
        ASSERT_EQ(standin.requests().size(), 1u);
        const auto& request = standin.requests().front();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        if (c.withToken)
            EXPECT_EQ(request.header("authorization"), "Bearer " + kToken.toUtf8());
        else
            EXPECT_FALSE(request.hasHeader("authorization"));
        // Tests for null, not for emptiness: an expected body that was merely empty would still be
        // compared and would need its content type.
        if (c.body.isNull()) {
            EXPECT_TRUE(request.body.isEmpty());
        } else {
            EXPECT_EQ(request.body, c.body);
            EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
        }
    }
}

// The four ways an answer can end: a parsed object, a BackendException carrying a text for the
// user, valid JSON of the wrong shape, or bytes that cannot be read as UTF-8 or JSON.
enum class Outcome { Object, Backend, TypeError, DecodeError };

struct AnswerCase {
    const char* name;
    int status;
    // No value scripts an answer without a body, which the table keeps apart from a body of zero
    // bytes. Both count as an empty object when the status is a success.
    std::optional<QByteArray> body;
    Outcome outcome;
    // The object's JSON text, or the BackendException's text.
    QString expected;
    // Replaced only by the two HTML cases.
    QByteArray contentType = "application/json";
};

TEST_F(BackendClientTest, AnswersDecodeIntoObjectsServiceErrorsOrDecodingFailures)
{
    // The body is read before the status decides: a 502 with an HTML page ends as DecodeError, not
    // as "Error 502", and a 400 whose error is a number ends as JsonTypeError. A readable object
    // or an empty body lets a failing status become a BackendException, whose text is the error
    // member or, if that is absent or null, "Error " and the status.
    const std::vector<AnswerCase> cases = {
        {"204 without a body", 204, std::nullopt, Outcome::Object, "{}"},
        {"200 with an empty body", 200, QByteArray(""), Outcome::Object, "{}"},
        // Answers are read as maps: their keys come back sorted.
        {"201 with an object", 201, QByteArray(R"({"b":1,"a":[true]})"), Outcome::Object, R"({"a":[true],"b":1})"},
        {"401 with an error text", 401, QByteArray(R"({"error":"Token vencido"})"), Outcome::Backend, "Token vencido"},
        {"409 with a non-ASCII error text", 409, QByteArray(R"({"error":"Ya existe una cuenta con ese email ñ"})"),
         Outcome::Backend, QStringLiteral("Ya existe una cuenta con ese email ñ")},
        {"500 with an empty body", 500, QByteArray(""), Outcome::Backend, "Error 500"},
        {"404 with an object without error", 404, QByteArray(R"({"message":"nope"})"), Outcome::Backend, "Error 404"},
        {"403 with a null error", 403, QByteArray(R"({"error":null})"), Outcome::Backend, "Error 403"},
        {"400 with a number as error", 400, QByteArray(R"({"error":42})"), Outcome::TypeError, {}},
        {"200 with an array", 200, QByteArray("[1,2]"), Outcome::TypeError, {}},
        {"200 with a number", 200, QByteArray("7"), Outcome::TypeError, {}},
        {"200 with an HTML page",
         200,
         QByteArray("<html><body>Hola</body></html>"),
         Outcome::DecodeError,
         {},
         "text/html"},
        {"502 with an HTML error page",
         502,
         QByteArray("<html><body>Bad gateway</body></html>"),
         Outcome::DecodeError,
         {},
         "text/html"},
        {"200 with malformed UTF-8", 200, QByteArray("{\"name\":\"\xc3\x28\"}"), Outcome::DecodeError, {}},
        {"401 with malformed UTF-8", 401, QByteArray("{\"error\":\"\xff\"}"), Outcome::DecodeError, {}},
        {"200 with truncated JSON", 200, QByteArray(R"({"a":)"), Outcome::DecodeError, {}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin.addFault("GET", "/api/version",
                         standin::Fault{.status = c.status, .body = c.body, .contentType = c.contentType});
        // latestVersion serves as the probe because it needs no token and hands back the parsed
        // object unchanged.
        auto result = run(client->latestVersion());
        ASSERT_TRUE(result.done());
        switch (c.outcome) {
        case Outcome::Object:
            ASSERT_FALSE(result.failed()) << result.errorMessage();
            EXPECT_EQ(result.value().dump(), c.expected.toStdString());
            break;
        case Outcome::Backend:
            EXPECT_EQ(test::refusalOf(result), c.expected);
            break;
        case Outcome::TypeError:
            // value() rethrows whatever ended the task, so the exception type can be checked here.
            EXPECT_THROW(result.value(), JsonTypeError);
            break;
        case Outcome::DecodeError:
            EXPECT_THROW(result.value(), DecodeError);
            break;
        }
    }
}

TEST_F(BackendClientTest, ADroppedConnectionIsANetworkErrorNotABackendException)
{
    // The fault covers every request, so a second attempt on a new connection would be dropped as
    // well and could not turn the failure into an answer.
    standin.addFault("GET", "/api/version", standin::Fault{.drop = true, .times = standin::Fault::kEvery});
    auto result = run(client->latestVersion());
    EXPECT_THROW(result.value(), NetworkError);
}

TEST_F(BackendClientTest, ARefusedConnectionIsANetworkError)
{
    // Read while the service is still up. After close() nothing listens at this address, so the
    // attempt is refused at once instead of waiting for a time-out.
    const QString address = standin.baseUrl();
    standin.close();
    BackendClient toNowhere(address, scheduler);
    EXPECT_EQ(test::networkErrorOf(run(toNowhere.latestVersion())), QNetworkReply::ConnectionRefusedError);
}

TEST_F(BackendClientTest, ARedirectWithinTheSameOriginIsFollowedWithTheToken)
{
    // A relative location stays within the same origin by definition.
    standin.addFault("GET", "/api/friends", standin::Fault{.status = 307, .headers = {{"location", "/api/version"}}});
    auto result = run(client->friends(kToken));
    ASSERT_FALSE(result.failed()) << result.errorMessage();
    // The call was for friends, but the redirect led to the version answer, which is recognised by
    // its "mac" key.
    EXPECT_TRUE(result.value().contains("mac"));
    ASSERT_EQ(standin.countOf("GET", "/api/version"), 1);
    // The second request must carry the token again, since a redirect target within the service
    // may require it too.
    EXPECT_EQ(standin.requestsTo("GET", "/api/version").front().header("authorization"), "Bearer " + kToken.toUtf8());
}

TEST_F(BackendClientTest, ARedirectToAnotherOriginIsRefusedAndTheTokenNeverLeaves)
{
    // A second service listening beside the first has an address of its own, and a different port
    // is enough to make a different origin.
    standin::StandinService elsewhere(clock, scheduler);
    ASSERT_TRUE(elsewhere.listen());
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        standin.addFault("GET", "/api/friends",
                         standin::Fault{.status = status,
                                        .headers = {{"location", (elsewhere.baseUrl() + "/api/friends").toUtf8()}}});
        auto result = run(client->friends(kToken));
        EXPECT_THROW(result.value(), NetworkError);
    }
    // Checked after the loop, so it covers all four redirect statuses. No request at all may
    // arrive, not even one without the token.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(BackendClientTest, TheGpxDownloadReturnsTheTextUnchanged)
{
    // The ñ, the CRLF and the trailing spaces would expose a wrong text encoding, a line-ending
    // conversion or trimming.
    const QByteArray gpx = "<?xml version=\"1.0\"?>\n<gpx><trk><name>Lago ñ</name></trk></gpx>\r\n  ";
    standin.addRoute(standin::CatalogRoute{.id = "lago", .name = "Lago", .gpx = gpx});
    // The route exists, so the refusal here is due to the token alone; the same call succeeds
    // below with an account's token.
    auto result = run(client->catalogRouteGpx(kToken, "lago"));
    EXPECT_THROW(result.value(), BackendException) << "the stand-in wants a real token";

    const QString token = addAccount("ana@example.com");
    result = run(client->catalogRouteGpx(token, "lago"));
    ASSERT_FALSE(result.failed()) << result.errorMessage();
    EXPECT_EQ(result.value().toUtf8(), gpx);
}

TEST_F(BackendClientTest, GpxDownloadFailuresUseTheErrorTextOnlyWhenTheBodyIsAnErrorObject)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString expected;
    };
    // Error bodies are judged more leniently here than for the JSON endpoints. An HTML page with
    // 502 gives "Error 502" where latestVersion fails with DecodeError, and a numeric error member
    // gives "Error 403" where latestVersion fails with JsonTypeError.
    const Case cases[] = {
        {"plain text", 404, "Not found", "Error 404"},
        {"HTML", 502, "<html>Bad gateway</html>", "Error 502"},
        {"empty", 500, "", "Error 500"},
        {"error text", 403, R"({"error":"Ruta privada"})", "Ruta privada"},
        {"error of another type", 403, R"({"error":3})", "Error 403"},
        {"array", 410, R"(["gone"])", "Error 410"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin.addFault("GET", "/api/routes/lago/gpx", standin::Fault{.status = c.status, .body = c.body});
        EXPECT_EQ(test::refusalOf(run(client->catalogRouteGpx(kToken, "lago"))), c.expected);
    }

    // No status is set, so this is a successful answer. The byte 0xff cannot occur in UTF-8, and a
    // successful download must not pass damaged text on.
    standin.addFault("GET", "/api/routes/lago/gpx", standin::Fault{.body = QByteArray("<gpx>\xff</gpx>")});
    EXPECT_THROW(run(client->catalogRouteGpx(kToken, "lago")).value(), DecodeError);
}

TEST_F(BackendClientTest, RouteIdsBecomeOnePercentEncodedPathSegment)
{
    // The id has to stay a single path segment, so "/", "?" and "#" are escaped. The percent sign
    // is escaped as well: "%2e%2e" becomes "%252e%252e" and cannot be read as two dots. Other
    // characters go by their UTF-8 bytes, so ñ becomes %C3%B1, while those a segment may hold,
    // such as ":" and "@", stay as they are. Three dots are an ordinary name.
    const std::pair<QString, QByteArray> cases[] = {
        {"vuelta-al-lago", "/api/routes/vuelta-al-lago/gpx"},
        {"ruta_1.v2~x", "/api/routes/ruta_1.v2~x/gpx"},
        {"...", "/api/routes/.../gpx"},
        {"ruta 1", "/api/routes/ruta%201/gpx"},
        {"a/b", "/api/routes/a%2Fb/gpx"},
        {"../../auth/token", "/api/routes/..%2F..%2Fauth%2Ftoken/gpx"},
        {"a?b#c", "/api/routes/a%3Fb%23c/gpx"},
        {"50%", "/api/routes/50%25/gpx"},
        {"%2e%2e", "/api/routes/%252e%252e/gpx"},
        {QStringLiteral("ñandú"), "/api/routes/%C3%B1and%C3%BA/gpx"},
        {"a:b@c!$&'()*+,;=", "/api/routes/a:b@c!$&'()*+,;=/gpx"},
    };
    for (const auto& [id, target] : cases) {
        SCOPED_TRACE(id.toStdString());
        standin.clearRequests();
        run(ignoreOutcome(client->catalogRouteGpx(kToken, id)));
        ASSERT_EQ(standin.requests().size(), 1u);
        EXPECT_EQ(standin.requests().front().target, target);
    }
}

TEST_F(BackendClientTest, DotSegmentsAndEmptyIdsAreRefusedWithoutARequest)
{
    // Escaping cannot help with these. Dots are unreserved characters, so "." and ".." still act
    // as path steps when a URL is normalised, and an empty id would leave an empty segment in
    // /api/routes//gpx.
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        SCOPED_TRACE(id.toStdString());
        // track instead of run, because the refusal must already be there when the call returns.
        auto result = test::track(client->catalogRouteGpx(kToken, id));
        ASSERT_TRUE(result.done()) << "refused before any request";
        EXPECT_THROW(result.value(), std::invalid_argument);
    }
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(BackendClientTest, ASlowAnswerIsWaitedForPastTheConnectionTimeOut)
{
    // 19 s lies between the two limits: well past the 6 s for connecting and 1 s short of the 20 s
    // of silence allowed for a request.
    standin.addFault("GET", "/api/version", standin::Fault{.delay = 19s});
    auto result = test::track(client->latestVersion());
    // Once the request is on the wire only the stand-in's own delay and the inactivity clock are pending: the
    // connection clock has stopped.
    ASSERT_TRUE(
        test::waitUntil([&] { return standin.countOf("GET", "/api/version") == 1 && scheduler.pendingCount() == 2; }));
    scheduler.advance(18s);
    EXPECT_FALSE(result.done());
    scheduler.advance(1s);
    ASSERT_TRUE(test::waitDone(result));
    ASSERT_FALSE(result.failed()) << result.errorMessage();
    EXPECT_TRUE(result.value().contains("mac"));
}

TEST_F(BackendClientTest, AConnectionNotEstablishedInSixSecondsFailsWithATimeOut)
{
    // A listening socket whose accept queue is full: the kernel drops further connection attempts, so a new
    // connection hangs in its handshake.
    QTcpServer full;
    full.setListenBacklogSize(0);
    ASSERT_TRUE(full.listen(QHostAddress::LocalHost));
    // Connections are then left in the kernel's queue instead of being taken out, so the queue
    // stays full once it has filled.
    full.pauseAccepting();
    // A socket can be neither copied nor moved. The list builds each one in place and does not
    // relocate it when more are added.
    std::list<QTcpSocket> fillers;
    // How many connections fit into the queue is up to the kernel, so several are opened, one
    // after the other.
    for (int i = 0; i < 4; ++i) {
        fillers.emplace_back().connectToHost(QHostAddress::LocalHost, full.serverPort());
        // The outcome is not checked here: early fillers connect, and one that is still waiting
        // after 200 ms is the sign hoped for.
        test::waitUntil([&] { return fillers.back().state() == QAbstractSocket::ConnectedState; }, 200ms);
    }
    // Precondition of the whole test. If the last filler had connected, the client might connect
    // too and its connection clock would stop.
    ASSERT_EQ(fillers.back().state(), QAbstractSocket::ConnectingState) << "the accept queue did not fill up";

    BackendClient stuck(QStringLiteral("http://127.0.0.1:%1").arg(full.serverPort()), scheduler);
    auto result = test::track(stuck.latestVersion());
    // The inactivity clock runs from the start; the connection clock joins it with the connection attempt.
    ASSERT_TRUE(test::waitUntil([&] { return scheduler.pendingCount() == 2; })) << "the connection clock never started";
    // Together with the 1 ms below this makes exactly 6000 ms, so the limit is pinned from both
    // sides.
    scheduler.advance(5999ms);
    EXPECT_FALSE(result.done());
    scheduler.advance(1ms);
    // Asserted without waiting: once the time-out is due, the task must be finished by the time
    // advance returns.
    ASSERT_TRUE(result.done());
    EXPECT_EQ(test::networkErrorOf(result), QNetworkReply::TimeoutError);
}

TEST_F(BackendClientTest, CloseAbandonsRequestsInFlightAndRefusesNewOnes)
{
    // The delay does not run out, because this test leaves the scheduler's time alone. Only
    // close() can end the request.
    standin.addFault("GET", "/api/version", standin::Fault{.delay = 10s});
    auto inFlight = test::track(client->latestVersion());
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("GET", "/api/version") == 1; }));
    client->close();
    // close() has to finish pending tasks itself before it returns, and each counts as a network
    // failure to its caller.
    ASSERT_TRUE(inFlight.done());
    EXPECT_THROW(inFlight.value(), NetworkError);
    EXPECT_EQ(client->requestsInFlight(), 0);

    auto later = test::track(client->latestVersion());
    ASSERT_TRUE(later.done());
    EXPECT_THROW(later.value(), NetworkError);
    // Still the one request from before: the later call was refused without reaching the service.
    EXPECT_EQ(standin.countOf("GET", "/api/version"), 1);
}

TEST_F(BackendClientTest, ManyRequestsMayBeInFlightAtOnceAndQueuedOnesOutlastTheConnectionTimeOut)
{
    // Six connections per host: the last two requests wait for a free one, longer than the connection time-out
    // and within their inactivity limit.
    const Millis answerDelay = 15s;
    standin.addFault("GET", "/api/version", standin::Fault{.delay = answerDelay, .times = 8});
    std::vector<test::TaskResult<ParsedJson>> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(test::track(client->latestVersion()));
    // The stand-in counts a request as soon as it reads it, which may be before the client has seen it sent: until
    // then its connection clock runs, or its silence limit from the moment it was handed over. Time moves on only
    // once the stand-in's answers are the next thing due.
    const auto answersAreNext = [&] { return scheduler.nextDueIn() == answerDelay; };
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("GET", "/api/version") == 6; }));
    ASSERT_TRUE(test::waitUntil(answersAreNext)) << "the client never saw the first six sent";
    // Answers the first six, which frees their connections for the two still waiting.
    scheduler.advance(answerDelay);
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("GET", "/api/version") == 8; }));
    ASSERT_TRUE(test::waitUntil(answersAreNext)) << "the client never saw the queued two sent";
    // The last two are now 30 s old, past the 20 s limit. They survive because their inactivity
    // clock starts afresh when they are sent at 15 s, leaving 15 s of silence until their answer.
    scheduler.advance(answerDelay);
    for (auto& result : results) {
        ASSERT_TRUE(test::waitDone(result));
        EXPECT_FALSE(result.failed()) << result.errorMessage();
    }
}

// A hung proxy: the request is read and never answered.
TEST_F(BackendClientTest, AnUnansweredRequestEndsAsNoAnswerAfterItsInactivityLimit)
{
    // A known account and an existing route leave the scripted hold as the only thing that keeps
    // these calls from being answered.
    const QString token = addAccount("ana@example.com");
    standin.addRoute(standin::CatalogRoute{.id = "lago", .name = "Lago", .gpx = "<gpx/>"});
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(BackendClient&)> call;
        QByteArray method;
        QByteArray path;
        Millis limit;
    };
    // The limit depends on the kind of call: the ride upload and the GPX download get 60 s of
    // silence, the other three 20 s.
    const Case cases[] = {
        {"version", [](BackendClient& c) { return withoutValue(c.latestVersion()); }, "GET", "/api/version",
         BackendClient::kRequestInactivity},
        {"profile", [&](BackendClient& c) { return withoutValue(c.saveProfile(token, ProfileUpload{.name = "Ana"})); },
         "PUT", "/api/profile", BackendClient::kRequestInactivity},
        {"commands", [&](BackendClient& c) { return withoutValue(c.takeRideCommands(token)); }, "GET",
         "/api/ride/commands", BackendClient::kRequestInactivity},
        {"ride upload", [&](BackendClient& c) { return withoutValue(c.uploadSession(token, sampleRide())); }, "POST",
         "/api/sessions", BackendClient::kTransferInactivity},
        {"GPX download", [&](BackendClient& c) { return withoutValue(c.catalogRouteGpx(token, "lago")); }, "GET",
         "/api/routes/lago/gpx", BackendClient::kTransferInactivity},
    };
    EXPECT_EQ(BackendClient::kRequestInactivity, 20s);
    EXPECT_EQ(BackendClient::kTransferInactivity, 60s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin.addFault(c.method, c.path, standin::Fault{.hold = true});
        const int before = standin.countOf(c.method, c.path);
        auto result = test::track(c.call(*client));
        ASSERT_TRUE(test::waitUntil([&] { return standin.countOf(c.method, c.path) == before + 1; }));
        // One millisecond short of the limit, 19999 ms for the 20 s calls. The request must still
        // be pending then, and end with the next step.
        scheduler.advance(c.limit - 1ms);
        EXPECT_FALSE(result.done());
        EXPECT_EQ(client->requestsInFlight(), 1);
        scheduler.advance(1ms);
        ASSERT_TRUE(result.done());
        EXPECT_EQ(test::networkErrorOf(result), QNetworkReply::TimeoutError);
        // A timed-out request must also leave the client's count, or the next case would start
        // from 1 instead of 0.
        EXPECT_EQ(client->requestsInFlight(), 0);
    }
}

// The inactivity clock runs from the moment a request is handed over, so one queued behind six hung requests for
// a free connection is bounded as well.
TEST_F(BackendClientTest, ARequestQueuedBehindHungOnesIsBoundedToo)
{
    // The hold has to apply to each of the six requests that arrive, not just the first.
    standin.addFault("GET", "/api/version", standin::Fault{.hold = true, .times = standin::Fault::kEvery});
    std::vector<test::TaskResult<ParsedJson>> results;
    for (int i = 0; i < 7; ++i)
        results.push_back(test::track(client->latestVersion()));
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("GET", "/api/version") == 6; }));
    scheduler.advance(BackendClient::kRequestInactivity - 1ms);
    EXPECT_FALSE(results.back().done());
    scheduler.advance(1ms);
    for (auto& result : results) {
        // The requests were handed over without time moving in between, so their limits run out
        // together and one advance ends both the six that were sent and the queued one.
        ASSERT_TRUE(result.done());
        EXPECT_EQ(test::networkErrorOf(result), QNetworkReply::TimeoutError);
    }
    EXPECT_EQ(standin.countOf("GET", "/api/version"), 6) << "the queued request never reached the service";
    EXPECT_EQ(client->requestsInFlight(), 0);
}

// An answer that dribbles in over 90 s, a piece every 7 s, is never cut: only silence is.
TEST_F(BackendClientTest, AnAnswerArrivingSlowlyButSteadilyCompletes)
{
    const QByteArray body = R"({"mac":{"version":"9.9.9","url":"https://kestrovel.app/descargar"}})";
    const qsizetype pieceBytes = 5;
    // Division rounded up: the body has 67 bytes, so (67 + 4) / 5 gives 14 pieces, the last of
    // them only 2 bytes long.
    const int pieces = int((body.size() + pieceBytes - 1) / pieceBytes);
    standin.addFault("GET", "/api/version",
                     standin::Fault{.body = body, .trickle = standin::Trickle{.pieceBytes = pieceBytes, .every = 7s}});
    auto result = test::track(client->latestVersion());
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("GET", "/api/version") == 1; }));
    // Starts at 1 because the first piece needs no waiting. The 13 gaps that follow take 13 × 7 s
    // = 91 s, while each single gap stays far below the 20 s limit.
    for (int i = 1; i < pieces; ++i) {
        // Each piece read re-arms the inactivity clock at the full limit; wait for that before time moves on.
        ASSERT_TRUE(test::waitUntil([&] { return scheduler.hasTimerDueIn(BackendClient::kRequestInactivity); }))
            << "piece " << i;
        scheduler.advance(7s);
    }
    // Guards the premise: if body or piece size changed so that the answer took less time, the
    // test would no longer show that a long answer survives.
    ASSERT_GE(clock.monotonic().time_since_epoch(), 90s);
    // The last piece may still be on its way through the socket after the final step.
    ASSERT_TRUE(test::waitDone(result));
    ASSERT_FALSE(result.failed()) << result.errorMessage();
    EXPECT_EQ(result.value(), parseJsonObject(body));
}

// Over the limit, an answer is refused as unreadable before it is read whole: by its Content-Length at once (the
// stand-in sends nothing after the head), or, in chunked transfer coding, as soon as the bytes counted pass it
// (the stand-in never ends that answer).
TEST_F(BackendClientTest, AnAnswerOverItsSizeLimitIsRefusedBeforeItIsReadWhole)
{
    // Makes a valid object of exactly the given size. The fixed text takes 36 bytes, 34 before the
    // padding and 2 after it, so jsonOf(1000) holds 964 times "x". The size must not be below 36.
    const auto jsonOf = [](qint64 bytes) {
        return QByteArray(R"({"mac":{"version":"1.0.0"},"pad":")") + QByteArray(bytes - 36, 'x') + QByteArray("\"}");
    };
    ASSERT_EQ(jsonOf(1000).size(), 1000);
    const qint64 limit = BackendClient::kMaxJsonAnswerBytes;
    EXPECT_EQ(limit, 4 * 1024 * 1024);
    struct Case {
        const char* name;
        qint64 bytes;
        bool chunked;
        std::optional<qsizetype> stallAfter;
        bool refused;
    };
    // The limit itself is allowed: 4194304 bytes pass and 4194305 are refused. The last case
    // announces no size and stalls one 64 KiB piece past the limit, so the client has received
    // enough to notice but would hang if it waited for the end.
    const Case cases[] = {
        {"at the limit", limit, false, std::nullopt, false},
        {"chunked, at the limit", limit, true, std::nullopt, false},
        {"over the limit by Content-Length", limit + 1, false, 0, true},
        {"chunked, over the limit", 2 * limit, true, limit + 64 * 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin.addFault("GET", "/api/version",
                         standin::Fault{.body = jsonOf(c.bytes),
                                        .trickle = standin::Trickle{.pieceBytes = 64 * 1024,
                                                                    .chunked = c.chunked,
                                                                    .stallAfter = c.stallAfter}});
        // The stalled cases can finish here only because the client gives up by itself; the
        // time-out clocks need the scheduler to move.
        auto result = run(client->latestVersion());
        if (!c.refused) {
            ASSERT_FALSE(result.failed()) << result.errorMessage();
            EXPECT_EQ(result.value()["mac"]["version"], "1.0.0");
            continue;
        }
        const auto refusal = test::thrown<UnreadableAnswer<DecodeError>>(result);
        ASSERT_TRUE(refusal);
        // The refusal keeps the status of the answer, so a caller can tell an unreadable success
        // from an unreadable error.
        EXPECT_EQ(refusal->status(), 200);
    }
}

TEST_F(BackendClientTest, AGpxDocumentHasItsOwnLargerSizeLimit)
{
    const QString token = addAccount("ana@example.com");
    // 6 MiB of padding and 11 bytes of tags, above the 4 MiB allowed for JSON and well below the
    // 64 MiB allowed for GPX.
    const QByteArray gpx = "<gpx>" + QByteArray(6 * 1024 * 1024, ' ') + "</gpx>";
    standin.addRoute(standin::CatalogRoute{.id = "lago", .name = "Lago", .gpx = gpx});
    auto result = run(client->catalogRouteGpx(token, "lago"));
    ASSERT_FALSE(result.failed()) << result.errorMessage();
    EXPECT_EQ(result.value().size(), gpx.size()) << "larger than any JSON answer, and taken";

    EXPECT_EQ(BackendClient::kMaxGpxAnswerBytes, 64 * 1024 * 1024);
    // Over it the download stops, whether the head announces the size or the bytes counted pass it; the stand-in
    // never ends either answer, so only the client's abort ends the wait.
    struct Case {
        const char* name;
        bool chunked;
        qsizetype stallAfter;
    };
    const qint64 limit = BackendClient::kMaxGpxAnswerBytes;
    // The first case stops after the head, so only the announced size of 66 MiB can trigger the
    // refusal. The second stops after 65 MiB, 1 MiB past the limit, where only counting the
    // received bytes can.
    const Case cases[] = {
        {"by Content-Length", false, 0},
        {"chunked", true, qsizetype(limit + 1024 * 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault takes precedence over the route added above, which would otherwise answer with
        // the 6 MiB document.
        standin.addFault("GET", "/api/routes/lago/gpx",
                         standin::Fault{.body = QByteArray(limit + 2 * 1024 * 1024, ' '),
                                        .trickle = standin::Trickle{.pieceBytes = 1024 * 1024,
                                                                    .chunked = c.chunked,
                                                                    .stallAfter = c.stallAfter}});
        const auto result = run(client->catalogRouteGpx(token, "lago"));
        // The more specific type tells a caller which limit was exceeded, which a plain
        // DecodeError does not.
        const auto refusal = test::thrown<AnswerTooLarge>(result);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->limitBytes(), limit);
        EXPECT_EQ(refusal->status(), 200);
        EXPECT_THROW(result.value(), DecodeError) << "still an unreadable answer to those who do not tell it apart";
    }
}

TEST_F(BackendClientTest, DestroyingTheClientEndsItsRequests)
{
    standin.addFault("GET", "/api/version", standin::Fault{.delay = 10s});
    auto inFlight = test::track(client->latestVersion());
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("GET", "/api/version") == 1; }));
    // The task outlives the client here, so the destructor has to finish it. Left pending, it
    // would wait for a reply that no longer has an owner.
    client.reset();
    ASSERT_TRUE(inFlight.done());
    EXPECT_THROW(inFlight.value(), NetworkError);
}

} // namespace
