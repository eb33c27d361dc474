#include "ride_flow_fixture.h"

#include <QElapsedTimer>

#include <algorithm>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

constexpr char kCompanionPage[] = "kestrovel::CompanionScreen";

// The companion needs no full minute of riding; a run that asks for less gets less.
constexpr int kRideSeconds = 20;

// One request of the stand-in's log, read back as the test needs it.
struct Logged {
    QByteArray authorization;
    ParsedJson body;
};

std::vector<Logged> loggedTo(const standin::StandinService& standin, const char* method, const char* path,
                             std::size_t from = 0)
{
    std::vector<Logged> found;
    const std::vector<standin::HttpRequest>& all = standin.requests();
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].method != method || all[i].path != path)
            continue;
        ParsedJson body = ParsedJson::parse(all[i].body.toStdString(), nullptr, false);
        found.push_back(Logged{all[i].header("authorization"), body.is_object() ? body : ParsedJson::object()});
    }
    return found;
}

// The second computer: the same built app, its own data and settings folders, its own control socket and its own
// keyring (scripts/own_keyring.sh), so that its sign-in neither reads nor replaces the first one's token.
class CompanionFlowTest : public RideFlowFixture {
protected:
    std::unique_ptr<AppSession> startSecondApp()
    {
        auto session = std::make_unique<AppSession>(AppSessionOptions{
            .program = QStringLiteral(KESTROVEL_HOST_PROGRAM),
            .dataHome = dir.filePath(QStringLiteral("second-data")),
            .configHome = dir.filePath(QStringLiteral("second-config")),
            .baseUrl = standin.baseUrl(),
            .socket = dir.filePath(QStringLiteral("second-control")),
            .trace = traceFile(QStringLiteral("second-trace")),
            .wrapper = {QStringLiteral("bash"), QStringLiteral(KESTROVEL_SOURCE_DIR "/scripts/own_keyring.sh")},
        });
        EXPECT_TRUE(session->start()) << "the second app did not open its control endpoint";
        return session;
    }
};

TEST_F(CompanionFlowTest, SecondComputerFollowsTheRidePausesAndResumesIt)
{
    const int seconds = std::min(rideSeconds(), kRideSeconds);
    std::unique_ptr<AppSession> riding = startApp();
    AppDriver& bike = riding->driver();
    ASSERT_NO_FATAL_FAILURE(signIn(bike));

    // Both run at once, each holding its own data folder.
    std::unique_ptr<AppSession> second = startSecondApp();
    AppDriver& remote = second->driver();
    ASSERT_NO_FATAL_FAILURE(signIn(remote));
    ASSERT_EQ(riding->process().state(), QProcess::Running) << "the first app went when the second one started";

    ASSERT_NO_FATAL_FAILURE(startWorkoutRide(bike));
    QElapsedTimer sinceStart;
    sinceStart.start();

    // The companion opens from the hub's tile and shows the ride: its workout view with the pause control.
    ASSERT_EQ(remote.clickItemOf(QStringLiteral("kestrovel::CompanionTile")), QString());
    ASSERT_TRUE(remote.waitForTop(QString::fromLatin1(kCompanionPage)));
    ASSERT_TRUE(remote.waitForText(QStringLiteral("Pausar"))) << "the companion does not show the ride";
    ASSERT_TRUE(remote.waitForText(QStringLiteral("Terminar")));
    ASSERT_NO_FATAL_FAILURE(rideOn(bike, QString::fromLatin1(kRidePage), seconds / 4));

    const std::size_t beforeCommands = standin.requests().size();
    ASSERT_EQ(remote.click(QStringLiteral("Pausar")), QString());
    ASSERT_TRUE(bike.waitForText(QStringLiteral("Reanudar"))) << "the riding app did not obey the pause";
    QElapsedTimer sincePause;
    sincePause.start();
    ASSERT_TRUE(remote.waitForText(QStringLiteral("Reanudar"))) << "the companion does not show the pause";
    ASSERT_NO_FATAL_FAILURE(photograph(remote, QStringLiteral("companion")));
    ASSERT_NO_FATAL_FAILURE(rideOn(bike, QString::fromLatin1(kRidePage), 4));

    ASSERT_EQ(remote.click(QStringLiteral("Reanudar")), QString());
    ASSERT_TRUE(bike.waitForText(QStringLiteral("Pausar"))) << "the riding app did not obey the resume";
    const qint64 pausedMs = sincePause.elapsed();
    ASSERT_TRUE(remote.waitForText(QStringLiteral("Pausar"))) << "the companion does not show the resume";
    ASSERT_NO_FATAL_FAILURE(rideOn(bike, QString::fromLatin1(kRidePage), seconds / 2));

    // From outside: the companion's two commands in tap order, taken by the riding app; its state posts went from
    // paused to riding again; the two computers spoke with tokens of their own.
    const std::vector<Logged> commands = loggedTo(standin, "POST", "/api/ride/command", beforeCommands);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].body.value("type", std::string()), "pause");
    EXPECT_EQ(commands[1].body.value("type", std::string()), "resume");
    EXPECT_GT(standin.countOf("GET", "/api/ride/commands"), 0);
    EXPECT_GT(standin.countOf("GET", "/api/ride/state"), 0);
    const QByteArray remoteToken = commands[0].authorization;
    for (const Logged& post : loggedTo(standin, "POST", "/api/ride/state", beforeCommands))
        EXPECT_NE(post.authorization, remoteToken) << "the companion's own hub published under its page";
    std::vector<bool> pausedPosts;
    QByteArray ridingToken;
    for (const Logged& post : loggedTo(standin, "POST", "/api/ride/state")) {
        if (post.body.value("mode", std::string()) != "workout")
            continue;
        ridingToken = post.authorization;
        if (pausedPosts.empty() || pausedPosts.back() != post.body.value("paused", false))
            pausedPosts.push_back(post.body.value("paused", false));
    }
    EXPECT_EQ(pausedPosts, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(remoteToken.isEmpty());
    EXPECT_NE(ridingToken, remoteToken);

    ASSERT_EQ(bike.clickItemOf(QStringLiteral("kestrovel::EndButton")), QString());
    ASSERT_NO_FATAL_FAILURE(confirmEnd(bike));
    const qint64 riddenMs = sinceStart.elapsed() - pausedMs;
    ASSERT_TRUE(bike.waitForText(QStringLiteral("Guardar workout"))) << "no completion view";
    ASSERT_EQ(bike.click(QStringLiteral("Guardar workout")), QString());
    ASSERT_TRUE(bike.waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{60}))
        << "the hub did not come back after the save";
    // The companion follows the riding app back to its hub.
    EXPECT_TRUE(remote.waitForText(QStringLiteral("ENTRENAMIENTOS"))) << "the companion did not follow to the hub";

    const QStringList rides = rowsOf(databaseFile(), "SELECT duration_seconds FROM sessions WHERE deleted_at IS NULL");
    ASSERT_EQ(rides.size(), 1) << rides.join(u',').toStdString();
    // The pause is in neither the moving time (seen from here, it began and ended a poll late at most) nor the
    // samples, one for each moving second.
    const int duration = rides.front().toInt();
    EXPECT_LE(duration, riddenMs / 1000 + 2) << "the pause was counted: " << pausedMs << " ms paused";
    EXPECT_GE(duration, seconds / 2);
    const int samples = numberOf("SELECT count(*) FROM samples");
    EXPECT_EQ(samples, duration);
    EXPECT_TRUE(waitUntil([&] { return standin.countOf("POST", "/api/sessions") >= 1; }, std::chrono::seconds{60}))
        << "the ride was not uploaded";

    EXPECT_TRUE(second->quit()) << "the companion did not end cleanly: state " << second->process().state() << ", exit "
                                << second->process().exitCode();
    EXPECT_TRUE(riding->quit()) << "the riding app did not end cleanly";
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
    EXPECT_EQ(standin.ridesOf(QString::fromLatin1(kEmail)).size(), 1u);
}

} // namespace
