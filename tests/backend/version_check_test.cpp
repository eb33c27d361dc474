/*
 * Checks how two version texts are compared, which entry of the server's answer belongs to this
 * platform, when a newer version is announced, and how the app's own version is loaded. The
 * comparison and loading tests call the code directly. The update tests share a fixture that
 * arranges a reply on the test backend, runs the asynchronous check to its end and hands back an
 * optional. Older versions, malformed answers and failed requests alike must come out as an empty
 * result, not as an error.
 */
#include "backend/app_version.h"
#include "backend/version_check.h"
#include "backend_fixture.h"
#include "fake_app_information.h"
#include "log_capture.h"

using namespace kestrovel;

namespace {

const QByteArray kVersion = "/api/version";

TEST(VersionCheckTest, ComparesTheFirstThreeParts)
{
    // A missing or unreadable part counts as 0, so "2.0" equals "2.0.0", "v1.2.3" equals "0.2.3",
    // and a first part too large for a number equals 0. A hyphen separates parts just as a dot
    // does, which makes "beta" in "1.4.0-beta" a fourth part that is ignored.
    const struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.10.0", "1.9.9", 1},
        {"1.9.9", "1.10.0", -1},
        {"2.0", "2.0.0", 0},
        {"1.2.3+45", "1.2.3+44", 0},
        {"1.2.x", "1.2.0", 0},
        {"1.2.3.9", "1.2.3", 0},
        {" 1.4.1 ", "1.4.0", 1},
        {"1.4.0-beta", "1.4.0", 0},
        {"1-2-3", "1.2.3", 0},
        {"", "0.0.0", 0},
        {"0.0.1", "", 1},
        {"v1.2.3", "0.2.3", 0},
        {"99999999999999999999.0.0", "0.0.0", 0},
        {"1.2.3", "1.2.4", -1},
        {"10", "9.99.99", 1},
    };
    for (const auto& c : cases) {
        const int result = compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Reduces the result to -1, 0 or 1, because the size of a difference is not fixed at one.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
    // The value is the difference at the first part that differs: 5 - 2 = 3.
    EXPECT_EQ(compareVersions(QStringLiteral("1.5.0"), QStringLiteral("1.2.0")), 3);
}

TEST(VersionCheckTest, ThisPlatformsEntry)
{
#ifdef Q_OS_MACOS
    EXPECT_EQ(versionEntryKey(), QStringLiteral("mac"));
#else
    EXPECT_EQ(versionEntryKey(), QStringLiteral("linux"));
#endif
}

class CheckForNewVersionTest : public test::BackendFixture {
protected:
    void SetUp() override
    {
        BackendFixture::SetUp();
        client = std::make_unique<BackendClient>(standin.baseUrl(), scheduler);
    }

    // An answer, when given, is registered before the request starts. Without one, the request
    // meets whatever the test itself has arranged, which is how the failure cases use it.
    std::optional<NewVersion> check(const QString& current, std::optional<QByteArray> answer = std::nullopt)
    {
        if (answer)
            standin.addFault("GET", kVersion, standin::Fault{.body = *answer});
        return run(checkForNewVersion(*client, current)).value();
    }
    // An answer whose entry for this platform is `entry`.
    static QByteArray answerWith(const char* entry)
    {
        // The entry goes in as raw JSON, so a text value must bring its own quotes.
        return QByteArray("{\"") + versionEntryKey().toLatin1() + "\": " + entry + "}";
    }

    std::unique_ptr<BackendClient> client;
};

TEST_F(CheckForNewVersionTest, ANewerVersionIsAnnouncedTrimmed)
{
    const auto newVersion
        = check(QStringLiteral("1.4.0"),
                answerWith(R"({"version": "  1.4.1 ", "url": " https://kestrovel.app/descargar/1.4.1 "})"));
    ASSERT_TRUE(newVersion);
    EXPECT_EQ(*newVersion,
              (NewVersion{QStringLiteral("1.4.1"), QStringLiteral("https://kestrovel.app/descargar/1.4.1")}));
    EXPECT_EQ(standin.requestsTo("GET", kVersion).front().header("authorization"), QByteArray())
        << "no account is needed";
}

TEST_F(CheckForNewVersionTest, TheSameOrAnOlderVersionGivesNothing)
{
    EXPECT_EQ(check(QStringLiteral("1.4.0"), answerWith(R"({"version": "1.4.0"})")), std::nullopt);
    EXPECT_EQ(check(QStringLiteral("1.4.0"), answerWith(R"({"version": "1.3.9"})")), std::nullopt);
    // What follows the plus sign does not make a version newer.
    EXPECT_EQ(check(QStringLiteral("1.4.0"), answerWith(R"({"version": "1.4.0+99"})")), std::nullopt);
}

TEST_F(CheckForNewVersionTest, OnlyAnHttpsDownloadLinkIsKept)
{
    const struct Case {
        const char* url;
        std::optional<QString> kept;
    } cases[] = {
        {R"("https://kestrovel.app/d")", QStringLiteral("https://kestrovel.app/d")},
        {R"("http://kestrovel.app/d")", std::nullopt},
        {"\"javascript:alert(1)\"", std::nullopt},
        {R"("file:///etc/passwd")", std::nullopt},
        {R"("https://")", std::nullopt},
        {R"("   ")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto newVersion
            = check(QStringLiteral("1.0.0"),
                    answerWith((std::string(R"({"version": "2.0.0", "url": )") + c.url + "}").c_str()));
        // A refused link costs only the link: the version is still announced, with no url.
        ASSERT_TRUE(newVersion) << c.url;
        EXPECT_EQ(newVersion->url, c.kept) << c.url;
    }
}

TEST_F(CheckForNewVersionTest, AnythingElseGivesNothing)
{
    LogCapture log;
    // This has to come first, since the count of 0 below would no longer hold after another check
    // had sent its request.
    EXPECT_EQ(check(QString()), std::nullopt);
    EXPECT_EQ(standin.countOf("GET", kVersion), 0) << "an unread running version asks nothing";

    // A url of the wrong type, such as 3, discards the whole entry, whereas a null or non-https
    // url only loses the link.
    const QByteArray answers[] = {
        R"({"mac": {"version": "9.0.0", "url": "https://kestrovel.app/mac"}})",
        answerWith(R"("9.0.0")"),
        answerWith(R"({"url": "https://kestrovel.app/d"})"),
        answerWith(R"({"version": "   "})"),
        answerWith(R"({"version": 9})"),
        answerWith(R"({"version": "9.0.0", "url": 3})"),
        "[]",
        "<html></html>",
    };
    for (const QByteArray& answer : answers)
        EXPECT_EQ(check(QStringLiteral("1.0.0"), answer), std::nullopt) << answer.toStdString();
    standin.addFault("GET", kVersion, standin::Fault{.status = 500});
    EXPECT_EQ(check(QStringLiteral("1.0.0")), std::nullopt);
    // The drop applies to every request, so a repeated attempt could not succeed either.
    standin.addFault("GET", kVersion, standin::Fault{.drop = true, .times = standin::Fault::kEvery});
    EXPECT_EQ(check(QStringLiteral("1.0.0")), std::nullopt);
}

TEST(VersionAppTest, ReadsBothFactsOrNeither)
{
    FakeAppInformation info;
    info.versionText = QStringLiteral("1.4.0");
    info.buildNumberText = QStringLiteral("57");
    const AppVersion version = AppVersion::load(info);
    EXPECT_EQ(version, (AppVersion{QStringLiteral("1.4.0"), QStringLiteral("57")}));
    EXPECT_EQ(version.label(), QStringLiteral("v1.4.0"));

    // The version text is still set here, yet the result must be entirely default: one missing
    // fact discards the other.
    info.buildNumberText.reset();
    // Created after the first load, so the single line counted belongs to the failed one.
    LogCapture log;
    EXPECT_EQ(AppVersion::load(info), AppVersion{});
    EXPECT_EQ(log.lines().size(), 1);
}

} // namespace
