#include "backend/medal_sync.h"
#include "core/iso_time.h"
#include "core/json_read.h"
#include "domain/medal.h"
#include "exchange_fixture.h"
#include "log_capture.h"
#include "test_rides.h"

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kMedals = "/api/medals";
const QString kEmail = QStringLiteral("ana@example.com");

// Sorting makes comparisons independent of the order in which grants come back, so expected lists
// must be in text order too: "distance:1" before "streak:1".
QStringList keysOf(const QList<MedalGrant>& grants)
{
    QStringList keys;
    for (const MedalGrant& grant : grants)
        keys << grant.key();
    keys.sort();
    return keys;
}

class MedalSyncTest : public test::ExchangeFixture {
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        sync = std::make_unique<MedalSync>(*medals, *profiles, *sessions, signedInClient(), clock);
        // The sync object is also the context of the connection, so destroying it drops the
        // connection and the counter keeps its last value.
        QObject::connect(sync.get(), &Observable::changed, sync.get(), [this] { ++notifications; });
    }

    void serverAnswers(const char* body) { standin.addFault("GET", kMedals, standin::Fault{.body = QByteArray(body)}); }
    QStringList held() { return keysOf(run(medals->allFor(profileId)).value()); }
    QStringList pending() { return keysOf(run(medals->pending()).value().grants); }
    // The tiers of every push, in order.
    QList<QStringList> pushes() const
    {
        QList<QStringList> all;
        for (const auto& request : standin.requestsTo("POST", kMedals)) {
            QStringList keys;
            const Json body = parseJsonObject(request.body);
            // grantKey gives the same form as MedalGrant::key, so pushes can be compared with the
            // same literals as held() and pending().
            for (const Json& tier : body.at("unlocks"))
                keys << grantKey(requireText(tier, "medalId"), int(*optionalWholeNumber(tier, "tier")));
            keys.sort();
            all << keys;
        }
        return all;
    }
    // Rides on consecutive days up to yesterday, oldest first.
    void rideDaily(int days)
    {
        // Counts down so the oldest ride is saved first: for 3 days the offsets are 3, 2 and 1,
        // which leaves today without a ride. The rides belong to profileId, so the profile must
        // exist before this is called.
        for (int i = days; i >= 1; --i)
            save(test::rideOf(clock.now() - std::chrono::days{i}), profileId);
    }

    std::unique_ptr<MedalSync> sync;
    QString profileId;
    int notifications = 0;
};

// The first sync lacks both account and profile; the second sync and the push lack only the
// profile.
TEST_F(MedalSyncTest, NothingWithoutAnAccountOrAProfile)
{
    run(sync->sync());
    signIn();
    run(sync->sync());
    run(sync->push());
    EXPECT_EQ(exchangeRequests(), 0);
    EXPECT_EQ(sync->stats(), std::nullopt);
}

// Nine entries go in and three are kept. Tiers run from 1 to 64 once the fraction is cut, so 0 and
// 65 are refused while 64.7 is stored as 64. An unknown medal, a missing member or an entry that
// is not an object costs just that entry, and an unreadable date does not cost even that.
TEST_F(MedalSyncTest, ServerTiersAreStoredConfirmedAndInvalidOnesSkipped)
{
    signIn();
    profileId = createProfile();
    serverAnswers(R"({"unlocks": [
        {"medalId": "distance", "tier": 1, "unlockedAt": "2023-06-01T10:00:00Z"},
        {"medalId": "no-such-medal", "tier": 1},
        {"medalId": "sessions", "tier": 0},
        {"medalId": "sessions", "tier": 65},
        {"medalId": "hours"},
        {"tier": 2},
        "streak:1",
        {"medalId": "streak", "tier": 64.7},
        {"medalId": "ftp-test", "tier": 2, "unlockedAt": "no es fecha"}
    ]})");
    run(sync->sync());
    EXPECT_EQ(held(), (QStringList{"distance:1", "ftp-test:2", "streak:64"}));
    EXPECT_TRUE(pending().isEmpty()) << "tiers the service sent are not pushed back";
    EXPECT_TRUE(pushes().isEmpty());
    const auto grants = run(medals->allFor(profileId)).value();
    for (const MedalGrant& grant : grants) {
        // Now goes through Unix seconds and back, so precision lost in that conversion is missing
        // from the expected value too.
        const WallTime expected = grant.medalId == QLatin1String("distance")
                                    ? *parseIso8601(QStringLiteral("2023-06-01T10:00:00Z"))
                                    : fromUnixSeconds(toUnixSeconds(clock.now()));
        EXPECT_EQ(grant.unlockedAt, expected) << grant.key().toStdString() << ": without a readable date, now";
    }
}

// A number where the medal id should be text is worse than an unknown id: it stops the reading.
// distance:1 came before it and stays, hours:1 and the totals come after it and are lost, and the
// three rides still earn streak:1. Only that one is pushed, because distance:1 came from the
// service.
TEST_F(MedalSyncTest, AMemberOfTheWrongTypeEndsThePullThereButNotTheExchange)
{
    signIn();
    profileId = createProfile();
    rideDaily(3);
    serverAnswers(R"({"unlocks": [
        {"medalId": "distance", "tier": 1},
        {"medalId": 5, "tier": 1},
        {"medalId": "hours", "tier": 1}
    ], "stats": {"sessions": 40}})");
    run(sync->sync());
    EXPECT_EQ(held(), (QStringList{"distance:1", "streak:1"})) << "the entry after the bad one is not read";
    EXPECT_EQ(sync->stats(), std::nullopt) << "nor are the totals";
    EXPECT_EQ(pushes(), (QList<QStringList>{{"streak:1"}})) << "the derivation and the push still run";
}

TEST_F(MedalSyncTest, TheServicesTotalsAreHeldAndAnnounced)
{
    signIn();
    profileId = createProfile();
    // The totals need not be whole or complete: 12.9 sessions are cut to 12, and the hours, which
    // are absent here, read as 0.0.
    standin.setStats(kEmail, Json::parse(R"({"sessions": 12.9, "distanceKm": 420.5, "streakDays": 4})"));
    run(sync->sync());
    ASSERT_TRUE(sync->stats());
    EXPECT_EQ(sync->stats()->sessions, 12);
    EXPECT_EQ(sync->stats()->distanceKm, 420.5);
    EXPECT_EQ(sync->stats()->streakDays, 4);
    EXPECT_EQ(sync->stats()->hours, 0.0);
    EXPECT_EQ(notifications, 1);

    // Totals that are not an object are no totals; the ones held stay.
    serverAnswers(R"({"unlocks": [], "stats": [1, 2]})");
    run(sync->sync());
    EXPECT_EQ(sync->stats()->sessions, 12);
    EXPECT_EQ(notifications, 1);
}

// Ten days with a ride each earn the first sessions tier and two streak tiers, where three days
// earn just streak:1. They leave in a single POST whose success confirms them, so the second sync
// finds none pending.
TEST_F(MedalSyncTest, TiersFromTheHistoryArePushedOnceThenConfirmed)
{
    signIn();
    profileId = createProfile();
    rideDaily(10);
    run(sync->sync());
    EXPECT_EQ(held(), (QStringList{"sessions:1", "streak:1", "streak:2"}));
    EXPECT_EQ(pushes(), (QList<QStringList>{{"sessions:1", "streak:1", "streak:2"}}));
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(standin.unlocksOf(kEmail).size(), 3u);

    run(sync->sync());
    EXPECT_EQ(pushes().size(), 1) << "nothing left to send";
}

TEST_F(MedalSyncTest, AFailedPushLeavesTheTiersPendingForTheNextPush)
{
    signIn();
    profileId = createProfile();
    rideDaily(3);
    // The 503 meets the push at the end of sync. The tier is already stored by then, so it
    // survives as pending and a later push can deliver it without another sync.
    standin.addFault("POST", kMedals, standin::Fault{.status = 503});
    LogCapture log;
    run(sync->sync());
    EXPECT_EQ(pending(), (QStringList{"streak:1"}));
    EXPECT_TRUE(standin.unlocksOf(kEmail).empty());

    run(sync->push());
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(standin.unlocksOf(kEmail).size(), 1u);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(accounts->account()->token)) << line.toStdString();
}

TEST_F(MedalSyncTest, AFailedPullStillDerivesAndPushes)
{
    signIn();
    profileId = createProfile();
    rideDaily(3);
    // One pull fails by its status, the other by an answer that is valid JSON but not an object.
    // The first sync already pushes and confirms streak:1, so the second has nothing to send and
    // one push is recorded in total.
    for (const standin::Fault& fault : {standin::Fault{.status = 500}, standin::Fault{.body = QByteArray("[]")}}) {
        standin.addFault("GET", kMedals, fault);
        run(sync->sync());
    }
    EXPECT_EQ(held(), QStringList{"streak:1"});
    EXPECT_EQ(pushes(), (QList<QStringList>{{"streak:1"}}));
}

TEST_F(MedalSyncTest, DestroyedWhileThePullWaitsItNeitherStoresNorSendsNorAnnounces)
{
    signIn();
    profileId = createProfile();
    rideDaily(3);
    standin.setStats(kEmail, Json::parse(R"({"sessions": 3})"));
    standin.addFault("GET", kMedals,
                     standin::Fault{.body = QByteArray(R"({"unlocks": [{"medalId": "distance", "tier": 1}],
                                                           "stats": {"sessions": 3}})"),
                                    .delay = 5s});
    auto syncing = test::track(sync->sync());
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("GET", kMedals) == 1; }));
    sync.reset();
    scheduler.advance(5s);
    ASSERT_TRUE(test::waitDone(syncing));
    EXPECT_FALSE(syncing.failed());
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(held().isEmpty()) << "neither the service's tier nor a derived one";
    EXPECT_TRUE(pushes().isEmpty());
}

TEST_F(MedalSyncTest, DestroyedWhileThePushWaitsItLeavesTheTiersPending)
{
    signIn();
    profileId = createProfile();
    rideDaily(3);
    standin.addFault("POST", kMedals, standin::Fault{.delay = 5s});
    auto syncing = test::track(sync->sync());
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", kMedals) == 1; }));
    sync.reset();
    scheduler.advance(5s);
    ASSERT_TRUE(test::waitDone(syncing));
    // The abandoned sync may finish before the client's request does, so the client must be idle
    // before the service's list is read.
    ASSERT_TRUE(test::waitUntil([&] { return accounts->client().requestsInFlight() == 0; }));
    EXPECT_EQ(standin.unlocksOf(kEmail).size(), 1u) << "the service took the tier";
    EXPECT_EQ(pending(), (QStringList{"streak:1"})) << "but it is not marked as confirmed here; the next push sends it "
                                                       "again";
}

} // namespace
