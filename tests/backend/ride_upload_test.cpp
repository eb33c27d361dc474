#include "backend/ride_upload.h"
#include "core/json_read.h"
#include "export/fit/fit_activity_encoder.h"
#include "log_capture.h"
#include "signed_in_fixture.h"
#include "test_rides.h"

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kSessions = "/api/sessions";
const WallTime kStart = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 3 / 1}} + 7h;

// Follows the object's own order, so comparing the result with a list checks the order of the keys
// as well as their presence.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

TEST(RideUploadBodyTest, EveryKeyInOrderForAFullRide)
{
    RecordedSession ride = test::rideOf(kStart, {.seconds = 90, .climbs = true});
    // Set before encoding, so that the encoder and the body see the same ride; 90.9 s has to come
    // out as 90, not 91.
    ride.duration = 90s + 900ms;
    const QByteArray fit = FitActivityEncoder{}.encode(ride);
    const Json body = rideUploadBody(ride, fit);
    EXPECT_EQ(keysOf(body),
              (std::vector<std::string>{"id", "startedAt", "durationSeconds", "workoutName", "ftpWatts", "avgPower",
                                        "maxPower", "normalizedPower", "avgCadence", "avgHeartRate", "maxHeartRate",
                                        "distanceMeters", "totalAscentM", "kilojoules", "tss", "fitBase64"}));
    EXPECT_EQ(body["id"], ride.id.toStdString());
    EXPECT_EQ(body["startedAt"], "2024-03-01T07:00:00.000Z");
    EXPECT_EQ(body["durationSeconds"], 90) << "fractions of a second are cut off";
    EXPECT_EQ(body["workoutName"], "Sweet spot");
    EXPECT_EQ(body["ftpWatts"], 250);
    EXPECT_EQ(body["avgPower"], 200);
    EXPECT_EQ(body["normalizedPower"], 200);
    EXPECT_EQ(body["avgHeartRate"], 140);
    EXPECT_EQ(body["distanceMeters"], 720.0);
    EXPECT_EQ(body["totalAscentM"], 89.0);
    // 200 W held for 90 s is 18,000 J, which is 18 kJ.
    EXPECT_EQ(body["kilojoules"], 18);
    EXPECT_EQ(body["tss"], *ride.tss());
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["fitBase64"].get<std::string>())), fit);
}

// Missing figures are left out, never sent as null.
TEST(RideUploadBodyTest, AbsentFiguresAreLeftOut)
{
    // A field that a case doesn't name keeps the default of RideShape, which is why the last case
    // still expects power, heart rate, cadence and a name. The first two cases also differ in
    // length: without power, the 30 s ride has no normalizedPower, while the 60 s ride has one.
    const struct Case {
        const char* what;
        test::RideShape shape;
        std::vector<std::string> keys;
    } cases[] = {
        {"short ride without power, heart rate, cadence, FTP or name",
         {.seconds = 30, .power = {}, .heartRate = {}, .cadence = {}, .ftpWatts = {}, .workoutName = nullptr},
         {"id", "startedAt", "durationSeconds", "distanceMeters", "totalAscentM", "kilojoules", "fitBase64"}},
        {"long ride without power but with FTP: NP and TSS count missing power as 0",
         {.seconds = 60, .power = {}, .heartRate = {}, .cadence = {}, .workoutName = nullptr},
         {"id", "startedAt", "durationSeconds", "ftpWatts", "normalizedPower", "distanceMeters", "totalAscentM",
          "kilojoules", "tss", "fitBase64"}},
        {"ride without FTP sends no TSS",
         {.seconds = 60, .ftpWatts = {}},
         {"id", "startedAt", "durationSeconds", "workoutName", "avgPower", "maxPower", "normalizedPower", "avgCadence",
          "avgHeartRate", "maxHeartRate", "distanceMeters", "totalAscentM", "kilojoules", "fitBase64"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RecordedSession ride = test::rideOf(kStart, c.shape);
        const Json body = rideUploadBody(ride, FitActivityEncoder{}.encode(ride));
        EXPECT_EQ(keysOf(body), c.keys);
        for (const auto& [key, value] : body.items())
            EXPECT_FALSE(value.is_null()) << key;
        // The body is const, and operator[] on a const object must not be given a missing key, so
        // contains() is asked first. Steady power of 200 W gives 200; a long ride without power
        // gives 0.
        if (body.contains("normalizedPower")) {
            EXPECT_EQ(body["normalizedPower"], c.shape.power ? 200 : 0);
        }
        if (!c.shape.power && body.contains("tss")) {
            EXPECT_EQ(body["tss"], 0);
        }
    }
}

class SyncSessionTest : public test::SignedInFixture {
protected:
    // Encodes the ride afresh and waits for the upload to end. A failed upload is still a value
    // here, so value() gives the outcome in both good and bad cases.
    RideUploadOutcome upload(const RecordedSession& ride)
    {
        return run(accounts->syncSession(ride, FitActivityEncoder{}.encode(ride))).value();
    }
};

TEST_F(SyncSessionTest, TheServiceGetsTheRideAndExactlyTheEncodersBytes)
{
    const QString token = signIn();
    const RecordedSession ride = test::rideOf(kStart, {.seconds = 75});
    const QByteArray fit = FitActivityEncoder{}.encode(ride);
    EXPECT_EQ(run(accounts->syncSession(ride, fit)).value(), RideUploadOutcome::Accepted);

    const auto requests = standin.requestsTo("POST", kSessions);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(parseJsonObject(requests[0].body), rideUploadBody(ride, fit));
    const auto stored = standin.ridesOf(QStringLiteral("ana@example.com"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].fit, fit);
}

TEST_F(SyncSessionTest, NoRequestSignedOutOrWithoutSamples)
{
    const RecordedSession ride = test::rideOf(kStart);
    // The ride has samples, so being signed out is the only thing that can stop it; after signIn()
    // the missing samples are.
    EXPECT_EQ(upload(ride), RideUploadOutcome::Failed);
    signIn();
    RecordedSession empty = ride;
    empty.samples.clear();
    EXPECT_EQ(upload(empty), RideUploadOutcome::Failed);
    // Failed is also the outcome of a 500, so the count is what shows that neither attempt reached
    // the service.
    EXPECT_EQ(standin.countOf("POST", kSessions), 0);
}

// A refusal of this one ride lets the others go; anything that says the service or the token is failing does not.
TEST_F(SyncSessionTest, RefusalsOfOneRideAreToldFromFailuresOfTheService)
{
    const QString token = signIn();
    // The status alone doesn't split by hundreds: 400, 413 and 422 refuse the ride, but 401, 408
    // and 429 count as failures like the 5xx. A 2xx whose body isn't a JSON object is a refusal,
    // since it doesn't confirm the ride.
    const struct Case {
        const char* what;
        standin::Fault fault;
        RideUploadOutcome outcome;
    } cases[] = {
        {"400 with a text",
         {.status = 400, .body = QByteArray(R"({"error":"Sesión inválida"})")},
         RideUploadOutcome::Refused},
        {"413 without a body", {.status = 413}, RideUploadOutcome::Refused},
        {"422 with an HTML page", {.status = 422, .body = QByteArray("<html>no</html>")}, RideUploadOutcome::Refused},
        {"2xx that is not JSON", {.status = 201, .body = QByteArray("<html>ok</html>")}, RideUploadOutcome::Refused},
        {"2xx that is a list", {.status = 200, .body = QByteArray("[]")}, RideUploadOutcome::Refused},
        {"401", {.status = 401, .body = QByteArray(R"({"error":"No autorizado"})")}, RideUploadOutcome::Failed},
        {"408", {.status = 408}, RideUploadOutcome::Failed},
        {"429", {.status = 429}, RideUploadOutcome::Failed},
        {"500", {.status = 500}, RideUploadOutcome::Failed},
        {"503 with an HTML page",
         {.status = 503, .body = QByteArray("<html>mantenimiento</html>")},
         RideUploadOutcome::Failed},
        {"no answer", {.drop = true, .times = standin::Fault::kEvery}, RideUploadOutcome::Failed},
    };
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each fault is removed after its upload; the last one applies to every request and would
        // otherwise outlive its case.
        standin.addFault("POST", kSessions, c.fault);
        EXPECT_EQ(upload(test::rideOf(kStart)), c.outcome);
        standin.clearFaults();
    }
    EXPECT_TRUE(standin.ridesOf(QStringLiteral("ana@example.com")).empty());
    // Each case must log exactly one upload line, and no captured line may contain the token.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Upload:")).size(), int(std::size(cases)));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

} // namespace
