#include "backend_fixture.h"

#include "core/json_read.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Answers are read as maps, so they are compared as JSON values, whatever the order of their keys.
ParsedJson answerJson(const std::string& text)
{
    return ParsedJson::parse(text);
}

// The stand-in as the app's later pieces will meet it: driven through the app's own client.
class StandinServiceTest : public test::BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        client = std::make_unique<BackendClient>(standin.baseUrl(), scheduler);
    }

    // Runs the task to its end and unwraps the answer. A failure is recorded without stopping the
    // test, and the caller goes on with an empty T, so the first reported error is the one to
    // read; later ones may only follow from it.
    template <typename T>
    T ok(QCoro::Task<T>&& task)
    {
        auto result = run(std::move(task));
        if (result.failed()) {
            ADD_FAILURE() << result.errorMessage();
            return T{};
        }
        return result.value();
    }

    // The counterpart of ok() for calls that should fail: gives the error text, which the tests
    // compare with the service's exact wording.
    template <typename T>
    QString refusal(QCoro::Task<T>&& task)
    {
        return test::refusalOf(run(std::move(task)));
    }

    struct RawAnswer {
        int status = 0;
        QByteArray body;
    };

    // Requests the app's client has no operation for (the presence report, the phone's approval, the developer's
    // verification) or would never send.
    RawAnswer raw(const QByteArray& method, const QString& path, const QString& token, const QByteArray& body)
    {
        // The lambda captures nothing and takes its texts by value, because a coroutine keeps its
        // parameters in its own frame but not the captures of a temporary lambda. With captures or
        // references to locals, the code after co_await could read dead objects. Only the network
        // manager is passed by reference, and it belongs to the fixture.
        auto result = run([](QNetworkAccessManager& network, QByteArray method, QUrl url, QString token,
                             QByteArray body) -> QCoro::Task<RawAnswer> {
            QNetworkRequest request(url);
            // An empty token sends no authorization header at all, which is how a test plays a
            // caller who isn't signed in.
            if (!token.isEmpty())
                request.setRawHeader("authorization", "Bearer " + token.toUtf8());
            request.setRawHeader("content-type", "application/json");
            std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
            co_await reply.get();
            // The body is read before the reply is destroyed at the end of the coroutine. If no
            // answer came, the status attribute is missing and toInt() gives 0, which matches no
            // expected status.
            co_return RawAnswer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        }(network, method, QUrl(standin.baseUrl() + path), token, body));
        return result.value();
    }

    std::unique_ptr<BackendClient> client;
    QNetworkAccessManager network;
};

TEST_F(StandinServiceTest, AccountsSignUpSignInAndRefuseAsTheServiceWords)
{
    const Json answer = ok(client->registerAccount(
        {.email = "ana@example.com", .password = "Secreto123", .name = "Ana", .username = "ana", .ftpWatts = 240}));
    EXPECT_TRUE(answer["token"].is_string());
    EXPECT_EQ(answer["profile"]["email"], "ana@example.com");
    EXPECT_EQ(answer["profile"]["username"], "ana");
    EXPECT_EQ(answer["emailVerified"], false);

    // The address differs from the registered one only in case and the username is new, so the
    // refusal shows that emails are compared without regard to case. The next call does the same
    // for usernames with a new email.
    EXPECT_EQ(refusal(client->registerAccount(
                  {.email = "ANA@example.com", .password = "Secreto123", .name = "Ana", .username = "ana2"})),
              QStringLiteral("Ya existe una cuenta con ese email"));
    EXPECT_EQ(refusal(client->registerAccount(
                  {.email = "otra@example.com", .password = "Secreto123", .name = "Ana", .username = "ANA"})),
              QStringLiteral("Ese nombre de usuario ya está en uso"));
    // Both email and username are free here, which leaves the five-letter password as the only
    // reason to refuse.
    EXPECT_EQ(refusal(client->registerAccount(
                  {.email = "otra@example.com", .password = "corta", .name = "Ana", .username = "otra"})),
              QStringLiteral("La contraseña necesita 10+ caracteres, con mayúscula, minúscula y número."));
    // A wrong password and an unknown address get the same text, so the answer doesn't tell which
    // of the two was wrong.
    EXPECT_EQ(refusal(client->login("ana@example.com", "Secreto124")),
              QStringLiteral("Email o contraseña incorrectos"));
    EXPECT_EQ(refusal(client->login("nadie@example.com", "Secreto123")),
              QStringLiteral("Email o contraseña incorrectos"));
    // The leading space is part of the test: the address must be trimmed before the account is
    // looked up.
    const Json signedIn = ok(client->login(" ana@example.com", "Secreto123"));
    EXPECT_NE(signedIn["token"], answer["token"]) << "each sign-in gets its own token";
    EXPECT_EQ(refusal(client->profile("no-es-un-token")), QStringLiteral("No autorizado"));
}

TEST_F(StandinServiceTest, EmailVerificationByMailOrAtOnce)
{
    const QString token = addAccount("ana@example.com");
    // A heartbeat carries the current verification state, so the app can learn of it without
    // signing in again.
    EXPECT_EQ(ok(client->heartbeat(token))["emailVerified"], false);
    ok(client->resendVerification(token));
    ok(client->resendVerification(token));
    // Only the two resends count; making the account through addAccount adds no mail.
    EXPECT_EQ(standin.verificationMailsSent("ana@example.com"), 2);
    standin.verifyEmail("ana@example.com");
    EXPECT_EQ(ok(client->heartbeat(token))["emailVerified"], true);

    // The setting acts on registrations made after it, so Bea is verified in the very answer to
    // her sign-up and no mail step is needed.
    standin.settings().verifyAtOnce = true;
    const Json answer = ok(client->registerAccount(
        {.email = "bea@example.com", .password = "Secreto123", .name = "Bea", .username = "bea", .ftpWatts = 200}));
    EXPECT_EQ(answer["emailVerified"], true);
}

TEST_F(StandinServiceTest, DeviceCodesArePendingUntilThePhoneApprovesThenUsedOnce)
{
    const QString phone = addAccount("ana@example.com", true);
    const Json code = ok(client->requestLinking("Taller"));
    EXPECT_EQ(code["expiresIn"], 300);
    EXPECT_EQ(code["interval"], 3);
    // Two codes belong to one linking: the device code is what the app claims with, the user code
    // is what the phone approves.
    const std::string deviceCode = code["deviceCode"];
    const QString userCode = QString::fromStdString(code["userCode"]);
    // Waiting is an ordinary answer with a state in it, not an error, so ok() is right here; an
    // unknown code is an error.
    EXPECT_EQ(ok(client->claimLinking(QString::fromStdString(deviceCode)))["estado"], "pendiente");

    EXPECT_EQ(refusal(client->claimLinking("desconocido")), QStringLiteral("Código desconocido"));
    EXPECT_FALSE(standin.approveDevice("ZZZZ-ZZZZ", "ana@example.com"));

    // The phone approves through the service, with its own token; the code may be typed in lower case.
    const QByteArray approval = R"({"userCode":")" + userCode.toLower().toUtf8() + R"("})";
    // The attempt without a token must leave the code pending, or the approval on the next line
    // could not succeed.
    EXPECT_EQ(raw("POST", "/api/auth/device/approve", QString(), approval).status, 401);
    EXPECT_EQ(raw("POST", "/api/auth/device/approve", phone, approval).status, 200);

    const Json linked = ok(client->claimLinking(QString::fromStdString(deviceCode)));
    EXPECT_EQ(linked["estado"], "listo");
    EXPECT_EQ(linked["profile"]["email"], "ana@example.com");
    EXPECT_EQ(linked["emailVerified"], true);
    // Linking gives the device a token of its own instead of passing on the phone's.
    EXPECT_NE(linked["token"], phone.toStdString());
    EXPECT_EQ(refusal(client->claimLinking(QString::fromStdString(deviceCode))), QStringLiteral("Código ya usado"));

    const Json expiring = ok(client->requestLinking("Taller"));
    // Advancing by exactly expiresIn, 300 s, is enough: the code has already expired at the limit.
    // An expired claim still answers with a state, while a late approval is turned down.
    clock.advance(300s);
    EXPECT_EQ(ok(client->claimLinking(QString::fromStdString(expiring["deviceCode"])))["estado"], "vencido");
    EXPECT_FALSE(standin.approveDevice(QString::fromStdString(expiring["userCode"]), "ana@example.com"));
}

TEST_F(StandinServiceTest, TheProfileIsKeptAsSent)
{
    const QString token = addAccount("ana@example.com");
    // A new account starts with an FTP of 200 and explicit nulls for weight and birth date; unlike
    // in a ride upload, absent figures are present as null in the profile.
    EXPECT_EQ(
        ok(client->profile(token)),
        ParsedJson::parse(
            R"({"name":"Ana","ftpWatts":200,"weightKg":null,"birthDate":null,"updatedAt":"2024-01-01T00:00:00.000Z"})"));
    // The date sent, 1 February, is later than the account's 1 January and must come back as it
    // is, so the service keeps the sender's updatedAt and doesn't stamp its own. The birth date
    // isn't given and stays null.
    ok(client->saveProfile(token, {.name = "Ana B",
                                   .ftpWatts = 265,
                                   .weightKg = 58.5,
                                   .updatedAt = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 2 / 1}}}));
    EXPECT_EQ(
        ok(client->profile(token)),
        answerJson(
            R"({"name":"Ana B","ftpWatts":265,"weightKg":58.5,"birthDate":null,"updatedAt":"2024-02-01T00:00:00.000Z"})"));
}

// Builds an upload body by hand, with only the fields these tests need, so that each figure in the
// stats can be worked out from the arguments. Without a TSS the key is left out. The text pointers
// must not be null, because JSON strings are made from them.
Json ride(const char* id, const char* startedAt, int seconds, double meters, std::optional<int> tss,
          const char* workoutName, const QByteArray& fit)
{
    Json r = Json::object();
    r["id"] = id;
    r["startedAt"] = startedAt;
    r["durationSeconds"] = seconds;
    r["workoutName"] = workoutName;
    r["distanceMeters"] = meters;
    r["totalAscentM"] = 0.0;
    r["kilojoules"] = 500;
    if (tss)
        r["tss"] = *tss;
    r["fitBase64"] = fit.toBase64().toStdString();
    return r;
}

TEST_F(StandinServiceTest, RideUploadsKeepTheirFitBytesAndFeedTheStats)
{
    const QString token = addAccount("ana@example.com");
    // The length is given because the data contains zero bytes: without it QByteArray would stop
    // at the first zero and keep 4 of the 15 bytes. The zeros and the 0xff at the end would show
    // any treatment as text on the way.
    const QByteArray fit("\x0e\x20\x53\x08\x00\x00\x00\x00.FIT\x00\x00\xff", 15);
    ok(client->uploadSession(token, ride("r1", "2024-03-01T09:00:00.000Z", 3600, 30000, 80, "Test de rampa", fit)));
    ok(client->uploadSession(token,
                             ride("r2", "2024-03-02T23:30:00.000Z", 1800, 15000, std::nullopt, "Recorrido", fit)));
    // Same id as the ride before, now with 16 km instead of 15 and with a TSS, so the second
    // upload has to replace the first.
    ok(client->uploadSession(token, ride("r2", "2024-03-02T23:30:00.000Z", 1800, 16000, 20, "Recorrido", fit)));
    ok(client->uploadSession(token, ride("r3", "2024-03-05T07:00:00.000Z", 7200, 60000, 150, "Fondo", fit)));

    const auto rides = standin.ridesOf("ana@example.com");
    ASSERT_EQ(rides.size(), 3u) << "the same id twice is one ride";
    EXPECT_EQ(rides[0].fit, fit);
    EXPECT_EQ(rides[1].uploads, 2);
    EXPECT_EQ(rides[1].ride["distanceMeters"], 16000.0);

    const ParsedJson stats = ok(client->medals(token))["stats"];
    // Worked out from the rides as they stand after the replacement: 30 + 16 + 60 km is 106, 1 +
    // 0.5 + 2 hours is 3.5, and a TSS of 80 + 20 + 150 is 250. The streak is 2 because 1 and 2
    // March follow each other and 5 March stands apart; the ride at 23:30 still counts for the
    // 2nd.
    EXPECT_EQ(
        stats,
        answerJson(
            R"({"sessions":3,"distanceKm":106.0,"hours":3.5,"totalTss":250,"longestKm":60.0,"longestHours":2.0,"bestTss":150,"ftpTests":1,"streakDays":2})"));

    Json broken = ride("r4", "2024-03-06T07:00:00.000Z", 60, 100, std::nullopt, "x", fit);
    broken["fitBase64"] = "no es base64!";
    EXPECT_EQ(refusal(client->uploadSession(token, broken)), QStringLiteral("fitBase64 inválido"));
    // The ride is built again so that its fitBase64 is good and the date is the only thing wrong.
    broken = ride("r4", "ayer", 60, 100, std::nullopt, "x", fit);
    EXPECT_EQ(refusal(client->uploadSession(token, broken)), QStringLiteral("startedAt inválido"));
}

TEST_F(StandinServiceTest, MedalTiersKeepTheEarliestDateAndStatsCanBeSet)
{
    const QString token = addAccount("ana@example.com");
    using std::chrono::sys_days;
    using std::chrono::year;
    const WallTime jan2 = sys_days{year{2024} / 1 / 2}, jan1 = sys_days{year{2024} / 1 / 1};
    ok(client->saveMedals(token, {{"streak", 1, jan2}, {"distance", 1, jan2}}));
    // The second save moves one date each way. The streak's is a day earlier and replaces the
    // first; the distance's is an hour later and is ignored, so the order in which devices report
    // doesn't matter.
    ok(client->saveMedals(token, {{"streak", 1, jan1}, {"distance", 1, jan2 + std::chrono::hours{1}}}));
    const ParsedJson medals = ok(client->medals(token));
    EXPECT_EQ(
        medals["unlocks"],
        answerJson(
            R"([{"medalId":"streak","tier":1,"unlockedAt":"2024-01-01T00:00:00.000Z"},{"medalId":"distance","tier":1,"unlockedAt":"2024-01-02T00:00:00.000Z"}])"));
    // The account has no rides, so these stats can only be the ones set, and 7.9 shows that they
    // are handed out without rounding or filling in other keys.
    standin.setStats("ana@example.com", Json::parse(R"({"sessions":7.9})"));
    EXPECT_EQ(ok(client->medals(token))["stats"], answerJson(R"({"sessions":7.9})"));
}

TEST_F(StandinServiceTest, PlannedWorkoutsCatalogueGpxAndVersion)
{
    const QString token = addAccount("ana@example.com");
    EXPECT_EQ(ok(client->workouts(token)), answerJson(R"({"workouts":[]})"));
    standin.setPlannedWorkouts("ana@example.com",
                               Json::parse(R"([{"id":"w1","blocks":[{"durationSec":300,"startFtp":0.5}]}])"));
    EXPECT_EQ(ok(client->workouts(token))["workouts"][0]["id"], "w1");

    // The setting has to be on before the account is made: it is the new account, Bea's, that
    // starts with two plans.
    standin.settings().seedPlannedWorkouts = true;
    const QString seeded = addAccount("bea@example.com");
    const Json plans = ok(client->workouts(seeded))["workouts"];
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0]["scheduledFor"], "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(plans[1]["source"], "intervals_icu");

    // The catalogue is empty until seedCatalogue() is called, so a test that needs routes has to
    // ask for them.
    EXPECT_EQ(ok(client->catalogRoutes(token)), answerJson(R"({"routes":[]})"));
    standin.seedCatalogue();
    const Json routes = ok(client->catalogRoutes(token))["routes"];
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0]["id"], "vuelta-al-lago");
    // The track is fetched by the id from the list and comes back as plain GPX text, not JSON.
    const QString gpx = ok(client->catalogRouteGpx(token, "vuelta-al-lago"));
    EXPECT_TRUE(gpx.startsWith(QStringLiteral("<?xml")));
    EXPECT_TRUE(gpx.contains(QStringLiteral("<trkpt lat=")));
    EXPECT_EQ(refusal(client->catalogRouteGpx(token, "no-existe")), QStringLiteral("Ruta no encontrada"));

    // One setting fills in the version for both platforms; the download address is the same for
    // each.
    standin.settings().latestVersion = "1.4.1";
    EXPECT_EQ(ok(client->latestVersion()),
              answerJson(R"({"mac":{"version":"1.4.1","url":"https://kestrovel.app/descargar"},)"
                         R"("linux":{"version":"1.4.1","url":"https://kestrovel.app/descargar"}})"));
}

TEST_F(StandinServiceTest, FriendsRequestAcceptShowPresenceAndRemove)
{
    const QString ana = addAccount("ana@example.com");
    const QString bea = addAccount("bea@example.com");
    EXPECT_EQ(refusal(client->requestFriend(ana, "nadie@example.com")),
              QStringLiteral("No encontramos a nadie con ese email"));
    EXPECT_EQ(refusal(client->requestFriend(ana, "ana@example.com")), QStringLiteral("No podés agregarte a vos mismo"));
    // The upper-case address finds Bea's account, as it does when registering.
    const std::string id = ok(client->requestFriend(ana, "BEA@example.com"))["friendshipId"];
    // A pending request blocks one in the other direction too, so two people can't end up with two
    // friendships.
    EXPECT_EQ(refusal(client->requestFriend(bea, "ana@example.com")),
              QStringLiteral("Ya son amigos o hay una solicitud pendiente"));

    EXPECT_EQ(ok(client->friends(ana))["outgoing"][0]["email"], "bea@example.com");
    const Json beasView = ok(client->friends(bea));
    EXPECT_EQ(beasView["incoming"][0]["friendshipId"], id);
    EXPECT_EQ(beasView["friends"].size(), 0u);
    // Ana sent the request, so she can't accept it herself. The refusal must also leave it
    // pending, since Bea accepts the same id right after.
    EXPECT_EQ(refusal(client->respondFriend(ana, QString::fromStdString(id), FriendResponse::Accept)),
              QStringLiteral("Solicitud no encontrada"))
        << "only the one asked answers";
    ok(client->respondFriend(bea, QString::fromStdString(id), FriendResponse::Accept));

    ParsedJson friendOfAna = ok(client->friends(ana))["friends"][0];
    EXPECT_EQ(friendOfAna, answerJson(R"({"friendshipId":")" + id + R"(","name":"Bea","online":false})"));

    // The catalogue is seeded so that the world reported below can be given a name:
    // gpx-vuelta-al-lago is the route vuelta-al-lago with a prefix, and the friend's entry shows
    // its title.
    standin.seedCatalogue();
    ok(client->heartbeat(bea));
    // The heartbeat alone makes Bea online; a world and a distance appear only after she reports a
    // position.
    friendOfAna = ok(client->friends(ana))["friends"][0];
    EXPECT_EQ(friendOfAna["online"], true);
    EXPECT_FALSE(friendOfAna.contains("world")) << "online, riding nowhere";

    EXPECT_EQ(
        raw("POST", "/api/presence/report", bea,
            R"({"worldId":"gpx-vuelta-al-lago","name":"Bea","distanceMeters":12345.0,"lap":0,"speedKmh":31.5,"rangeMeters":1000.0})")
            .status,
        200);
    friendOfAna = ok(client->friends(ana))["friends"][0];
    EXPECT_EQ(friendOfAna["world"], answerJson(R"({"name":"Vuelta al lago"})"));
    EXPECT_EQ(friendOfAna["distanceMeters"], 12345.0);

    // Bea has sent neither a heartbeat nor a report for 31 s, which is enough to be shown as
    // offline.
    clock.advance(31s);
    EXPECT_EQ(ok(client->friends(ana))["friends"][0]["online"], false);

    ok(client->removeFriend(ana, QString::fromStdString(id)));
    // Ana removed the friendship, but Bea's lists are read, to show that it is gone from both
    // sides.
    EXPECT_EQ(ok(client->friends(bea)), answerJson(R"({"friends":[],"incoming":[],"outgoing":[]})"));
}

TEST_F(StandinServiceTest, CompanionStateAndCommandsTravelThroughTheService)
{
    const QString token = addAccount("ana@example.com");
    // A second client with the same token plays the phone; state and commands meet by account, not
    // by connection.
    BackendClient companion(standin.baseUrl(), scheduler);
    EXPECT_EQ(ok(companion.rideState(token)), answerJson(R"({"state":null})"));

    const Json state = Json::parse(R"({"mode":"home","running":false,"paused":false,"title":"En el menú"})");
    ok(client->publishRideState(token, state));
    EXPECT_EQ(ok(companion.rideState(token))["state"], state);

    // The three commands differ in their optional fields. A value or target that isn't set must be
    // missing from the command the app takes, and the order of sending must be kept.
    ok(companion.sendRideCommand(token, {"pause"}));
    ok(companion.sendRideCommand(token, {.type = "setIntensity", .value = 1.05}));
    ok(companion.sendRideCommand(token, {.type = "startWorkout", .target = "plan:w1"}));
    // The companion counts as connected because it has just read the ride state; that polling is
    // the only sign of life it gives here.
    const ParsedJson taken = ok(client->takeRideCommands(token));
    EXPECT_EQ(
        taken,
        answerJson(
            R"({"companionConnected":true,"commands":[{"type":"pause"},{"type":"setIntensity","value":1.05},{"type":"startWorkout","target":"plan:w1"}]})"));
    EXPECT_EQ(ok(client->takeRideCommands(token))["commands"].size(), 0u) << "each command is taken once";

    // Both directions lapse within 6 s. Taking commands doesn't count as publishing, so the state
    // is gone even though the app has just asked for commands.
    clock.advance(6s);
    EXPECT_EQ(ok(client->takeRideCommands(token))["companionConnected"], false) << "the companion stopped polling";
    EXPECT_EQ(ok(companion.rideState(token))["state"], nullptr) << "nobody publishes any more";
}

TEST_F(StandinServiceTest, RequestsAreRecordedAndMalformedOnesRefused)
{
    const QString token = addAccount("ana@example.com");
    ok(client->saveMedals(token, {}));
    // Only the medals request is in the list: the account made by addAccount leaves no entry, so
    // tests can count from zero.
    ASSERT_EQ(standin.requests().size(), 1u);
    const auto& request = standin.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/medals");
    EXPECT_EQ(request.body, R"({"unlocks":[]})");
    EXPECT_EQ(request.header("authorization"), "Bearer " + token.toUtf8());

    // An array is valid JSON but not an object, so this reaches the check of the shape and not the
    // parser's error.
    EXPECT_EQ(refusal(client->publishRideState(token, Json::array())),
              QStringLiteral("Datos inválidos: expected a JSON object, got array"));
    EXPECT_EQ(refusal(client->requestFriend(token, "")), QStringLiteral("Falta el email"));
    EXPECT_EQ(refusal(client->uploadSession(token, Json::object())),
              QStringLiteral("Datos inválidos: \"id\" is not a text"));

    struct Case {
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        QByteArray answer;
    };
    // The cases separate the stages of refusal: an unknown path is 404, a known path with the
    // wrong method 405, text that can't be parsed and a field of the wrong type both 400 with
    // different texts. A valid token is sent each time, so a 401 can't hide the answer under test.
    // Bodies are compared byte for byte.
    const Case cases[] = {
        {"GET", "/api/nada", {}, 404, R"({"error":"No encontrado"})"},
        {"DELETE", "/api/profile", {}, 405, R"({"error":"Método no permitido"})"},
        {"POST", "/api/medals", "{no json", 400, R"({"error":"JSON inválido"})"},
        {"POST", "/api/medals", R"({"unlocks":[{"medalId":"streak","tier":"uno","unlockedAt":"x"}]})", 400,
         R"({"error":"Datos inválidos: \"tier\" is not a number"})"},
        {"POST", "/api/ride/command", R"({"value":1})", 400, R"({"error":"Datos inválidos: \"type\" is not a text"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const RawAnswer answer = raw(c.method, c.path, token, c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.answer);
    }
}

TEST_F(StandinServiceTest, FaultsApplyAsManyTimesAsScripted)
{
    // With times at 2 the third request gets the real answer. The fault has no body, so the client
    // makes its own text from the status.
    standin.addFault("GET", "/api/version", standin::Fault{.status = 503, .times = 2});
    EXPECT_EQ(refusal(client->latestVersion()), QStringLiteral("Error 503"));
    EXPECT_EQ(refusal(client->latestVersion()), QStringLiteral("Error 503"));
    EXPECT_TRUE(ok(client->latestVersion()).contains("mac"));

    // Three failures in a row stand for "every": the fault doesn't wear out, and only
    // clearFaults() ends it.
    standin.addFault("GET", "/api/version", standin::Fault{.status = 500, .times = standin::Fault::kEvery});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(refusal(client->latestVersion()), QStringLiteral("Error 500"));
    standin.clearFaults();
    EXPECT_TRUE(ok(client->latestVersion()).contains("mac"));

    // A fault with a status changes nothing on the service.
    standin.addFault("POST", "/api/auth/register", standin::Fault{.status = 500});
    EXPECT_EQ(refusal(client->registerAccount(
                  {.email = "ana@example.com", .password = "Secreto123", .name = "Ana", .username = "ana"})),
              QStringLiteral("Error 500"));
    // No user id means that the faulty registration was answered without creating the account.
    EXPECT_FALSE(standin.userIdOf("ana@example.com"));

    EXPECT_EQ(raw("POST", "/dev/verify-email", QString(), R"({"email":"nadie@example.com"})").status, 404);
}

TEST_F(StandinServiceTest, PresenceReportsAnswerTheRidersNearbyOnTheSameWorld)
{
    const QString ana = addAccount("ana@example.com");
    const QString bea = addAccount("bea@example.com");
    const QString cai = addAccount("cai@example.com");
    const QString dan = addAccount("dan@example.com");
    // Sends one position report and gives back the riders in the answer. QString::arg fills the
    // lowest-numbered marker left, so the arguments follow the numbers. Whatever is passed as
    // extra goes in front of rangeMeters and must therefore end with a comma.
    const auto report = [&](const QString& token, const char* name, const char* world, double distance,
                            const char* extra = "") {
        const QByteArray body = QStringLiteral(R"({"worldId":"%1","name":"%2","distanceMeters":%3,"lap":0,)"
                                               R"("speedKmh":30.0,%4"rangeMeters":1000.0})")
                                    .arg(QLatin1String(world), QLatin1String(name))
                                    .arg(distance)
                                    .arg(QLatin1String(extra))
                                    .toUtf8();
        const RawAnswer answer = raw("POST", "/api/presence/report", token, body);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return Json::parse(answer.body.toStdString());
    };
    // Ana is first on this world, and a rider isn't listed in her own answer.
    EXPECT_EQ(report(ana, "Ana", "circuito-3d", 5000), answerJson(R"({"riders":[]})"));
    report(bea, "Bea", "circuito-3d", 5400, R"("power":201.5,"heartRate":150,)");
    report(cai, "Cai", "circuito-50", 5100);
    // At 7000 m Dan is 1990 m from Ana's next position, beyond the 1000 m range she asks for.
    report(dan, "Dan", "circuito-3d", 7000);
    clock.advance(2s);
    const Json riders = report(ana, "Ana", "circuito-3d", 5010)["riders"];
    ASSERT_EQ(riders.size(), 1u) << "Cai rides another world, Dan is out of range";
    EXPECT_EQ(riders[0]["name"], "Bea");
    // 5400 - 5010 = 390 m: the distance is taken from Bea's last report as it stands. At 30 km/h
    // she would have covered another 17 m or so in the 2 s since, and that isn't added.
    EXPECT_EQ(riders[0]["gapMeters"], 390.0);
    EXPECT_EQ(riders[0]["power"], 201.5);
    EXPECT_EQ(riders[0]["heartRate"], 150.0);
    EXPECT_EQ(riders[0]["speedKmh"], 30.0);

    // Bea's report is now 13 s old and no longer counts, while at 2 s it did.
    clock.advance(11s);
    EXPECT_EQ(report(ana, "Ana", "circuito-3d", 5100)["riders"].size(), 0u) << "Bea stopped reporting";
    EXPECT_EQ(raw("POST", "/api/presence/report", ana, R"({"worldId":"circuito-3d"})").status, 400);
}

} // namespace
