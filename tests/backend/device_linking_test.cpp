#include "backend/account_controller.h"
#include "backend/device_linking.h"
#include "backend_fixture.h"
#include "fake_device_info.h"
#include "fake_keychain.h"

#include <QTemporaryDir>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

const QByteArray kDevice = "/api/auth/device";
const QByteArray kClaim = "/api/auth/device/token";

class DeviceLinkingTest : public test::BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        accounts = std::make_unique<AccountController>(
            keychain, scheduler,
            AccountController::Settings{standin.baseUrl(), dir.filePath(QStringLiteral("kestrovel_account.json"))});
        flow = std::make_unique<DeviceLinking>(*accounts, device, clock, scheduler);
        QObject::connect(flow.get(), &Observable::changed, flow.get(), [this] { ++notifications; });
    }

    void answerCodeRequestWith(const QByteArray& body)
    {
        standin.addFault("POST", kDevice, standin::Fault{.body = body});
    }

    // Moves fake time to the next poll and waits for its answer to be handled.
    void nextPoll()
    {
        const int before = standin.countOf("POST", kClaim);
        scheduler.advance(scheduler.nextDueIn().value_or(Micros{0}));
        test::waitUntil(
            [&] { return standin.countOf("POST", kClaim) > before && accounts->client().requestsInFlight() == 0; });
    }

    int claims() const { return standin.countOf("POST", kClaim); }

    FakeKeychain keychain;
    FakeDeviceInfo device;
    QTemporaryDir dir;
    std::unique_ptr<AccountController> accounts;
    std::unique_ptr<DeviceLinking> flow;
    int notifications = 0;
};

TEST_F(DeviceLinkingTest, AnAnswerWithoutExpiryOrIntervalLastsFiveMinutesPolledEveryThreeSeconds)
{
    answerCodeRequestWith(R"({"deviceCode":"dc-1"})");
    run(flow->start());
    EXPECT_EQ(flow->step(), LinkingStep::Waiting);
    EXPECT_EQ(flow->deviceCode(), QStringLiteral("dc-1"));
    EXPECT_EQ(flow->userCode(), std::nullopt);
    EXPECT_EQ(flow->verificationUrl(), std::nullopt);
    EXPECT_EQ(flow->remaining(), Micros{300s});
    EXPECT_EQ(flow->pollInterval(), Micros{3s});
    EXPECT_EQ(scheduler.nextDueIn(), Micros{3s});
    scheduler.advance(2999ms);
    EXPECT_EQ(claims(), 0);
    nextPoll();
    ASSERT_EQ(claims(), 1);
    EXPECT_EQ(standin.requestsTo("POST", kClaim).front().body, R"({"deviceCode":"dc-1"})");
    EXPECT_EQ(flow->step(), LinkingStep::Waiting) << "the stand-in does not know dc-1: a failure, ignored";
    EXPECT_EQ(flow->remaining(), Micros{297s});
}

TEST_F(DeviceLinkingTest, ThePollIntervalIsAtLeastOneSecondAndFiguresAreCutToWholeSeconds)
{
    struct Case {
        const char* answer;
        Micros interval;
        Micros expiry;
    };
    const Case cases[] = {
        {R"({"deviceCode":"d","interval":0})", 1s, 300s},
        {R"({"deviceCode":"d","interval":-5})", 1s, 300s},
        {R"({"deviceCode":"d","interval":0.9})", 1s, 300s},
        {R"({"deviceCode":"d","interval":2.7,"expiresIn":59.9})", 2s, 59s},
        {R"({"deviceCode":"d","interval":1e300,"expiresIn":-4})", 86400s, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        answerCodeRequestWith(c.answer);
        run(flow->start());
        ASSERT_EQ(flow->step(), LinkingStep::Waiting);
        EXPECT_EQ(flow->pollInterval(), c.interval);
        EXPECT_EQ(flow->remaining(), c.expiry);
        EXPECT_EQ(scheduler.nextDueIn(), c.interval);
    }
}

TEST_F(DeviceLinkingTest, TheCountdownEndsTheWaitWithoutAskingTheService)
{
    standin.settings().deviceCodeExpiresIn = 6;
    run(flow->start());
    ASSERT_EQ(flow->step(), LinkingStep::Waiting);
    EXPECT_TRUE(flow->userCode());
    EXPECT_TRUE(flow->verificationUrl()->startsWith(standin.baseUrl() + "/vincular?code="));
    nextPoll();
    EXPECT_EQ(claims(), 1);
    EXPECT_EQ(flow->step(), LinkingStep::Waiting);
    scheduler.advance(3s);
    EXPECT_EQ(flow->step(), LinkingStep::Expired);
    EXPECT_EQ(flow->remaining(), Micros{0});
    EXPECT_EQ(claims(), 1) << "no request at expiry";
    scheduler.advance(30s);
    EXPECT_EQ(claims(), 1) << "the timer stopped";
}

TEST_F(DeviceLinkingTest, ThePhonesApprovalSignsThisComputerIn)
{
    addAccount("ana@example.com", true);
    run(flow->start());
    ASSERT_EQ(flow->step(), LinkingStep::Waiting);
    EXPECT_EQ(standin.requestsTo("POST", kDevice).front().body, R"({"deviceName":"Taller"})");
    nextPoll();
    EXPECT_EQ(flow->step(), LinkingStep::Waiting);
    ASSERT_TRUE(standin.approveDevice(*flow->userCode(), "ana@example.com"));
    nextPoll();
    EXPECT_EQ(flow->step(), LinkingStep::Linked);
    ASSERT_TRUE(accounts->account());
    EXPECT_EQ(accounts->account()->email, QStringLiteral("ana@example.com"));
    EXPECT_TRUE(accounts->account()->emailVerified);
    EXPECT_TRUE(keychain.value(AccountController::keychainKey()));
    const int claimsAtSignIn = claims();
    scheduler.advance(30s);
    EXPECT_EQ(claims(), claimsAtSignIn);
}

TEST_F(DeviceLinkingTest, TheServiceSayingExpiredEndsTheWait)
{
    answerCodeRequestWith(R"({"deviceCode":"dc-1","interval":2})");
    standin.addFault("POST", kClaim, standin::Fault{.body = QByteArray(R"({"estado":"vencido"})")});
    run(flow->start());
    nextPoll();
    EXPECT_EQ(flow->step(), LinkingStep::Expired);
}

TEST_F(DeviceLinkingTest, OtherPollAnswersKeepWaitingAndRedraw)
{
    answerCodeRequestWith(R"({"deviceCode":"dc-1"})");
    for (const QByteArray& body :
         {QByteArray(R"({"estado":"pendiente"})"), QByteArray("{}"), QByteArray(R"({"estado":null})")})
        standin.addFault("POST", kClaim, standin::Fault{.body = body});
    standin.addFault("POST", kClaim, standin::Fault{.body = QByteArray(R"({"estado":"listo"})")});
    standin.addFault("POST", kClaim, standin::Fault{.body = QByteArray(R"({"estado":3})")});
    run(flow->start());
    for (int poll = 1; poll <= 3; ++poll) {
        SCOPED_TRACE(poll);
        const int before = notifications;
        nextPoll();
        EXPECT_EQ(flow->step(), LinkingStep::Waiting);
        EXPECT_EQ(notifications, before + 1);
    }
    for (int poll = 4; poll <= 5; ++poll) {
        SCOPED_TRACE(poll);
        nextPoll();
        EXPECT_EQ(flow->step(), LinkingStep::Waiting) << "an unusable answer is a failure, ignored";
        EXPECT_FALSE(accounts->account());
    }
}

TEST_F(DeviceLinkingTest, ARefusedCodeRequestShowsTheServicesText)
{
    standin.addFault("POST", kDevice,
                     standin::Fault{.status = 503, .body = QByteArray(R"({"error":"Servicio en mantenimiento"})")});
    run(flow->start());
    EXPECT_EQ(flow->step(), LinkingStep::Error);
    EXPECT_EQ(flow->error(), QStringLiteral("Servicio en mantenimiento"));
    EXPECT_EQ(scheduler.pendingCount(), 0);

    run(flow->start());
    EXPECT_EQ(flow->step(), LinkingStep::Waiting) << "starting again after a failure";
    EXPECT_EQ(flow->error(), std::nullopt);
}

TEST_F(DeviceLinkingTest, AnAnswerWithoutDeviceCodeFailsWithTheTypeDescription)
{
    answerCodeRequestWith(R"({"userCode":"ABCD-EFGH"})");
    run(flow->start());
    EXPECT_EQ(flow->step(), LinkingStep::Error);
    ASSERT_TRUE(flow->error());
    EXPECT_TRUE(flow->error()->contains("deviceCode")) << flow->error()->toStdString();
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(DeviceLinkingTest, TheDeviceNameFallsBackToKestrovel)
{
    for (const std::optional<QString>& name :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("  "))}) {
        standin.clearRequests();
        device.name = name;
        run(flow->start());
        ASSERT_EQ(standin.requestsTo("POST", kDevice).size(), 1u);
        EXPECT_EQ(standin.requestsTo("POST", kDevice).front().body, R"({"deviceName":"Kestrovel"})");
    }
}

TEST_F(DeviceLinkingTest, DestroyedItSendsNoMorePolls)
{
    run(flow->start());
    nextPoll();
    const int before = claims();
    flow.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(60s);
    EXPECT_EQ(claims(), before);
}

TEST_F(DeviceLinkingTest, AnApprovalAnsweredAfterTheFlowIsGoneHasNoEffect)
{
    addAccount("ana@example.com");
    int accountChanges = 0;
    QObject::connect(accounts.get(), &Observable::changed, accounts.get(), [&] { ++accountChanges; });
    run(flow->start());
    ASSERT_TRUE(standin.approveDevice(*flow->userCode(), "ana@example.com"));
    standin.addFault("POST", kClaim, standin::Fault{.delay = 5s});
    scheduler.advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return claims() == 1; }));
    flow.reset();
    scheduler.advance(5s);
    ASSERT_TRUE(test::waitUntil([&] { return accounts->client().requestsInFlight() == 0; }));
    EXPECT_FALSE(accounts->account()) << "the phone's approval came too late for this computer";
    EXPECT_EQ(accountChanges, 0);
    EXPECT_EQ(keychain.calls(), QStringList{}) << "nothing stored";
}

TEST_F(DeviceLinkingTest, ACodeAnsweredAfterTheFlowIsGoneStartsNoPolling)
{
    standin.addFault("POST", kDevice, standin::Fault{.delay = 5s});
    auto started = test::track(flow->start());
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("POST", kDevice) == 1; }));
    flow.reset();
    scheduler.advance(5s);
    ASSERT_TRUE(test::waitDone(started));
    EXPECT_FALSE(started.failed());
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(60s);
    EXPECT_EQ(claims(), 0);
}

TEST_F(DeviceLinkingTest, StartingAgainDropsTheAnswersOfTheEarlierCode)
{
    addAccount("ana@example.com");
    answerCodeRequestWith(R"({"deviceCode":"old"})");
    run(flow->start());
    standin.addFault("POST", kClaim, standin::Fault{.body = QByteArray(R"({"estado":"vencido"})"), .delay = 5s});
    scheduler.advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return claims() == 1; }));
    run(flow->start());
    ASSERT_EQ(flow->step(), LinkingStep::Waiting);
    EXPECT_NE(flow->deviceCode(), QStringLiteral("old"));
    scheduler.advance(5s);
    ASSERT_TRUE(test::waitUntil([&] { return claims() == 2 && accounts->client().requestsInFlight() == 0; }));
    EXPECT_EQ(flow->step(), LinkingStep::Waiting) << "the old code's expiry does not end the new wait";
}

TEST_F(DeviceLinkingTest, StoppedItPollsNoMoreAndIgnoresAnApprovalOnItsWay)
{
    addAccount("ana@example.com");
    run(flow->start());
    ASSERT_TRUE(standin.approveDevice(*flow->userCode(), "ana@example.com"));
    standin.addFault("POST", kClaim, standin::Fault{.delay = 5s});
    scheduler.advance(3s);
    ASSERT_TRUE(test::waitUntil([&] { return claims() == 1; }));
    const int notificationsBefore = notifications;
    flow->stop();
    scheduler.advance(60s);
    ASSERT_TRUE(test::waitUntil([&] { return accounts->client().requestsInFlight() == 0; }));
    EXPECT_EQ(claims(), 1);
    EXPECT_FALSE(accounts->account());
    EXPECT_EQ(flow->step(), LinkingStep::Waiting);
    EXPECT_EQ(notifications, notificationsBefore);
}

} // namespace
