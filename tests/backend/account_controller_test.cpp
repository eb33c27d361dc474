#include "backend/account_controller.h"
#include "backend_fixture.h"
#include "core/json_read.h"
#include "fake_keychain.h"
#include "log_capture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kHeartbeat = "/api/presence/heartbeat";

// The controllers that a test makes share one keychain, legacy file, scheduler and notification
// counter. Making a second one therefore plays the next start of the app on the same computer.
class AccountControllerTest : public test::BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        legacyFile = dir.filePath(QStringLiteral("kestrovel_account.json"));
        controller = makeController();
    }

    std::unique_ptr<AccountController> makeController()
    {
        auto made = std::make_unique<AccountController>(keychain, scheduler,
                                                        AccountController::Settings{standin.baseUrl(), legacyFile});
        // The controller is also the context of the connection, so the counting ends when that
        // controller is destroyed.
        QObject::connect(made.get(), &Observable::changed, made.get(), [this] { ++notifications; });
        return made;
    }

    // Builds a record as it lies in the keychain or legacy file. An empty optional leaves its key
    // out, while the default writes emailVerified as false. Tests compare this text with the
    // stored one directly, so the values and the set of keys must match what the controller
    // writes.
    static QString record(const QString& token, const QString& email, std::optional<bool> verified = false,
                          std::optional<QString> username = std::nullopt)
    {
        Json json = Json::object();
        json["id"] = "u-1";
        json["name"] = "Ana";
        json["email"] = email.toStdString();
        json["token"] = token.toStdString();
        if (username)
            json["username"] = username->toStdString();
        if (verified)
            json["emailVerified"] = *verified;
        return QString::fromStdString(json.dump());
    }

    void writeLegacyFile(const QByteArray& text)
    {
        // The file is closed when this object goes out of scope, so the text is on disk before a
        // later load() reads it.
        QFile file(legacyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    int heartbeats() const { return standin.countOf("POST", kHeartbeat); }
    // The count must equal n, so one beat too many fails as well. Waiting until no request is in
    // flight makes sure that the answer has been handled before a test looks at the flag.
    bool waitForHeartbeats(int n)
    {
        return test::waitUntil([&] { return heartbeats() == n && controller->client().requestsInFlight() == 0; });
    }

    std::optional<QString> stored() const { return keychain.value(AccountController::keychainKey()); }

    FakeKeychain keychain;
    QTemporaryDir dir;
    QString legacyFile;
    // Declared after the keychain and the directory, so it is destroyed before them.
    std::unique_ptr<AccountController> controller;
    int notifications = 0;
};

TEST_F(AccountControllerTest, LoadRestoresTheKeychainRecordAndBeatsEveryFifteenSeconds)
{
    const QString token = addAccount("ana@example.com");
    keychain.put(AccountController::keychainKey(), record(token, "ana@example.com"));
    run(controller->load());
    ASSERT_TRUE(controller->account());
    EXPECT_EQ(controller->account()->email, QStringLiteral("ana@example.com"));
    EXPECT_EQ(notifications, 1);
    ASSERT_TRUE(waitForHeartbeats(1)) << "one beat at once";
    EXPECT_EQ(standin.requestsTo("POST", kHeartbeat).front().header("authorization"), "Bearer " + token.toUtf8());
    // 14999 ms and then 1 ms make exactly 15 s, which shows that the second beat comes neither
    // early nor late.
    scheduler.advance(14999ms);
    EXPECT_EQ(heartbeats(), 1);
    scheduler.advance(1ms);
    ASSERT_TRUE(waitForHeartbeats(2));
    scheduler.advance(15s);
    ASSERT_TRUE(waitForHeartbeats(3));
    EXPECT_EQ(notifications, 1) << "unchanged flags notify nothing";
}

TEST_F(AccountControllerTest, ARecordInTheKeychainLeavesTheLegacyFileUnreadAndInPlace)
{
    const QString token = addAccount("ana@example.com");
    keychain.put(AccountController::keychainKey(), record(token, "ana@example.com"));
    writeLegacyFile(record("old", "old@example.com").toUtf8());
    run(controller->load());
    ASSERT_TRUE(controller->account());
    EXPECT_EQ(controller->account()->email, QStringLiteral("ana@example.com"));
    EXPECT_TRUE(QFile::exists(legacyFile));
    // A single read and no write: a record that was found is not stored again.
    EXPECT_EQ(keychain.calls(), QStringList{"read kestrovel_account"});
}

TEST_F(AccountControllerTest, TheLegacyFileMovesIntoTheKeychain)
{
    const QString token = addAccount("ana@example.com");
    // This record has no emailVerified key. The one expected in the keychain below has it as
    // false, so the move writes the parsed account and does not copy the text.
    const QString text = record(token, "ana@example.com", std::nullopt, "ana");
    writeLegacyFile(text.toUtf8());
    run(controller->load());
    ASSERT_TRUE(controller->account());
    EXPECT_EQ(controller->account()->username, QStringLiteral("ana"));
    EXPECT_FALSE(controller->account()->emailVerified);
    EXPECT_EQ(stored(), record(token, "ana@example.com", false, "ana"));
    EXPECT_FALSE(QFile::exists(legacyFile));
    EXPECT_EQ(notifications, 1);
}

TEST_F(AccountControllerTest, ARefusedMoveKeepsTheLegacyFileForTheNextStart)
{
    const QString token = addAccount("ana@example.com");
    writeLegacyFile(record(token, "ana@example.com").toUtf8());
    keychain.setRefuseWrites(true);
    run(controller->load());
    ASSERT_TRUE(controller->account()) << "restoring goes on";
    // The keychain took nothing, so the file is still the only copy; deleting it here would lose
    // the account at the next start.
    EXPECT_TRUE(QFile::exists(legacyFile));
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(notifications, 1);
}

TEST_F(AccountControllerTest, AnUnreadableKeychainFallsBackToTheLegacyFile)
{
    const QString token = addAccount("ana@example.com");
    writeLegacyFile(record(token, "ana@example.com").toUtf8());
    // Only reads are refused. The write still succeeds, so the account moves into the keychain and
    // the file may go.
    keychain.setRefuseReads(true);
    run(controller->load());
    ASSERT_TRUE(controller->account());
    EXPECT_FALSE(QFile::exists(legacyFile));
}

TEST_F(AccountControllerTest, BrokenRecordsRestoreNothingSilently)
{
    // In order: no JSON at all, an array in place of an object, a missing token, a number as id,
    // and an object as name.
    const QByteArray records[] = {
        "no es json",
        R"(["u-1"])",
        R"({"id":"u-1","name":"Ana","email":"a@x"})",
        R"({"id":7,"name":"Ana","email":"a@x","token":"t"})",
        R"({"id":"u-1","name":{"es":"Ana"},"email":"a@x","token":"t"})",
    };
    for (const QByteArray& text : records) {
        SCOPED_TRACE(text.toStdString());
        keychain.put(AccountController::keychainKey(), QString::fromUtf8(text));
        auto fresh = makeController();
        // The counter runs on over all the records, so each round compares with its own starting
        // value.
        const int before = notifications;
        run(fresh->load());
        EXPECT_FALSE(fresh->account());
        EXPECT_EQ(notifications, before);
        // The controller from SetUp has not loaded anything, so a pending timer could only come
        // from one made in this loop.
        EXPECT_EQ(scheduler.pendingCount(), 0) << "no heartbeat";
    }
}

TEST_F(AccountControllerTest, NothingStoredMeansNoNotification)
{
    run(controller->load());
    EXPECT_FALSE(controller->account());
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(heartbeats(), 0);
}

TEST_F(AccountControllerTest, ARecordWithoutUsernameIsWrittenBackWithoutThatKey)
{
    // The service confirms the address by itself, while the stored record does not mention the
    // flag. The first heartbeat therefore turns false into true and causes the second write and
    // the second notification.
    standin.settings().verifyAtOnce = true;
    const QString token = addAccount("ana@example.com");
    keychain.put(AccountController::keychainKey(), record(token, "ana@example.com", std::nullopt));
    run(controller->load());
    ASSERT_TRUE(controller->account());
    EXPECT_FALSE(controller->account()->emailVerified) << "unverified until the first heartbeat says so";
    ASSERT_TRUE(test::waitUntil([&] { return controller->account()->emailVerified; }));
    EXPECT_EQ(notifications, 2);
    // A missing username must stay a missing key, not become null or an empty text.
    EXPECT_EQ(stored(), record(token, "ana@example.com", true));
}

TEST_F(AccountControllerTest, LoginAdoptsTheAnswerAndStoresIt)
{
    addAccount("ana@example.com");
    auto result = run(controller->login("ana@example.com", "Secreto123"));
    ASSERT_FALSE(result.failed()) << result.errorMessage();
    ASSERT_TRUE(controller->account());
    const Account account = *controller->account();
    EXPECT_EQ(account.email, QStringLiteral("ana@example.com"));
    EXPECT_EQ(account.username, QStringLiteral("ana"));
    EXPECT_EQ(notifications, 1);
    // Compares the stored text with the account in memory, so a field lost on the way to the
    // keychain would show.
    EXPECT_EQ(stored(), QString::fromStdString(toJson(account).dump()));
    EXPECT_TRUE(waitForHeartbeats(1));
}

TEST_F(AccountControllerTest, FailedSignInsLeaveTheAccountAsItWas)
{
    addAccount("ana@example.com");
    EXPECT_EQ(test::refusalOf(run(controller->login("ana@example.com", "equivocada"))),
              QStringLiteral("Email o contraseña incorrectos"));

    // A canned answer serves one request, so each faulty body is used up by the sign-in right
    // after it. These two arrive as successful answers, and it is reading their content that
    // fails: once without a profile, once with a number as name.
    standin.addFault("POST", "/api/auth/token",
                     standin::Fault{.body = QByteArray(R"({"token":"t","emailVerified":true})")});
    EXPECT_THROW(run(controller->login("ana@example.com", "Secreto123")).value(), JsonTypeError)
        << "an answer without profile";
    standin.addFault(
        "POST", "/api/auth/token",
        standin::Fault{.body = QByteArray(R"({"token":"t","profile":{"id":"u","name":1,"email":"a@x"}})")});
    EXPECT_THROW(run(controller->login("ana@example.com", "Secreto123")).value(), JsonTypeError);
    // The fault stays on for every further request, so a repeated attempt could not succeed
    // either.
    standin.addFault("POST", "/api/auth/token", standin::Fault{.drop = true, .times = standin::Fault::kEvery});
    EXPECT_THROW(run(controller->login("ana@example.com", "Secreto123")).value(), NetworkError);

    // Checked once after all four failures: none of them may leave an account, a stored record, a
    // notification or a running heartbeat behind.
    EXPECT_FALSE(controller->account());
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(heartbeats(), 0);
}

TEST_F(AccountControllerTest, RegisterSendsTheFormAndSignsInUnverified)
{
    auto result = run(controller->registerAccount(
        {.email = "bea@example.com", .password = "Segura12345", .name = "Bea", .username = "Bea_2", .ftpWatts = 230}));
    ASSERT_FALSE(result.failed()) << result.errorMessage();
    ASSERT_TRUE(controller->account());
    EXPECT_EQ(controller->account()->name, QStringLiteral("Bea"));
    EXPECT_EQ(controller->account()->username, QStringLiteral("Bea_2"));
    EXPECT_FALSE(controller->account()->emailVerified);
    // The fallback of 0 makes a field that was never sent show up as a wrong number.
    EXPECT_EQ(standin.profileOf("bea@example.com")->value("ftpWatts", 0), 230);
}

TEST_F(AccountControllerTest, HeartbeatAnswersWithoutABooleanChangeNothing)
{
    const QString token = addAccount("ana@example.com");
    keychain.put(AccountController::keychainKey(), record(token, "ana@example.com"));
    const QByteArray answers[] = {R"({})", R"({"emailVerified":null})", R"({"emailVerified":"true"})",
                                  R"({"emailVerified":1})", R"({"online":true})"};
    // The answers are used up in this order, one for each beat, and the sixth beat gets the
    // service's own answer.
    for (const auto& answer : answers)
        standin.addFault("POST", kHeartbeat, standin::Fault{.body = answer});
    // The service already holds true, so the flag staying false during the first five beats is due
    // to their answers alone.
    standin.verifyEmail("ana@example.com");
    run(controller->load());
    const QStringList callsAfterLoad = keychain.calls();
    // load() sends beat 1, and the advance at the end of each round sends the next. After round
    // five the sixth beat is therefore already on its way.
    for (int beat = 1; beat <= 5; ++beat) {
        SCOPED_TRACE(answers[beat - 1].toStdString());
        ASSERT_TRUE(waitForHeartbeats(beat));
        EXPECT_FALSE(controller->account()->emailVerified);
        scheduler.advance(15s);
    }
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(keychain.calls(), callsAfterLoad) << "nothing written";

    ASSERT_TRUE(waitForHeartbeats(6));
    EXPECT_TRUE(controller->account()->emailVerified) << "the stand-in's own answer says true";
    EXPECT_EQ(notifications, 2);
}

TEST_F(AccountControllerTest, AHeartbeatAnswerAppliesOnlyToTheAccountItWasSentFor)
{
    addAccount("ana@example.com", true);
    addAccount("bea@example.com", false);
    // Ana's beat is answered (true) only after she has signed out and Bea (unverified) has signed in.
    standin.addFault("POST", kHeartbeat, standin::Fault{.delay = 10s});
    run(controller->login("ana@example.com", "Secreto123"));
    // Only the count is awaited here. waitForHeartbeats would also want no request in flight, and
    // Ana's is still waiting for its delayed answer.
    ASSERT_TRUE(test::waitUntil([&] { return heartbeats() == 1; }));
    run(controller->logout());
    run(controller->login("bea@example.com", "Secreto123"));
    ASSERT_TRUE(test::waitUntil([&] { return heartbeats() == 2; }));
    ASSERT_FALSE(controller->account()->emailVerified);
    const int before = notifications;
    // Ten seconds release Ana's answer but stay below the 15 s to Bea's next beat, so no new
    // answer can blur the result.
    scheduler.advance(10s);
    ASSERT_TRUE(test::waitUntil([&] { return controller->client().requestsInFlight() == 0; }));
    EXPECT_EQ(controller->account()->email, QStringLiteral("bea@example.com"));
    EXPECT_FALSE(controller->account()->emailVerified);
    EXPECT_EQ(notifications, before);
}

TEST_F(AccountControllerTest, KeychainWritesFinishInTheOrderTheyStarted)
{
    addAccount("ana@example.com");
    keychain.setHolding(true);
    // The sign-in finishes although its write is held back, so login does not wait for the
    // keychain.
    run(controller->login("ana@example.com", "Secreto123"));
    ASSERT_EQ(keychain.heldCount(), 1) << "the write of the sign-in";
    // Tracked, not run to its end: the sign-out cannot finish while the write before it is held.
    auto logout = test::track(controller->logout());
    EXPECT_EQ(keychain.heldCount(), 1) << "the removal waits for the write to finish";
    EXPECT_FALSE(logout.done());
    // Whichever operation the keychain would rather finish first, it only ever has one.
    while (keychain.releaseNewest()) { }
    ASSERT_TRUE(logout.done());
    keychain.setHolding(false);
    EXPECT_EQ(keychain.calls(), (QStringList{"write kestrovel_account", "remove kestrovel_account"}));
    EXPECT_EQ(stored(), std::nullopt) << "a write started before the sign-out never brings the account back";

    // A new controller on the same keychain confirms the result from the outside: there is no
    // account left to restore.
    auto fresh = makeController();
    run(fresh->load());
    EXPECT_FALSE(fresh->account());
}

TEST_F(AccountControllerTest, ASignOutOnAKeychainThatRefusesDeletesStillNeverRestores)
{
    addAccount("ana@example.com");
    run(controller->login("ana@example.com", "Secreto123"));
    const QString token = controller->account()->token;
    // The old file holds the same account, so the sign-out has two places to clear, and the
    // keychain will refuse its part.
    writeLegacyFile(record(token, "ana@example.com").toUtf8());
    keychain.setRefuseDeletes(true);
    LogCapture log;
    run(controller->logout());
    EXPECT_FALSE(controller->account());
    // One notification for the sign-in and one for the sign-out; the refused deletions add none.
    EXPECT_EQ(notifications, 2);
    EXPECT_FALSE(QFile::exists(legacyFile));
    EXPECT_EQ(keychain.calls().count("remove kestrovel_account"), 2) << "retried once";
    // Deletes are refused but writes are not, so the record can still be replaced by a mark that
    // says signed out.
    EXPECT_TRUE(log.contains("Account: the account is marked as signed out in the keychain."));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(token)) << line.toStdString();

    // Even an older file that reappears is not taken for the signed-out account.
    writeLegacyFile(record(token, "ana@example.com").toUtf8());
    // The next start finds the mark in the keychain, restores nothing from the file and removes
    // it.
    auto fresh = makeController();
    run(fresh->load());
    EXPECT_FALSE(fresh->account());
    EXPECT_FALSE(QFile::exists(legacyFile));
}

TEST_F(AccountControllerTest, AKeychainThatRefusesEverythingIsReportedWithoutSecrets)
{
    addAccount("ana@example.com");
    keychain.setRefuseWrites(true);
    keychain.setRefuseDeletes(true);
    LogCapture log;
    // The write is refused, yet the sign-in stands: the account lives in memory and only its
    // storage is reported.
    run(controller->login("ana@example.com", "Secreto123"));
    ASSERT_TRUE(controller->account()) << "the account stays in use for this run";
    const QString token = controller->account()->token;
    run(controller->logout());
    EXPECT_FALSE(controller->account());
    EXPECT_TRUE(log.contains("Account: could not store the account in the keychain: the keychain refused the write"));
    // Without any lines the loop below would pass having checked nothing.
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Secreto123"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Bearer"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("authorization"), Qt::CaseInsensitive)) << line.toStdString();
    }
}

TEST_F(AccountControllerTest, AfterSignOutNothingIsSentAndTheFlagIsFalse)
{
    addAccount("ana@example.com", true);
    run(controller->login("ana@example.com", "Secreto123"));
    ASSERT_TRUE(waitForHeartbeats(1));
    run(controller->logout());
    // Drops the requests made so far, so the list at the end shows only what was sent after the
    // sign-out.
    standin.clearRequests();
    run(controller->resendVerification());
    auto refreshed = run(controller->refreshVerification());
    // The service has this account as verified, so false here comes from being signed out.
    EXPECT_FALSE(refreshed.value());
    // Sixty seconds would be enough for four beats if the timer were still running.
    scheduler.advance(60s);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(AccountControllerTest, RefreshVerificationAsksNowAndNotifiesAChange)
{
    addAccount("ana@example.com");
    run(controller->login("ana@example.com", "Secreto123"));
    ASSERT_TRUE(waitForHeartbeats(1));
    EXPECT_FALSE(run(controller->refreshVerification()).value());
    standin.verifyEmail("ana@example.com");
    EXPECT_TRUE(run(controller->refreshVerification()).value());
    EXPECT_EQ(notifications, 2);
    // One beat from the sign-in and one for each of the two refreshes. No fake time has passed, so
    // the 15 s timer adds none.
    EXPECT_EQ(heartbeats(), 3);
}

TEST_F(AccountControllerTest, RefreshVerificationWithTheServiceUnreachableReturnsTheStoredFlag)
{
    const QString token = addAccount("ana@example.com");
    keychain.put(AccountController::keychainKey(), record(token, "ana@example.com", true));
    // Closed before load(), so the first beat goes unanswered as well, and the stored flag has to
    // survive both failures.
    standin.close();
    run(controller->load());
    EXPECT_TRUE(run(controller->refreshVerification()).value());
    EXPECT_TRUE(controller->account()->emailVerified);
}

TEST_F(AccountControllerTest, CheckVerificationTellsAnUnansweredBeatFromAFalseFlag)
{
    struct Case {
        const char* name;
        bool verifiedOnService;
        std::optional<QByteArray> heartbeatAnswer; // a canned answer instead of the service's own
        bool serviceClosed;
        VerificationCheck expected;
        bool flagAfter;
    };
    // The closed service comes last: it stays closed.
    const Case cases[] = {
        {"verified on the service", true, std::nullopt, false, VerificationCheck::Verified, true},
        {"still unverified", false, std::nullopt, false, VerificationCheck::NotVerified, false},
        {"answer without a flag", true, QByteArray(R"({"emailVerified":"yes"})"), false, VerificationCheck::Unanswered,
         false},
        {"service unreachable", true, std::nullopt, true, VerificationCheck::Unanswered, false},
    };
    // Each case sends two beats, one from load() and one from the check, and the count at the
    // service is never reset. The cases thus wait for beats 1, 3, 5 and 7, and the addresses
    // become rider0, rider2, rider4 and rider6.
    int beats = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString email = QStringLiteral("rider%1@example.com").arg(beats);
        // Replacing the controller destroys the one of the previous case, so its timer cannot add
        // beats to the count.
        controller = makeController();
        const QString token = addAccount(email);
        keychain.put(AccountController::keychainKey(), record(token, email, false));
        run(controller->load());
        ASSERT_TRUE(waitForHeartbeats(++beats));
        // Forgets the notification from load(), so the last check counts only what
        // checkVerification causes.
        notifications = 0;
        if (c.verifiedOnService)
            standin.verifyEmail(email);
        // Added only after the beat from load() has been answered, so it is the check that
        // receives it.
        if (c.heartbeatAnswer)
            standin.addFault("POST", kHeartbeat, standin::Fault{.body = *c.heartbeatAnswer});
        if (c.serviceClosed)
            standin.close();
        EXPECT_EQ(run(controller->checkVerification()).value(), c.expected);
        EXPECT_EQ(controller->account()->emailVerified, c.flagAfter);
        // Each case starts with the flag false, so only a change to true may notify: once in the
        // first case, not at all in the others.
        EXPECT_EQ(notifications, c.flagAfter ? 1 : 0);
        ++beats;
    }
}

TEST_F(AccountControllerTest, CheckVerificationSignedOutSendsNothing)
{
    // Signed out gives NotVerified, not Unanswered: that result is kept for a beat that was sent,
    // or tried, without a usable answer.
    EXPECT_EQ(run(controller->checkVerification()).value(), VerificationCheck::NotVerified);
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(AccountControllerTest, ResendSendsTheTokenAndPassesRefusalsOn)
{
    addAccount("ana@example.com");
    run(controller->login("ana@example.com", "Secreto123"));
    auto sent = run(controller->resendVerification());
    EXPECT_FALSE(sent.failed()) << sent.errorMessage();
    EXPECT_EQ(standin.verificationMailsSent("ana@example.com"), 1);
    EXPECT_EQ(standin.requestsTo("POST", "/api/auth/resend").front().header("authorization"),
              "Bearer " + controller->account()->token.toUtf8());

    standin.addFault("POST", "/api/auth/resend",
                     standin::Fault{.status = 429, .body = QByteArray(R"({"error":"Esperá un rato"})")});
    // The text of the service's refusal reaches the caller unchanged, so it can be shown to the
    // rider.
    EXPECT_EQ(test::refusalOf(run(controller->resendVerification())), QStringLiteral("Esperá un rato"));
}

TEST_F(AccountControllerTest, DestroyingItStopsTheHeartbeatAndEndsTheRequestsInFlight)
{
    addAccount("ana@example.com");
    standin.addFault("POST", kHeartbeat, standin::Fault{.delay = 5s});
    run(controller->login("ana@example.com", "Secreto123"));
    ASSERT_TRUE(test::waitUntil([&] { return heartbeats() == 1; }));
    standin.addFault("POST", "/api/auth/token", standin::Fault{.delay = 5s});
    // Tracked so that the request stays open while the controller is destroyed below.
    auto signingIn = test::track(controller->login("ana@example.com", "Secreto123"));
    // The first token request was the completed sign-in above and the second is the delayed one,
    // so a count of 2 means that it has reached the service.
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", "/api/auth/token") == 2; }));

    controller.reset();
    // Asserted right after the reset, without processing events: the waiting caller is told during
    // the destruction.
    ASSERT_TRUE(signingIn.done()) << "the request in flight ends with the controller";
    EXPECT_EQ(test::networkErrorOf(signingIn), QNetworkReply::OperationCanceledError);
    standin.verifyEmail("ana@example.com");
    // Long enough for both delayed answers, due after 5 s, and for four heartbeat periods. The
    // beat count and the notification from the first sign-in must stay as they were.
    scheduler.advance(60s);
    EXPECT_EQ(heartbeats(), 1);
    EXPECT_EQ(notifications, 1);
}

} // namespace
