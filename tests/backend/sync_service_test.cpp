#include "backend/ride_upload.h"
#include "backend/sync_service.h"
#include "core/json_read.h"
#include "exchange_fixture.h"
#include "export/fit/fit_activity_encoder.h"
#include "log_capture.h"
#include "test_rides.h"

#include <QFile>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kSessions = "/api/sessions";
const QString kEmail = QStringLiteral("ana@example.com");

class SyncServiceTest : public test::ExchangeFixture {
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        service = std::make_unique<SyncService>(*sessions, *accounts, network, scheduler);
        // The service is also the context object, so the connection goes away with it; tests that
        // destroy the service can still read the count afterwards.
        QObject::connect(service.get(), &SyncService::runFinished, service.get(), [this] { ++runs; });
        profileId = createProfile();
    }

    // Three saved rides, an hour apart, oldest first.
    QStringList saveRides(int count = 3, test::RideShape shape = {})
    {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            const RecordedSession ride = test::rideOf(clock.now() - std::chrono::hours{count - i}, shape);
            save(ride, profileId);
            ids << ride.id;
        }
        return ids;
    }

    // Every upload of the ride with this id gets `fault` instead of the service's answer.
    void refuseUploadsOf(const QString& id, standin::Fault fault)
    {
        // Looks at the request just recorded and scripts the fault for it. This relies on
        // requestReceived being emitted after the request is listed and before its answer is
        // chosen. The id and fault are captured by value because the connection outlives this
        // call; a test that wants the ride to go through later must disconnect it.
        QObject::connect(&standin, &standin::StandinService::requestReceived, &standin, [this, id, fault] {
            const standin::HttpRequest& last = standin.requests().back();
            if (last.method == "POST" && last.path == kSessions
                && optionalText(parseJsonObject(last.body), "id") == id) {
                standin.addFault("POST", kSessions, fault);
            }
        });
    }

    // Lists attempts in order of arrival, whatever their answer: a ride that was refused or sent
    // twice appears each time.
    QStringList uploadedIds() const
    {
        QStringList ids;
        for (const auto& request : standin.requestsTo("POST", kSessions))
            ids << requireText(parseJsonObject(request.body), "id");
        return ids;
    }

    // Waits for exactly n finished runs and for the service to be idle. One run too many makes the
    // wait fail, so this also catches triggers that fire twice.
    bool waitForRuns(int n)
    {
        return test::waitUntil([&] { return runs == n && !service->isRunning(); });
    }

    std::unique_ptr<SyncService> service;
    QString profileId;
    int runs = 0;
};

TEST_F(SyncServiceTest, UploadsPendingRidesOldestFirstAndMarksThemSynced)
{
    const QString token = signIn();
    const QStringList ids = saveRides();
    run(service->sync());
    EXPECT_EQ(uploadedIds(), ids);
    EXPECT_TRUE(pendingRides().isEmpty());
    EXPECT_EQ(standin.requestsTo("POST", kSessions).front().header("authorization"), "Bearer " + token.toUtf8());
    run(service->sync());
    EXPECT_EQ(standin.countOf("POST", kSessions), 3) << "synced rides are not sent again";
}

// One ride the service refuses stays pending without holding back the rides after it; a failing service or a
// refused token ends the run and leaves the rest for the next one.
TEST_F(SyncServiceTest, ThreePendingRidesWithTheSecondRefused)
{
    const struct Case {
        const char* what;
        standin::Fault fault;
        bool runGoesOn;
    } cases[] = {
        {"400 with a text", {.status = 400, .body = QByteArray(R"({"error":"Sesión inválida"})")}, true},
        {"404 without a body", {.status = 404}, true},
        {"2xx that cannot be read", {.status = 200, .body = QByteArray("<html>ok</html>")}, true},
        {"500", {.status = 500}, false},
        {"503 with an HTML page", {.status = 503, .body = QByteArray("<html>mantenimiento</html>")}, false},
        {"401", {.status = 401, .body = QByteArray(R"({"error":"No autorizado"})")}, false},
        {"no answer", {.drop = true}, false},
    };
    signIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin.clearRequests();
        const QStringList ids = saveRides();
        refuseUploadsOf(ids[1], c.fault);
        run(service->sync());

        // The second ride stays pending either way. If the run goes on, the third is sent and
        // marked; if it ends, the third waits too and must not have been tried.
        EXPECT_EQ(pendingRides(), (c.runGoesOn ? QStringList{ids[1]} : QStringList{ids[1], ids[2]}));
        EXPECT_EQ(uploadedIds().mid(0, 2), (QStringList{ids[0], ids[1]}));
        EXPECT_EQ(uploadedIds().contains(ids[2]), c.runGoesOn);

        // The next run starts again with the second ride.
        QObject::disconnect(&standin, &standin::StandinService::requestReceived, nullptr, nullptr);
        standin.clearRequests();
        run(service->sync());
        EXPECT_EQ(uploadedIds().front(), ids[1]);
        EXPECT_TRUE(pendingRides().isEmpty());
    }
}

TEST_F(SyncServiceTest, APendingRideWithoutSamplesIsMarkedSyncedUnsent)
{
    signIn();
    // Five hours old, so it is first in the queue before the ride saved an hour back, and would
    // hold that one up if the run stopped at it.
    RecordedSession empty = test::rideOf(clock.now() - 5h);
    empty.samples.clear();
    save(empty, profileId);
    const QStringList later = saveRides(1);
    run(service->sync());
    EXPECT_EQ(uploadedIds(), later);
    EXPECT_TRUE(pendingRides().isEmpty());
}

// The ride read back from the store is what travels: its summary and exactly the encoder's bytes of it.
TEST_F(SyncServiceTest, TheUploadCarriesTheStoredRideAndItsFitFile)
{
    signIn();
    const test::RideShape bare{
        .seconds = 20, .power = {}, .heartRate = {}, .cadence = {}, .ftpWatts = {}, .workoutName = nullptr};
    const QStringList ids = saveRides(1, bare);
    run(service->sync());
    const std::optional<RecordedSession> stored = run(sessions->findById(ids[0])).value();
    ASSERT_TRUE(stored);
    const QByteArray fit = FitActivityEncoder{}.encode(*stored);

    const auto requests = standin.requestsTo("POST", kSessions);
    ASSERT_EQ(requests.size(), 1u);
    // Compared as bytes, not as parsed JSON, so the order of the keys and the number format count
    // too.
    EXPECT_EQ(requests[0].body, QByteArray::fromStdString(rideUploadBody(*stored, fit).dump()));
    const ParsedJson body = parseJsonObject(requests[0].body);
    for (const char* absent : {"workoutName", "ftpWatts", "avgPower", "maxPower", "normalizedPower", "avgCadence",
                               "avgHeartRate", "maxHeartRate", "tss"}) {
        EXPECT_FALSE(body.contains(absent)) << absent << " must be left out, not sent as null";
    }
    const auto onService = standin.ridesOf(kEmail);
    ASSERT_EQ(onService.size(), 1u);
    EXPECT_EQ(onService[0].fit, fit);
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["fitBase64"].get<std::string>())), fit);
}

TEST_F(SyncServiceTest, SignedOutNothingRunsAndRidesWaitForTheSignIn)
{
    const QStringList ids = saveRides(2);
    run(service->sync());
    // A sync() while signed out returns without emitting runFinished, and the rides stay as they
    // were.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(pendingRides(), ids);
    signIn();
    run(service->sync());
    EXPECT_EQ(uploadedIds(), ids);
}

TEST_F(SyncServiceTest, StartRunsNowThenEveryTwoMinutes)
{
    signIn();
    service->start();
    ASSERT_TRUE(waitForRuns(1));
    service->start();
    ASSERT_TRUE(waitForRuns(2)) << "starting again only starts another run";
    EXPECT_EQ(network.listeners(), 1);

    saveRides(1);
    // 119 s and then 1 s more bracket the 120 s interval from both sides.
    scheduler.advance(119s);
    EXPECT_EQ(runs, 2);
    scheduler.advance(1s);
    ASSERT_TRUE(waitForRuns(3));
    EXPECT_TRUE(pendingRides().isEmpty());
    scheduler.advance(120s);
    ASSERT_TRUE(waitForRuns(4)) << "one timer, however often start was called";
    scheduler.advance(119s);
    EXPECT_EQ(runs, 4);
}

TEST_F(SyncServiceTest, AConnectionComingUpStartsARun)
{
    signIn();
    service->start();
    ASSERT_TRUE(waitForRuns(1));
    network.report({ConnectionKind::None});
    EXPECT_FALSE(service->isRunning()) << "\"none\" alone starts nothing";
    network.report({ConnectionKind::None, ConnectionKind::Ethernet});
    // The database worker may answer before the run awaits it, and a run with nothing to send then ends at once.
    EXPECT_TRUE(service->isRunning() || runs == 2) << "the run starts at once";
    ASSERT_TRUE(waitForRuns(2));
    // Going from one working connection to another is a trigger as well, not only coming back from
    // none.
    network.report({ConnectionKind::Wifi});
    ASSERT_TRUE(waitForRuns(3));
    EXPECT_EQ(runs, 3);
}

TEST_F(SyncServiceTest, TwoTriggersAtOnceGiveOneRun)
{
    signIn();
    const QStringList ids = saveRides(2);
    service->start();
    // start() has already begun its run by the time it returns, so this call finds the service
    // busy. The network report after it meets the same run.
    auto second = test::track(service->sync());
    network.report({ConnectionKind::Wifi});
    EXPECT_TRUE(second.done()) << "a trigger during a run is dropped at once";
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(uploadedIds(), ids);
}

TEST_F(SyncServiceTest, StopInTheMiddleOfARunLetsTheRunEndAndStopsTheTriggers)
{
    signIn();
    const QStringList ids = saveRides(2);
    // The delay holds the first upload on the way, which gives the test a fixed point at which to
    // call stop().
    standin.addFault("POST", kSessions, standin::Fault{.delay = 5s});
    service->start();
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", kSessions) == 1; }));
    service->stop();
    EXPECT_EQ(network.listeners(), 0);
    // Lets the delayed answer arrive; the second ride then follows in the same run, although the
    // service has been stopped.
    scheduler.advance(5s);
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_TRUE(pendingRides().isEmpty()) << "the run in progress went on to its end";

    saveRides(1);
    // Ten minutes would be five intervals, so a timer left behind would show up as a run.
    scheduler.advance(10min);
    network.report({ConnectionKind::Wifi});
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(runs, 1);

    service->start();
    EXPECT_TRUE(service->isRunning()) << "start() after stop() runs and installs the triggers again";
    EXPECT_EQ(network.listeners(), 1);
    ASSERT_TRUE(waitForRuns(2));
    EXPECT_TRUE(pendingRides().isEmpty());
}

TEST_F(SyncServiceTest, DestroyingTheServiceDropsItsTriggers)
{
    signIn();
    service->start();
    ASSERT_TRUE(waitForRuns(1));
    ASSERT_EQ(network.listeners(), 1);
    // Counted before the reset, because the controller's heartbeat is waiting on the same
    // scheduler and must not be taken for the service's timer.
    const int timers = scheduler.pendingCount();
    service.reset();
    EXPECT_EQ(network.listeners(), 0);
    EXPECT_EQ(scheduler.pendingCount(), timers - 1) << "the 120 s timer is gone; the heartbeat stays";
    saveRides(1);
    scheduler.advance(10min);
    network.report({ConnectionKind::Wifi});
    EXPECT_EQ(standin.countOf("POST", kSessions), 0);
    EXPECT_EQ(runs, 1);
}

TEST_F(SyncServiceTest, DestroyingTheServiceInTheMiddleOfARunIsSafe)
{
    signIn();
    saveRides(2);
    standin.addFault("POST", kSessions, standin::Fault{.delay = 5s});
    auto running = test::track(service->sync());
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", kSessions) == 1; }));
    // The run is suspended on its first upload when its service is destroyed. It has to notice
    // this once the answer comes, end without an error and touch nothing of the service.
    service.reset();
    scheduler.advance(5s);
    ASSERT_TRUE(test::waitDone(running));
    EXPECT_FALSE(running.failed());
    EXPECT_EQ(standin.countOf("POST", kSessions), 1) << "nothing more is sent for a service that is gone";
    // The first ride was on its way, yet it stays pending too: nothing is marked as synced after
    // the service has gone.
    EXPECT_EQ(pendingRides().size(), 2);
}

// A hung proxy holds the first upload: the run ends at the upload's inactivity limit with every ride pending, and
// the next trigger, once the service answers, sends each ride exactly once.
TEST_F(SyncServiceTest, AnUnansweredUploadEndsTheRunAtItsLimitAndTheNextTriggerUploadsEveryRide)
{
    signIn();
    const QStringList ids = saveRides();
    standin.addFault("POST", kSessions, standin::Fault{.hold = true});
    service->start();
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", kSessions) == 1; }));
    // One millisecond short of the limit the run must still be waiting; the next millisecond ends
    // it.
    scheduler.advance(BackendClient::kTransferInactivity - 1ms);
    EXPECT_TRUE(service->isRunning());
    scheduler.advance(1ms);
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(pendingRides(), ids);
    EXPECT_TRUE(standin.ridesOf(kEmail).empty());

    // The 120 s timer is the next trigger.
    scheduler.advance(SyncService::kInterval - BackendClient::kTransferInactivity);
    ASSERT_TRUE(waitForRuns(2));
    EXPECT_TRUE(pendingRides().isEmpty());
    // The first id appears twice: once for the held request and once for the retry. The held one
    // was never stored, so the service counts one upload for each ride.
    EXPECT_EQ(uploadedIds(), (QStringList{ids[0], ids[0], ids[1], ids[2]}));
    const auto onService = standin.ridesOf(kEmail);
    ASSERT_EQ(onService.size(), 3u);
    for (const auto& ride : onService)
        EXPECT_EQ(ride.uploads, 1);
}

// A day of triggers against a hung service, in small: every run ends, and once the service answers every ride
// saved meanwhile goes up once.
TEST_F(SyncServiceTest, ManyTriggersAgainstAHungServiceThenEveryRideOnceItAnswers)
{
    signIn();
    standin.addFault("POST", kSessions, standin::Fault{.hold = true, .times = standin::Fault::kEvery});
    service->start();
    // Every step the client's requests are either answered or the one upload is held.
    const auto quiet = [&] {
        // A running service must have exactly one request open, the held upload, and an idle one
        // none. Waiting for this before time moves keeps a step from overtaking a request that is
        // still being handled.
        return test::waitUntil([&] { return accounts->client().requestsInFlight() == (service->isRunning() ? 1 : 0); });
    };
    QStringList ids;
    // 40 steps of 30 s are 20 minutes, or ten intervals. Every fifth step saves a ride and calls
    // sync(), which gives 8 rides, and two steps after each of these the network reports. Triggers
    // that meet a running upload are dropped.
    for (int step = 0; step < 40; ++step) {
        if (step % 5 == 0) {
            ids += saveRides(1);
            service->sync();
        } else if (step % 5 == 2) {
            network.report({ConnectionKind::Wifi});
        }
        ASSERT_TRUE(quiet()) << "step " << step;
        scheduler.advance(30s);
    }
    EXPECT_GE(runs, 10) << "runs kept ending while the service hung";
    EXPECT_TRUE(standin.ridesOf(kEmail).empty());
    EXPECT_EQ(pendingRides(), ids);

    standin.clearFaults();
    // Now every request is answered: time moves only once none is on its way, so no upload that the service is
    // storing times out on fake time and goes again.
    for (int step = 0; step < 8 && !pendingRides().isEmpty(); ++step) {
        ASSERT_TRUE(test::waitUntil([&] { return accounts->client().requestsInFlight() == 0; }));
        scheduler.advance(30s);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !service->isRunning(); }));
    EXPECT_TRUE(pendingRides().isEmpty());
    const auto onService = standin.ridesOf(kEmail);
    ASSERT_EQ(onService.size(), std::size_t(ids.size()));
    for (const auto& ride : onService)
        EXPECT_EQ(ride.uploads, 1);
}

// The service stores the ride and the answer is lost with the connection: the ride is sent again later, and the
// service, which files rides by id, still holds one.
TEST_F(SyncServiceTest, AnUploadStoredWhoseAnswerIsLostLeavesOneRideAtTheService)
{
    signIn();
    const QStringList ids = saveRides(1);
    standin.addFault("POST", kSessions, standin::Fault{.loseAnswer = true});
    run(service->sync());
    ASSERT_EQ(standin.ridesOf(kEmail).size(), 1u) << "stored before the answer was lost";

    run(service->sync());
    EXPECT_TRUE(pendingRides().isEmpty());
    const auto onService = standin.ridesOf(kEmail);
    ASSERT_EQ(onService.size(), 1u);
    EXPECT_EQ(onService[0].ride["id"], ids[0].toStdString());
    // Compared with the number of requests, not with a fixed 2, so the test also holds if the ride
    // is sent more often before an answer gets through.
    EXPECT_EQ(onService[0].uploads, standin.countOf("POST", kSessions));
    EXPECT_GE(onService[0].uploads, 2);
}

TEST_F(SyncServiceTest, AFailingStoreEndsTheRunQuietly)
{
    signIn();
    // A database whose directory cannot be made: every job fails.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path leads through a plain file, so its directory can't be created. The second service
    // below uses this store and leaves the fixture's own alone.
    AppDatabase broken(dir.filePath(QStringLiteral("blocker/kestrovel.sqlite")));
    SessionRepository brokenSessions(broken, clock);
    SyncService failing(brokenSessions, *accounts, network, scheduler);
    LogCapture log;
    run(failing.sync());
    // The flag has to be cleared on the failing path too; if it stayed set, every later trigger
    // would be dropped as if a run were going on.
    EXPECT_FALSE(failing.isRunning());
    EXPECT_EQ(log.lines().filter(QStringLiteral("Upload: the run stopped")).size(), 1);
    EXPECT_EQ(standin.countOf("POST", kSessions), 0);
}

} // namespace
