#include "app_flow_fixture.h"

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

class FirstStartFlowTest : public AppFlowFixture {
protected:
    // Not kEmail, which SetUp() has already added as a verified account: the sign-up flow needs an
    // address that starts out unconfirmed.
    static constexpr char kNewEmail[] = "ana@kestrovel.test";
};

TEST_F(FirstStartFlowTest, SignUpConfirmHubThenASecondStartGoesStraightToTheHub)
{
    {
        std::unique_ptr<AppSession> first = startApp();
        AppDriver& app = first->driver();
        // A fatal failure inside signUp() returns only from signUp(); the macro around the call
        // makes it end this test too.
        ASSERT_NO_FATAL_FAILURE(signUp(app, QString::fromLatin1(kNewEmail)));
        EXPECT_EQ(standin.countOf("POST", "/api/auth/register"), 1);
        EXPECT_FALSE(standin.isEmailVerified(QString::fromLatin1(kNewEmail)));

        // Before the address is confirmed the recheck keeps the rider where they are.
        ASSERT_EQ(app.click(QStringLiteral("Ya lo confirmé")), QString());
        ASSERT_TRUE(app.waitForText(QStringLiteral("Todavía no vemos tu correo confirmado. Revisá tu bandeja.")));
        EXPECT_NE(app.topClass(), QLatin1String(kHome));

        ASSERT_TRUE(confirmEmail(QString::fromLatin1(kNewEmail)));
        // The retry below takes an empty answer from click() as a tap that went through and
        // repeats the tap on any other answer.
        ASSERT_TRUE(app.waitForText(QStringLiteral("Ya lo confirmé")));
        // The button may still be busy with the first recheck; the next one after that finds the address confirmed.
        ASSERT_TRUE(
            waitUntil([&] { return app.click(QStringLiteral("Ya lo confirmé")).isEmpty(); }, std::chrono::seconds{30}));
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome))) << "the hub did not follow the confirmation";
        const ParsedJson state = app.state();
        EXPECT_EQ(state.value("root", std::string()), "SignedIn");

        // The profile: on the service from the sign-up, and pulled into the store.
        const std::optional<Json> remote = standin.profileOf(QString::fromLatin1(kNewEmail));
        ASSERT_TRUE(remote.has_value());
        EXPECT_EQ(remote->value("name", std::string()), "Ana Ruiz");
        EXPECT_EQ(remote->value("ftpWatts", 0), 245);
        // Polled, because the app writes its store in its own process and the hub may be on top
        // before the pulled row is there. rowsOf() joins the columns with a bar, so one row reads
        // "Ana Ruiz|245"; a second active profile would make the list longer and fail the
        // comparison.
        ASSERT_TRUE(waitUntil(
            [&] {
                return rowsOf(databaseFile(),
                              "SELECT name, ftp_watts FROM profiles WHERE is_active = 1 AND deleted_at IS NULL")
                    == QStringList{QStringLiteral("Ana Ruiz|245")};
            },
            std::chrono::seconds{30}))
            << rowsOf(databaseFile(), "SELECT name, ftp_watts, is_active FROM profiles").join(u',').toStdString();
        // The hub shows the rider's profile.
        EXPECT_TRUE(app.waitForText(QStringLiteral("Ana Ruiz")));

        const QString shot = dir.filePath(QStringLiteral("hub.png"));
        ASSERT_EQ(app.grab(shot), QString());
        EXPECT_TRUE(showsSomething(QImage(shot)));

        // The program must be gone before the store is checked and before the second start, which
        // would otherwise meet a running instance.
        ASSERT_TRUE(first->quit()) << "Ctrl+Q did not end the app cleanly";
    }
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
    // Both ways of getting a token are added up while no app is running, so the sum stands still
    // until the second start. An equal sum afterwards means that start made neither request.
    const int signIns = standin.countOf("POST", "/api/auth/token") + standin.countOf("POST", "/api/auth/register");

    // The account comes back from the keychain: no sign-in screen, no further sign-in on the service.
    std::unique_ptr<AppSession> second = startApp();
    ASSERT_TRUE(second->driver().waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{90}));
    const ParsedJson state = second->driver().state();
    std::vector<std::string> shown;
    for (const ParsedJson& kind : state.at("rootsShown"))
        shown.push_back(kind.get<std::string>());
    // The whole list is compared, in order: any further root between the splash and the hub fails
    // here, even if the hub is on top by now.
    EXPECT_EQ(shown, (std::vector<std::string>{"Splash", "SignedIn"}));
    EXPECT_EQ(standin.countOf("POST", "/api/auth/token") + standin.countOf("POST", "/api/auth/register"), signIns);
    EXPECT_TRUE(second->driver().waitForText(QStringLiteral("Ana Ruiz")));
    ASSERT_TRUE(second->quit());
}

TEST_F(FirstStartFlowTest, TheHubOpensEachOfItsScreensAndBack)
{
    std::unique_ptr<AppSession> session = startApp();
    AppDriver& app = session->driver();
    ASSERT_NO_FATAL_FAILURE(signIn(app));
    ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("hub")));

    // `tap` is the text to click, `page` the class then expected on top and `shot` the name of the
    // picture.
    struct Visit {
        const char* tap;
        const char* page;
        const char* shot;
    };
    // The hub's destinations and its profile chip.
    const Visit visits[] = {
        {"Historial", "kestrovel::HistoryScreen", "history"},
        {"Logros", "kestrovel::AchievementsScreen", "achievements"},
        {"Configuración", "kestrovel::SettingsScreen", "settings"},
        {"Bea", "kestrovel::ProfileScreen", "profile"},
    };
    // Each round begins and ends on the hub, so a visit can rely on its text being there to tap.
    for (const Visit& visit : visits) {
        SCOPED_TRACE(visit.tap);
        // The texts are UTF-8: read as Latin-1, the "ó" of "Configuración" would become two
        // characters and match nothing.
        ASSERT_EQ(app.click(QString::fromUtf8(visit.tap)), QString());
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(visit.page)));
        ASSERT_NO_FATAL_FAILURE(photograph(app, QString::fromLatin1(visit.shot)));
        ASSERT_EQ(app.click(QStringLiteral("Volver")), QString());
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome)));
    }

    // The workout door: the picker, then a workout leads to pairing, which finds the simulated trainer and band.
    std::optional<ScreenItem> door;
    // Only the first match is kept; it is then clicked at the centre of its rectangle, as there is
    // no text to go by.
    for (const ScreenItem& item : app.items()) {
        if (!door && item.className == QLatin1String("painted:kestrovel::DoorsView"))
            door = item;
    }
    ASSERT_TRUE(door.has_value()) << "the hub shows no workout door";
    ASSERT_EQ(app.clickAt(door->rect.center()), QString());
    ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::WorkoutPickerScreen")));
    ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("workout_picker")));
    // Kept outside the lambda, so that a card found in one poll is still there for the click.
    // Disabled cards are passed over, and the wait goes on until an enabled one appears.
    std::optional<ScreenItem> card;
    ASSERT_TRUE(waitUntil([&] {
        for (const ScreenItem& item : app.items()) {
            if (!card && item.className == QLatin1String("kestrovel::WorkoutCard") && item.enabled)
                card = item;
        }
        return card.has_value();
    }));
    ASSERT_EQ(app.clickAt(card->rect.center()), QString());
    ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::PairingScreen")));
    // Asks the app for its items anew at each call, so the wait below sees tiles that the scan
    // adds later.
    auto tiles = [&] {
        int count = 0;
        for (const ScreenItem& item : app.items())
            count += item.className == QLatin1String("kestrovel::DeviceTile") ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return tiles() >= 2; }, std::chrono::seconds{30}))
        << "the scan did not find the simulated trainer and band";
    ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("pairing")));
    // One step back from pairing is expected to lead to the hub, not to the picker that came
    // before it.
    ASSERT_EQ(app.click(QStringLiteral("Volver")), QString());
    ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome)));

    ASSERT_TRUE(session->quit());
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
}

} // namespace
