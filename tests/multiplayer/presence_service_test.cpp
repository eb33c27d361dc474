#include "multiplayer/presence_service.h"

#include "../backend/backend_fixture.h"

#include <QCoreApplication>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kReport = "/api/presence/report";
using standin::Fault;

Fault answerWith(const QByteArray& body, std::optional<int> status = std::nullopt)
{
    return Fault{.status = status, .body = body};
}

// Holds a valid token, the notification counters and the snapshot that most sources read when a
// report is made. Services made in the same test share the counters, so their notifications can't
// be told apart. A test keeps its services as locals, which go before the fixture that their
// callbacks write to.
class PresenceServiceTest : public test::BackendFixture {
protected:
    // Returns a service that is connected but not started, so a test can set up faults or move
    // time before the first report.
    std::unique_ptr<PresenceService> make(std::optional<QString> token, const QString& name = QStringLiteral("Ana"),
                                          const QString& world = QStringLiteral("circuito-50"))
    {
        auto made = std::make_unique<PresenceService>(
            PresenceService::Settings{.baseUrl = standin.baseUrl(), .token = token, .name = name, .worldId = world},
            scheduler);
        PresenceService* service = made.get();
        // The service is also the context object, so the connection ends with it and the raw
        // pointer is not used after its destruction. The size is read inside the notification, so
        // ridersSeen keeps what a listener found even when a later report changes the list before
        // the test looks.
        QObject::connect(service, &Observable::changed, service, [this, service] {
            ++notifications;
            ridersSeen.push_back(service->riders().size());
        });
        return made;
    }

    int reports() const { return standin.countOf("POST", kReport); }

    // Waits until the service has seen `n` reports and the last one has been answered.
    bool answered(const PresenceService& presence, int n)
    {
        // The count must match exactly, so a surplus report makes the wait fail. reports() counts
        // those of all services together: with several running, n is their total, not the number
        // sent by `presence`.
        return test::waitUntil([&] { return reports() == n && !presence.isReporting(); });
    }

    // Lets the loop run without a condition to wait for: what a test then asserts did not happen.
    static void settle()
    {
        // Scheduler time stands still here, so only work already due or on its way can turn up.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    QString token = addAccount(QStringLiteral("ana@example.com"));
    int notifications = 0;
    // How many riders each notification found.
    std::vector<size_t> ridersSeen;
    RiderSnapshot snapshot;
};

TEST_F(PresenceServiceTest, ReportBodyKeepsItsKeyOrderAndLeavesUnknownReadingsOut)
{
    struct Case {
        RiderSnapshot snapshot;
        const char* body;
    };
    // The bodies are compared as text, so key order and number format count: a distance of zero is
    // 0.0, not 0. An unset power, cadence or heartRate is left out, but a reading of 0 is sent, as
    // heartRate is in the last case.
    const Case cases[] = {
        {{}, R"({"worldId":"w","name":"Ana","distanceMeters":0.0,"lap":0,"speedKmh":0.0,"rangeMeters":1000.0})"},
        {{.distanceMeters = 51234.5, .lap = 1, .power = 250, .speedKmh = 36.5, .cadence = 90, .heartRate = 150},
         R"({"worldId":"w","name":"Ana","distanceMeters":51234.5,"lap":1,"power":250,"speedKmh":36.5,)"
         R"("cadence":90,"heartRate":150,"rangeMeters":1000.0})"},
        {{.distanceMeters = 12.0, .heartRate = 0},
         R"({"worldId":"w","name":"Ana","distanceMeters":12.0,"lap":0,"speedKmh":0.0,"heartRate":0,)"
         R"("rangeMeters":1000.0})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresenceService::reportBody(QStringLiteral("w"), QStringLiteral("Ana"), c.snapshot).dump(), c.body);
}

TEST_F(PresenceServiceTest, ReportsAtOnceAndEveryTwoSecondsWithTheToken)
{
    auto presence = make(token);
    presence->start([this] { return snapshot; });
    ASSERT_TRUE(answered(*presence, 1));
    const auto sent = standin.requestsTo("POST", kReport).front();
    EXPECT_EQ(sent.header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_TRUE(sent.header("content-type").startsWith("application/json"));
    EXPECT_EQ(sent.body, R"({"worldId":"circuito-50","name":"Ana","distanceMeters":0.0,"lap":0,"speedKmh":0.0,)"
                         R"("rangeMeters":1000.0})");
    EXPECT_EQ(notifications, 1);

    // One millisecond short of the period, so nothing may go out yet; the 1 ms further down
    // completes it.
    scheduler.advance(1999ms);
    settle();
    EXPECT_EQ(reports(), 1);
    snapshot = {.distanceMeters = 20.5, .power = 180};
    scheduler.advance(1ms);
    ASSERT_TRUE(answered(*presence, 2));
    EXPECT_EQ(standin.requestsTo("POST", kReport).back().body,
              R"({"worldId":"circuito-50","name":"Ana","distanceMeters":20.5,"lap":0,"power":180,"speedKmh":0.0,)"
              R"("rangeMeters":1000.0})")
        << "the snapshot of the moment of the report";
    EXPECT_EQ(notifications, 2);
}

TEST_F(PresenceServiceTest, WithoutATokenNothingIsSentAndTheRidersEmptyEveryTick)
{
    // A missing token and an empty one must behave alike.
    for (const std::optional<QString>& missing : {std::optional<QString>(), std::optional(QString())}) {
        notifications = 0;
        auto presence = make(missing);
        presence->start([this] { return snapshot; });
        // Comes from within start() itself, as there is no answer to wait for. The 6 s below add
        // the ticks at 2, 4 and 6 s, which makes 4.
        EXPECT_EQ(notifications, 1);
        scheduler.advance(6s);
        settle();
        EXPECT_EQ(notifications, 4);
        EXPECT_TRUE(presence->riders().empty());
        EXPECT_EQ(reports(), 0);
    }
}

TEST_F(PresenceServiceTest, NothingBeforeStart)
{
    auto presence = make(token);
    scheduler.advance(10s);
    settle();
    EXPECT_EQ(reports(), 0);
    EXPECT_EQ(notifications, 0);
}

TEST_F(PresenceServiceTest, RidersOfTheSameWorldFromTheService)
{
    const QString beaToken = addAccount(QStringLiteral("bea@example.com"));
    auto bea = make(beaToken, QStringLiteral("Bea"));
    RiderSnapshot beaAt{.distanceMeters = 1062.6, .power = 210, .speedKmh = 33.0};
    bea->start([&] { return beaAt; });
    ASSERT_TRUE(answered(*bea, 1));
    // Stands at the same distance as Ana will, so only the different world can keep this rider out
    // of her list.
    auto elsewhere = make(addAccount(QStringLiteral("cruz@example.com")), QStringLiteral("Cruz"),
                          QStringLiteral("circuito-3d"));
    elsewhere->start([] { return RiderSnapshot{.distanceMeters = 1000.0}; });
    ASSERT_TRUE(answered(*elsewhere, 2));

    auto ana = make(token);
    snapshot.distanceMeters = 1000.0;
    ana->start([this] { return snapshot; });
    // Time has not moved, so each of the three services has reported just once and Bea is still
    // where she first reported.
    ASSERT_TRUE(answered(*ana, 3));
    ASSERT_EQ(ana->riders().size(), 1u);
    const NearbyRider& rider = ana->riders().front();
    // The id is that of the account behind the token; the report body carries none.
    EXPECT_EQ(rider.riderId, standin.userIdOf(QStringLiteral("bea@example.com")).value());
    EXPECT_EQ(rider.name, QStringLiteral("Bea"));
    // 1062.6 - 1000.0 = 62.6, rounded to 63.
    EXPECT_EQ(rider.gapMeters, 63);
    EXPECT_EQ(rider.power, 210);
}

// A status other than 200 leaves the riders as they were, even a 201 with a good body. A 200 whose
// body can't be read in full empties them, and so does a lost connection; a single malformed rider
// discards the valid one beside it too.
TEST_F(PresenceServiceTest, OtherStatusesKeepTheRidersAndEveryFailureEmptiesThem)
{
    const QByteArray good = R"({"riders":[{"riderId":"u-1","name":"Bea","gapMeters":-12.6,"power":201.5,)"
                            R"("speedKmh":30,"heartRate":null}]})";
    struct Case {
        const char* what;
        Fault fault;
        size_t ridersAfter;
    };
    // The rows run in order on one service, so each starts from the riders the row before left.
    // The good answers in between put a rider back, so that a following 0 shows a list that was
    // emptied and not one that had stayed empty.
    const Case cases[] = {
        {"a good answer", answerWith(good), 1},
        {"503 with an error object", answerWith(R"({"error":"Mantenimiento"})", 503), 1},
        {"500 with an HTML page", Fault{.status = 500, .body = "<html>oops</html>", .contentType = "text/html"}, 1},
        {"401", answerWith(R"({"error":"No autorizado"})", 401), 1},
        {"201 is not 200", answerWith(good, 201), 1},
        {"one malformed rider", answerWith(R"({"riders":[{"riderId":"a","name":"A","gapMeters":1},{"riderId":"b"}]})"),
         0},
        {"a good answer again", answerWith(good), 1},
        {"no riders member", answerWith(R"({"nearby":[]})"), 0},
        {"a good answer again", answerWith(good), 1},
        {"riders not a list", answerWith(R"({"riders":{"riderId":"a"}})"), 0},
        {"a good answer again", answerWith(good), 1},
        {"not JSON", answerWith("riders: none"), 0},
        {"a good answer again", answerWith(good), 1},
        {"not UTF-8", answerWith("{\"riders\":[{\"riderId\":\"a\",\"name\":\"\xff\",\"gapMeters\":1}]}"), 0},
        {"a good answer again", answerWith(good), 1},
        {"an array", answerWith("[]"), 0},
        {"a good answer again", answerWith(good), 1},
        // Every time: the network stack sends a request once more on a dropped reused connection.
        {"the connection dropped", Fault{.drop = true, .times = Fault::kEvery}, 0},
        {"an empty list", answerWith(R"({"riders":[]})"), 0},
    };
    auto presence = make(token);
    int n = 0;
    for (const auto& c : cases) {
        // Without this the fault that applies every time would go on to answer the next row as
        // well.
        standin.clearFaults();
        standin.addFault("POST", kReport, c.fault);
        if (n == 0)
            presence->start([this] { return snapshot; });
        else
            scheduler.advance(PresenceService::kReportInterval);
        ++n;
        // Every report notifies once, whatever its outcome.
        ASSERT_TRUE(test::waitUntil([&] { return notifications == n && !presence->isReporting(); })) << c.what;
        EXPECT_EQ(presence->riders().size(), c.ridersAfter) << c.what;
        if (c.ridersAfter == 1) {
            EXPECT_EQ(presence->riders().front(), (NearbyRider{QStringLiteral("u-1"), QStringLiteral("Bea"), -13, 202}))
                << c.what;
        }
    }
}

TEST_F(PresenceServiceTest, AtMostOneReportInFlight)
{
    // The delay runs on the same scheduler as the service, so the answer comes only once the test
    // has advanced 5 s.
    standin.addFault("POST", kReport, Fault{.delay = 5s});
    auto presence = make(token);
    presence->start([this] { return snapshot; });
    ASSERT_TRUE(test::waitUntil([&] { return reports() == 1; }));
    settle();
    EXPECT_TRUE(presence->isReporting());
    scheduler.advance(4s); // two ticks, and past the connection time-out: connected, so it does not apply
    settle();
    EXPECT_EQ(reports(), 1) << "the ticks found the report unanswered";
    EXPECT_EQ(notifications, 0);
    scheduler.advance(1s); // the answer
    ASSERT_TRUE(answered(*presence, 1));
    EXPECT_EQ(notifications, 1);
    // The ticks at 2 s and 4 s were dropped, not queued: the answer at 5 s sets off no report, and
    // the next one waits for the regular tick.
    scheduler.advance(1s); // the tick at 6 s
    ASSERT_TRUE(answered(*presence, 2));
}

TEST_F(PresenceServiceTest, AReportUnansweredForTenSecondsIsAbandonedAsFailed)
{
    const QByteArray good = R"({"riders":[{"riderId":"u-1","name":"Bea","gapMeters":3}]})";
    // Each report uses up the next fault in line: the first is answered, the second hangs far
    // beyond the limit, the third is answered again.
    standin.addFault("POST", kReport, Fault{.body = good});
    standin.addFault("POST", kReport, Fault{.delay = 60s});
    standin.addFault("POST", kReport, Fault{.body = good});
    auto presence = make(token);
    presence->start([this] { return snapshot; });
    ASSERT_TRUE(answered(*presence, 1));
    ASSERT_EQ(presence->riders().size(), 1u);

    scheduler.advance(2s); // the hanging report
    ASSERT_TRUE(test::waitUntil([&] { return reports() == 2; }));
    // Sent at 2 s, the report reaches its ten-second limit at 12 s, which is also a tick of the
    // two-second period. One millisecond earlier the old rider must still be listed.
    scheduler.advance(PresenceService::kAnswerLimit - 1ms);
    settle();
    EXPECT_EQ(reports(), 2);
    EXPECT_EQ(presence->riders().size(), 1u);
    // The abandoned report empties the riders; the tick of the same moment sends the next one.
    scheduler.advance(1ms);
    ASSERT_TRUE(answered(*presence, 3)) << "the exchange goes on";
    // The 0 in the middle shows the order at 12 s: the old report is given up first, and only then
    // does the tick find none in flight and send the third.
    EXPECT_EQ(ridersSeen, (std::vector<size_t>{1, 0, 1}));
}

// Over the limit an answer ends as no answer as soon as it is known to be too large, by its Content-Length or,
// in chunked transfer coding, by the bytes counted; the stand-in never ends those answers, and time stands still,
// so only the size ends them. The reports go on with the next tick.
TEST_F(PresenceServiceTest, AnAnswerOverItsSizeLimitFailsTheReportAndTheReportsGoOn)
{
    // Builds valid JSON of exactly the given size. The padding fills what the head leaves, less 2
    // bytes for the closing quote and brace, so `bytes` must exceed the head; the 100 of the
    // smallest case does.
    const auto answerOf = [](qint64 bytes) {
        const QByteArray head = R"({"riders":[{"riderId":"u-1","name":"Bea","gapMeters":3}],"pad":")";
        return head + QByteArray(bytes - head.size() - 2, 'x') + QByteArray("\"}");
    };
    const qint64 limit = PresenceService::kMaxAnswerBytes;
    EXPECT_EQ(limit, 1024 * 1024);
    ASSERT_EQ(answerOf(limit).size(), limit);
    struct Case {
        const char* what;
        qint64 bytes;
        bool chunked;
        std::optional<qsizetype> stallAfter;
        size_t ridersAfter;
    };
    // An answer of exactly the limit is accepted and one byte more is not. The Content-Length row
    // stalls before any body byte, so the header alone must fail it; the chunked row announces no
    // size and stalls 64 KiB past the limit, so the count must fail it.
    const Case cases[] = {
        {"at the limit", limit, false, std::nullopt, 1},
        {"over the limit by Content-Length", limit + 1, false, 0, 0},
        {"chunked, at the limit", limit, true, std::nullopt, 1},
        {"chunked, over the limit", 4 * limit, true, limit + 64 * 1024, 0},
        {"a small answer again", 100, false, std::nullopt, 1},
    };
    auto presence = make(token);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin.addFault("POST", kReport,
                         Fault{.body = answerOf(c.bytes),
                               .trickle = standin::Trickle{
                                   .pieceBytes = 64 * 1024, .chunked = c.chunked, .stallAfter = c.stallAfter}});
        if (n == 0)
            presence->start([this] { return snapshot; });
        else
            scheduler.advance(PresenceService::kReportInterval);
        ++n;
        ASSERT_TRUE(test::waitUntil([&] { return notifications == n && !presence->isReporting(); }));
        EXPECT_EQ(reports(), n);
        EXPECT_EQ(presence->riders().size(), c.ridersAfter);
    }
    EXPECT_EQ(ridersSeen, (std::vector<size_t>{1, 0, 1, 0, 1}));
}

TEST_F(PresenceServiceTest, DestroyedAfterAGoodAnswerAReportUnderWayEndsWithoutEffect)
{
    const QByteArray good = R"({"riders":[{"riderId":"u-1","name":"Bea","gapMeters":3}]})";
    standin.addFault("POST", kReport, Fault{.body = good});
    standin.addFault("POST", kReport, Fault{.body = R"({"riders":[]})", .delay = 1s});
    auto presence = make(token);
    presence->start([this] { return snapshot; });
    ASSERT_TRUE(answered(*presence, 1));
    // Sends the second report; its answer, due a second later, would empty the riders and notify.
    scheduler.advance(2s);
    ASSERT_TRUE(test::waitUntil([&] { return reports() == 2; }));

    presence.reset();
    // Runs past the delayed answer and five more periods, so a timer or reply that outlived the
    // service would show up in the counts below.
    scheduler.advance(10s);
    settle();
    EXPECT_EQ(notifications, 1) << "the aborted report reached no listener";
    EXPECT_EQ(reports(), 2) << "no timer after destruction";
    EXPECT_EQ(scheduler.pendingCount(), 0) << "neither the period nor the report's time-outs are left";
}

TEST_F(PresenceServiceTest, DestroyedWithAReportUnderWay)
{
    standin.addFault("POST", kReport, Fault{.delay = 1s});
    auto presence = make(token);
    presence->start([this] { return snapshot; });
    ASSERT_TRUE(test::waitUntil([&] { return reports() == 1; }));
    // Destroyed before its first answer, so not even one notification may come.
    presence.reset();
    scheduler.advance(5s);
    settle();
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(reports(), 1);
}

TEST_F(PresenceServiceTest, StartAgainRestartsThePeriodAndTakesTheNewSource)
{
    auto presence = make(token);
    presence->start([] { return RiderSnapshot{.lap = 1}; });
    ASSERT_TRUE(answered(*presence, 1));
    scheduler.advance(1500ms);
    presence->start([] { return RiderSnapshot{.lap = 2}; });
    ASSERT_TRUE(answered(*presence, 2));
    EXPECT_TRUE(standin.requestsTo("POST", kReport).back().body.contains("\"lap\":2"));
    // The tick of the first start would have been due 500 ms after the second, well within this
    // time; a count still at 2 shows that it was cancelled.
    scheduler.advance(1999ms);
    settle();
    EXPECT_EQ(reports(), 2) << "the period runs from the new start";
    scheduler.advance(1ms);
    ASSERT_TRUE(answered(*presence, 3));
}

TEST_F(PresenceServiceTest, ASourceThatFailsSkipsThatReport)
{
    auto presence = make(token);
    // Makes the source throw on the call that start() triggers. The exception must stay inside the
    // service: start() returns normally, nothing is sent and no listener is told. The period keeps
    // running, so the tick at 2 s reports as usual once the source works.
    bool fail = true;
    presence->start([&]() -> RiderSnapshot {
        if (fail)
            throw std::runtime_error("no position");
        return snapshot;
    });
    settle();
    EXPECT_EQ(reports(), 0);
    EXPECT_EQ(notifications, 0);
    fail = false;
    scheduler.advance(2s);
    ASSERT_TRUE(answered(*presence, 1));
}

} // namespace
