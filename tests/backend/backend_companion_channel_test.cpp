#include "backend/backend_companion_channel.h"

#include "core/json_read.h"
#include "signed_in_fixture.h"

using namespace kestrovel;

namespace {

const QByteArray kState = "/api/ride/state";
const QByteArray kCommands = "/api/ride/commands";
using standin::Fault;

class BackendCompanionChannelTest : public test::SignedInFixture {
protected:
    // Signed in as the controller would be after an auth answer carrying `token`.
    void adopt(const QString& token)
    {
        Json answer = Json::object();
        answer["token"] = token.toStdString();
        answer["profile"] = Json{{"id", "u-1"}, {"name", "Ana"}, {"email", "ana@example.com"}};
        accounts->apply(answer);
    }

    int rideRequests() const { return standin.countOf("POST", kState) + standin.countOf("GET", kCommands); }
};

TEST_F(BackendCompanionChannelTest, WithoutATokenBothFailBeforeAnyRequest)
{
    BackendCompanionChannel channel{SignedInClient(*accounts)};
    EXPECT_FALSE(channel.isSignedIn());
    EXPECT_TRUE(run(channel.publishState(Json{{"mode", "home"}})).failed());
    EXPECT_TRUE(run(channel.takeCommands()).failed());

    // An account whose token is empty counts as signed in, yet nothing goes out with it.
    adopt(QString());
    EXPECT_TRUE(channel.isSignedIn());
    EXPECT_TRUE(run(channel.publishState(Json{{"mode", "home"}})).failed());
    EXPECT_TRUE(run(channel.takeCommands()).failed());
    EXPECT_EQ(rideRequests(), 0);
}

TEST_F(BackendCompanionChannelTest, EachRequestCarriesTheTokenOfItsMoment)
{
    BackendCompanionChannel channel{SignedInClient(*accounts)};
    const QString ana = signIn(QStringLiteral("ana@example.com"));
    ASSERT_TRUE(channel.isSignedIn());
    const Json state = Json::parse(R"({"mode":"workout","running":true,"elapsedSeconds":12})");
    ASSERT_FALSE(run(channel.publishState(state)).failed());
    run(accounts->logout());
    EXPECT_FALSE(channel.isSignedIn());
    const QString bea = signIn(QStringLiteral("bea@example.com"));
    ASSERT_FALSE(run(channel.takeCommands()).failed());

    const auto published = standin.requestsTo("POST", kState);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.front().header("authorization"), "Bearer " + ana.toUtf8());
    EXPECT_EQ(published.front().body, QByteArray::fromStdString(state.dump())) << "the map as it is, keys in order";
    EXPECT_EQ(standin.rideStateOf(QStringLiteral("ana@example.com")), state);
    EXPECT_EQ(standin.requestsTo("GET", kCommands).front().header("authorization"), "Bearer " + bea.toUtf8());
}

TEST_F(BackendCompanionChannelTest, TakesTheBatchAndFailsOnAnAnswerNotToTrust)
{
    struct Case {
        const char* what;
        Fault answer;
        bool fails;
        size_t commands;
    };
    const Case cases[] = {
        {"two commands, one malformed",
         Fault{.body = R"({"companionConnected":true,"commands":[{"type":3},)"
                       R"({"type":"pause"}]})"},
         false, 1},
        {"commands not a list", Fault{.body = R"({"companionConnected":true,"commands":"pause"})"}, true, 0},
        {"not JSON", Fault{.body = "oops"}, true, 0},
        {"a failing service", Fault{.status = 500, .body = R"({"error":"x"})"}, true, 0},
    };
    BackendCompanionChannel channel{SignedInClient(*accounts)};
    signIn();
    for (const auto& c : cases) {
        standin.addFault("GET", kCommands, c.answer);
        const auto taken = run(channel.takeCommands());
        ASSERT_EQ(taken.failed(), c.fails) << c.what;
        if (c.fails)
            continue;
        EXPECT_TRUE(taken.value().companionConnected) << c.what;
        EXPECT_EQ(taken.value().commands.size(), c.commands) << c.what;
        EXPECT_EQ(taken.value().skipped, 1) << c.what;
    }
}

} // namespace
