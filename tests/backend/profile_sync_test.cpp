/*
 * Checks which side wins when ProfileSync compares the local profile with the service's copy. A
 * sync reads the copy first: with no local profile it creates one from it, a later updatedAt makes
 * it overwrite the local fields, and otherwise the local profile is pushed. sync gives true when
 * the local store was changed and false when it pushed, failed or had no account. The tests script
 * the copy with serverAnswers and read the outcome from the store and from the last PUT.
 */
#include "backend/profile_sync.h"
#include "core/iso_time.h"
#include "core/json_read.h"
#include "exchange_fixture.h"
#include "log_capture.h"

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kProfile = "/api/profile";
const QString kEmail = QStringLiteral("ana@example.com");

class ProfileSyncTest : public test::ExchangeFixture {
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        // The base SetUp has to run first, since it creates the profile store that is passed by
        // reference here.
        sync = std::make_unique<ProfileSync>(*profiles, signedInClient(), clock);
    }

    // The service's copy of the profile is `body` for the next request.
    void serverAnswers(const Json& body)
    {
        standin.addFault("GET", kProfile, standin::Fault{.body = QByteArray::fromStdString(body.dump())});
    }

    bool runSync() { return run(sync->sync()).value(); }
    // Gives the body of the latest PUT, or nothing if none was sent, so one call answers both
    // whether a push happened and what it held.
    std::optional<ParsedJson> pushed() const
    {
        const auto puts = standin.requestsTo("PUT", kProfile);
        if (puts.empty())
            return std::nullopt;
        return parseJsonObject(puts.back().body);
    }

    std::unique_ptr<ProfileSync> sync;
};

// A local profile exists here, so the missing account alone is what stops both sync and push.
TEST_F(ProfileSyncTest, SignedOutDoesNothing)
{
    createProfile();
    EXPECT_FALSE(runSync());
    run(sync->push());
    EXPECT_EQ(exchangeRequests(), 0);
}

// The FTP is stored in whole watts, cut and not rounded: 251.9 becomes 251.
TEST_F(ProfileSyncTest, WithoutALocalProfileTheServicesIsCreated)
{
    signIn();
    serverAnswers(Json::parse(R"({"name": "Ana", "ftpWatts": 251.9, "weightKg": 61.5,
                                  "birthDate": "1990-05-01T00:00:00Z", "updatedAt": "2023-01-01T00:00:00Z"})"));
    EXPECT_TRUE(runSync());
    const auto profile = activeProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, QStringLiteral("Ana"));
    EXPECT_EQ(profile->ftpWatts, 251);
    EXPECT_EQ(profile->weightKg, 61.5);
    EXPECT_EQ(profile->birthDate, parseIso8601(QStringLiteral("1990-05-01T00:00:00Z")));
    EXPECT_FALSE(pushed()) << "a profile made from the service's is not sent back at once";
}

// First sign-in on a new computer with an empty answer, or with a copy the store would refuse.
TEST_F(ProfileSyncTest, WhatTheStoreCannotTakeBecomesCiclistaAt200Watts)
{
    // Each field falls back by itself: an empty name becomes "Ciclista" but the 230 W sent with it
    // are kept. A name may have 1 to 60 characters, so 60 pass unchanged and 61 are replaced as a
    // whole, not shortened. An FTP of 0 or below becomes 200.
    const struct Case {
        const char* what;
        const char* answer;
        QString name;
        int ftpWatts;
    } cases[] = {
        {"empty answer", "{}", QStringLiteral("Ciclista"), 200},
        {"nulls", R"({"name": null, "ftpWatts": null, "weightKg": null, "updatedAt": null})",
         QStringLiteral("Ciclista"), 200},
        {"empty name", R"({"name": "", "ftpWatts": 230})", QStringLiteral("Ciclista"), 230},
        {"name of 61 characters", R"({"name": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})",
         QStringLiteral("Ciclista"), 200},
        {"name of 60 characters", R"({"name": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})",
         QString(60, QLatin1Char('A')), 200},
        {"FTP of 0", R"({"ftpWatts": 0})", QStringLiteral("Ciclista"), 200},
        {"negative FTP", R"({"ftpWatts": -250})", QStringLiteral("Ciclista"), 200},
    };
    signIn();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store for each case: no local profile.
        AppDatabase fresh(dir.filePath(QStringLiteral("fresh-%1.sqlite").arg(++n)));
        // The store refers to the database and the sync to the store, so they are declared in that
        // order and destroyed in reverse at the end of each pass.
        ProfileRepository freshProfiles(fresh, clock);
        ProfileSync freshSync(freshProfiles, signedInClient(), clock);
        serverAnswers(Json::parse(c.answer));
        EXPECT_TRUE(run(freshSync.sync()).value());
        const auto profile = run(freshProfiles.active()).value();
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->name, c.name);
        EXPECT_EQ(profile->ftpWatts, c.ftpWatts);
        EXPECT_EQ(profile->weightKg, std::nullopt);
    }
}

TEST_F(ProfileSyncTest, AnEqualOrMissingServiceTimePushesTheLocalProfile)
{
    signIn();
    createProfile(QStringLiteral("Bea"), 260, 58.0);
    const auto local = activeProfile();
    ASSERT_TRUE(local && local->updatedAt);
    // The service's copy wins only with a readable time that is strictly later. Here the time is
    // missing, equal, not a date, out of range or one second earlier, and each time the local
    // profile is sent and stays as it was.
    for (const Json& answer :
         {Json::parse(R"({"name": "Viejo", "ftpWatts": 100})"),
          Json::object({{"name", "Viejo"}, {"updatedAt", timeToJson(*local->updatedAt)}}),
          Json::object({{"name", "Viejo"}, {"updatedAt", "ayer"}}),
          // A year far out of range counts as no time, not as a far later edit.
          Json::object(
              {{"name", "Viejo"}, {"birthDate", "+999999-01-01T00:00:00Z"}, {"updatedAt", "+999999-01-01T00:00:00Z"}}),
          Json::object({{"name", "Viejo"}, {"updatedAt", timeToJson(*local->updatedAt - 1s)}})}) {
        SCOPED_TRACE(answer.dump());
        // Forgets the PUT of the previous pass; otherwise pushed() could return that one and hide
        // a push that did not happen.
        standin.clearRequests();
        serverAnswers(answer);
        EXPECT_FALSE(runSync());
        const auto body = pushed();
        ASSERT_TRUE(body);
        // The push carries all five members. A birth date that is not known goes out as null
        // instead of being left out.
        Json expected = Json::object();
        expected["name"] = "Bea";
        expected["ftpWatts"] = 260;
        expected["weightKg"] = 58.0;
        expected["birthDate"] = nullptr;
        expected["updatedAt"] = timeToJson(*local->updatedAt);
        EXPECT_EQ(*body, ParsedJson(expected));
        EXPECT_EQ(activeProfile(), local);
    }
    // The pushes replaced the service's copy, so "Viejo" is gone there too.
    EXPECT_EQ(standin.profileOf(kEmail)->at("name"), "Bea");
}

// Taking the copy is a merge by field into the same profile, whose id stays. Name and FTP are
// replaced, while a null weight and an unreadable birth date leave the local values alone.
TEST_F(ProfileSyncTest, ANewerServiceCopyIsTakenWithoutClearingWhatItLacks)
{
    signIn();
    createProfile(QStringLiteral("Bea"), 260, 58.0);
    const auto local = activeProfile();
    ASSERT_TRUE(local);
    const WallTime later = *local->updatedAt + 1h;
    serverAnswers(Json::object({{"name", "Beatriz"},
                                {"ftpWatts", 270},
                                {"weightKg", nullptr},
                                {"birthDate", "no es fecha"},
                                {"updatedAt", timeToJson(later)}}));
    // With the local edit at T, the service's is at T + 1 h and now becomes T + 2 h, so the copy
    // is newer than the profile without being dated in the future.
    clock.advance(2h);
    EXPECT_TRUE(runSync());
    const auto updated = activeProfile();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->id, local->id);
    EXPECT_EQ(updated->name, QStringLiteral("Beatriz"));
    EXPECT_EQ(updated->ftpWatts, 270);
    EXPECT_EQ(updated->weightKg, 58.0) << "a null weight does not clear the local one";
    EXPECT_EQ(updated->birthDate, local->birthDate);
    EXPECT_FALSE(pushed());
}

// With a profile already there, a refused name falls back to the local one and not to "Ciclista".
// The rest of the copy is still taken, so the FTP rises from 260 to 280.
TEST_F(ProfileSyncTest, ANewerServiceCopyWithANameTheStoreRefusesKeepsTheLocalName)
{
    signIn();
    createProfile(QStringLiteral("Bea"), 260);
    const auto local = activeProfile();
    for (const QString& name : {QString(), QString(61, QLatin1Char('x'))}) {
        // The local time is read again on each pass, because the first one may have moved it and
        // the second answer must still be later.
        serverAnswers(Json::object({{"name", name.toStdString()},
                                    {"ftpWatts", 280},
                                    {"updatedAt", timeToJson(*activeProfile()->updatedAt + 1h)}}));
        EXPECT_TRUE(runSync());
        EXPECT_EQ(activeProfile()->name, QStringLiteral("Bea"));
        EXPECT_EQ(activeProfile()->ftpWatts, 280);
        clock.advance(1s);
    }
}

// A failed pull must not end in a push, since the local profile could then overwrite a newer copy
// that was never read. A member of the wrong type counts as such a failure: updatedAt as the
// number 1 stops the sync, while the text "ayer" only counts as no time.
TEST_F(ProfileSyncTest, AFailedRequestOrAMalformedAnswerChangesAndSendsNothing)
{
    signIn();
    createProfile(QStringLiteral("Bea"), 260);
    const auto local = activeProfile();
    const standin::Fault faults[] = {
        {.status = 500},
        {.drop = true, .times = standin::Fault::kEvery},
        {.body = QByteArray("<html></html>")},
        {.body = QByteArray(R"({"name": "Ana", "ftpWatts": "300", "updatedAt": "2030-01-01T00:00:00Z"})")},
        {.body = QByteArray(R"({"name": 7, "updatedAt": "2030-01-01T00:00:00Z"})")},
        {.body = QByteArray(R"({"updatedAt": 1})")},
    };
    LogCapture log;
    for (const auto& fault : faults) {
        standin.addFault("GET", kProfile, fault);
        EXPECT_FALSE(runSync());
        // Removes the dropped connection that is set for every request, so that the next case gets
        // its own answer.
        standin.clearFaults();
    }
    EXPECT_EQ(activeProfile(), local);
    EXPECT_EQ(standin.countOf("PUT", kProfile), 0);
    // The failures are logged, and the account's token must not appear in those lines.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(accounts->account()->token)) << line.toStdString();
}

TEST_F(ProfileSyncTest, APushSendsTheActiveProfileAndSwallowsItsFailure)
{
    signIn();
    run(sync->push());
    EXPECT_EQ(standin.countOf("PUT", kProfile), 0) << "no profile, nothing to send";

    createProfile(QStringLiteral("Bea"), 260, 58.5);
    standin.addFault("PUT", kProfile, standin::Fault{.status = 503});
    LogCapture log;
    // The result is kept to show that the push ends without an error although the service answered
    // 503; the single log line is the only trace. Nothing is retried by itself, so the next push
    // call delivers the profile.
    auto failed = run(sync->push());
    EXPECT_FALSE(failed.failed());
    EXPECT_EQ(log.lines().size(), 1);
    run(sync->push());
    const auto stored = standin.profileOf(kEmail);
    EXPECT_EQ(stored->at("name"), "Bea");
    EXPECT_EQ(stored->at("weightKg"), 58.5);
}

} // namespace
