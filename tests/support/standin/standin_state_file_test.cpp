#include "backend/backend_client.h"
#include "core/json_read.h"
#include "fake_scheduler.h"
#include "loopback_wait.h"
#include "standin_service.h"
#include "standin_state_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

Json sampleRide(const char* id)
{
    Json ride = Json::object();
    ride["id"] = id;
    ride["startedAt"] = "2024-03-01T09:05:07.250Z";
    ride["durationSeconds"] = 3600;
    ride["distanceMeters"] = 30123.5;
    ride["totalAscentM"] = 12.0;
    ride["kilojoules"] = 720;
    ride["fitBase64"] = "DhAAAA==";
    return ride;
}

// One run of the stand-in: the service on a free loopback port, its state file, and the app's client.
struct StandinRun {
    explicit StandinRun(const QString& statePath) : stateFile(service, statePath) { }

    bool start()
    {
        if (!stateFile.load() || !service.listen())
            return false;
        client = std::make_unique<BackendClient>(service.baseUrl(), scheduler);
        return true;
    }

    template <typename T>
    test::TaskResult<T> run(QCoro::Task<T>&& task)
    {
        auto result = test::track(std::move(task));
        EXPECT_TRUE(test::waitDone(result)) << "the task did not finish";
        return result;
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    standin::StandinService service{clock, scheduler};
    standin::StandinStateFile stateFile;
    std::unique_ptr<BackendClient> client;
};

class StandinStateFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString statePath() const { return m_dir.filePath(QStringLiteral("run/standin.json")); }

    QTemporaryDir m_dir;
};

TEST_F(StandinStateFileTest, AccountsTokensAndRidesOutliveARestart)
{
    QString token;
    QByteArray fit;
    {
        StandinRun first(statePath());
        ASSERT_TRUE(first.start());
        const auto registered = first.run(first.client->registerAccount(
            {.email = "ana@example.com", .password = "Secreto123", .name = "Ana", .username = "ana", .ftpWatts = 240}));
        token = requireText(registered.value(), "token");
        first.run(first.client->uploadSession(token, sampleRide("ride-1"))).value();
        first.run(first.client->uploadSession(token, sampleRide("ride-2"))).value();
        first.run(first.client->saveProfile(token, {.name = "Ana B", .ftpWatts = 255, .updatedAt = first.clock.now()}))
            .value();
        first.service.addAccount({.email = "bea@example.com", .password = "Secreto123", .name = "Bea"});
        first.run(first.client->requestFriend(token, "bea@example.com")).value();
        fit = first.service.ridesOf(QStringLiteral("ana@example.com")).at(0).fit;
    }
    ASSERT_TRUE(QFile::exists(statePath()));

    StandinRun second(statePath());
    ASSERT_TRUE(second.start()) << second.stateFile.errorString().toStdString();
    // The token of the earlier run still signs in, and so does the password.
    const auto profile = second.run(second.client->profile(token));
    EXPECT_EQ(requireText(profile.value(), "name"), QStringLiteral("Ana B"));
    EXPECT_EQ(optionalNumber(profile.value(), "ftpWatts"), 255.0);
    EXPECT_FALSE(second.run(second.client->login("ana@example.com", "Secreto123")).failed());
    EXPECT_TRUE(second.run(second.client->login("ana@example.com", "Secreto124")).failed());

    const auto rides = second.service.ridesOf(QStringLiteral("ana@example.com"));
    ASSERT_EQ(rides.size(), 2u);
    EXPECT_EQ(rides[0].ride["id"], "ride-1");
    EXPECT_EQ(rides[1].ride["id"], "ride-2");
    EXPECT_EQ(rides[0].fit, fit);
    EXPECT_EQ(rides[0].ride.dump(), sampleRide("ride-1").dump());
    const auto friends = second.run(second.client->friends(token));
    EXPECT_EQ(friends.value()["outgoing"].size(), 1u);

    // What the second run kept (its sign-ins included) reads back the same.
    StandinRun third(statePath());
    ASSERT_TRUE(third.stateFile.load());
    EXPECT_EQ(third.service.keptState(), second.service.keptState());
}

TEST_F(StandinStateFileTest, IsWrittenAfterEachKeptChangeOnly)
{
    StandinRun run(statePath());
    ASSERT_TRUE(run.start());
    QSignalSpy changes(&run.service, &standin::StandinService::keptStateChanged);

    const auto registered = run.run(run.client->registerAccount(
        {.email = "ana@example.com", .password = "Secreto123", .name = "Ana", .username = "ana", .ftpWatts = 240}));
    const QString token = requireText(registered.value(), "token");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(QFile::exists(statePath()));

    // Refusals and what a restart forgets write nothing.
    EXPECT_TRUE(run.run(run.client->registerAccount({.email = "ana@example.com",
                                                     .password = "Secreto123",
                                                     .name = "Ana",
                                                     .username = "ana2",
                                                     .ftpWatts = 240}))
                    .failed());
    run.run(run.client->heartbeat(token)).value();
    run.run(run.client->publishRideState(token, Json::object())).value();
    run.run(run.client->rideState(token)).value();
    run.run(run.client->requestLinking("Laptop")).value();
    EXPECT_EQ(changes.count(), 1);

    run.run(run.client->uploadSession(token, sampleRide("ride-1"))).value();
    EXPECT_EQ(changes.count(), 2);

    QFile file(statePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ParsedJson written = parseJsonObject(file.readAll());
    EXPECT_EQ(written["users"].size(), 1u);
    EXPECT_EQ(written["users"][0]["rides"].size(), 1u);
    // Nothing but the state file is left in its folder.
    EXPECT_EQ(QDir(QFileInfo(statePath()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("standin.json")});
}

TEST_F(StandinStateFileTest, AFileOfAnotherShapeIsRefusedAndChangesNothing)
{
    const char* contents[] = {
        "not json",
        "[]",
        "{}",
        R"({"users":[],"tokens":[],"friendships":[]})",
        R"({"users":[{"id":"u1"}],"tokens":{},"friendships":[]})",
        R"({"users":[],"tokens":{"t":1},"friendships":[]})",
        "{\"users\":[],\"tokens\":{},\"friendships\":[],\"demoAccounts\":{\"a@b\":\"\xff\"}}",
    };
    for (const char* content : contents) {
        StandinRun run(statePath());
        const QString kept = run.service.addAccount({.email = "bea@example.com", .password = "Secreto123"});
        ASSERT_TRUE(QDir().mkpath(QFileInfo(statePath()).path()));
        QFile file(statePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();

        EXPECT_FALSE(run.stateFile.load()) << content;
        EXPECT_FALSE(run.stateFile.errorString().isEmpty());
        EXPECT_TRUE(run.service.userIdOf(QStringLiteral("bea@example.com")).has_value()) << content;
    }
}

TEST_F(StandinStateFileTest, ADemoAccountIsVerifiedAndKeepsItsPassword)
{
    QString password;
    {
        StandinRun first(statePath());
        ASSERT_TRUE(first.start());
        password = first.service.ensureDemoAccount(QStringLiteral("demo@example.com"));
        // Strong enough for the service's own rule.
        EXPECT_GE(password.size(), 10);
        EXPECT_TRUE(password.contains(QRegularExpression(QStringLiteral("[a-z]"))));
        EXPECT_TRUE(password.contains(QRegularExpression(QStringLiteral("[A-Z]"))));
        EXPECT_TRUE(password.contains(QRegularExpression(QStringLiteral("[0-9]"))));
        EXPECT_EQ(first.service.ensureDemoAccount(QStringLiteral("Demo@Example.com")), password);

        const auto signedIn = first.run(first.client->login("demo@example.com", password));
        EXPECT_EQ(optionalBool(signedIn.value(), "emailVerified"), true);
        // It comes with a rider profile, so the app can ride at once.
        const std::optional<Json> profile = first.service.profileOf(QStringLiteral("demo@example.com"));
        ASSERT_TRUE(profile && profile->is_object());
        EXPECT_EQ(profile->value("ftpWatts", 0), 200);
    }
    StandinRun second(statePath());
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.service.ensureDemoAccount(QStringLiteral("demo@example.com")), password);
    EXPECT_FALSE(second.run(second.client->login("demo@example.com", password)).failed());

    // Another demo address is another account with another password.
    const QString other = second.service.ensureDemoAccount(QStringLiteral("otra@example.com"));
    EXPECT_NE(other, password);
    EXPECT_FALSE(second.run(second.client->login("otra@example.com", other)).failed());
}

TEST_F(StandinStateFileTest, AnAccountMadeEarlierBecomesTheDemoAccountWithANewPassword)
{
    StandinRun run(statePath());
    ASSERT_TRUE(run.start());
    run.service.addAccount({.email = "demo@example.com", .password = "Secreto123", .name = "Demo", .username = "demo"});
    const QString password = run.service.ensureDemoAccount(QStringLiteral("demo@example.com"));
    EXPECT_TRUE(run.service.isEmailVerified(QStringLiteral("demo@example.com")));
    EXPECT_FALSE(run.run(run.client->login("demo@example.com", password)).failed());
    EXPECT_TRUE(run.run(run.client->login("demo@example.com", "Secreto123")).failed());
}

} // namespace
