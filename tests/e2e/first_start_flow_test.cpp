#include "app_session.h"
#include "e2e_fixture.h"

#include <QDir>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

constexpr char kHome[] = "kestrovel::HomeScreen";

// The rows of a query on the app's store, read from outside the app as text, one row a line, columns by "|".
QStringList rowsOf(const QString& file, const char* sql)
{
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList columns;
                for (int i = 0; i < sqlite3_column_count(statement); ++i)
                    columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
                rows << columns.join(QLatin1Char('|'));
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// A picture of a screen holds more than one flat colour: something was drawn.
bool showsSomething(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

class FirstStartFlowTest : public E2eFixture {
protected:
    static constexpr char kNewEmail[] = "ana@kestrovel.test";

    std::unique_ptr<AppSession> startApp()
    {
        auto session = std::make_unique<AppSession>(AppSessionOptions{
            .program = QStringLiteral(KESTROVEL_HOST_PROGRAM),
            .dataHome = dataHome(),
            .configHome = configHome(),
            .baseUrl = standin.baseUrl(),
            .socket = dir.filePath(QStringLiteral("control")),
            .trace = traceFile(QStringLiteral("trace-%1").arg(++m_starts)),
        });
        EXPECT_TRUE(session->start()) << "the app did not open its control endpoint";
        return session;
    }

    // The e-mail's link, followed as the rider would: the stand-in's confirmation of the address.
    bool confirmEmail(const QString& email)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(standin.baseUrl() + QStringLiteral("/dev/verify-email")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(
            network.post(request, QByteArray("{\"email\":\"") + email.toUtf8() + QByteArray("\"}")));
        return waitUntil([&] { return reply->isFinished(); }) && reply->error() == QNetworkReply::NoError;
    }

    // Fills the create-account form and sends it; the verification screen follows.
    void signUp(AppDriver& app)
    {
        ASSERT_TRUE(app.waitForText(QStringLiteral("Bienvenido de nuevo"), std::chrono::seconds{90}))
            << "no sign-in screen on a first start";
        ASSERT_EQ(app.click(QStringLiteral("¿No tenés cuenta? Crear una")), QString());
        ASSERT_TRUE(app.waitForText(QStringLiteral("Sumate a la línea")));
        struct Field {
            const char* label;
            const char* value;
        };
        const Field fields[] = {
            {"Nombre", "Ana Ruiz"}, {"Nombre de usuario", "ana_ruiz"},
            {"Email", kNewEmail},   {"Contraseña", "Pedaleo2024x"},
            {"FTP (watts)", "245"},
        };
        for (const Field& field : fields)
            ASSERT_EQ(app.fill(QString::fromUtf8(field.label), QString::fromUtf8(field.value)), QString())
                << field.label;
        ASSERT_EQ(app.click(QStringLiteral("Crear cuenta")), QString());
        ASSERT_TRUE(app.waitForText(QStringLiteral("Confirmá tu correo"))) << "no verification screen";
    }

    // Signs in with the fixture's verified account; the hub follows.
    void signIn(AppDriver& app)
    {
        ASSERT_TRUE(app.waitForText(QStringLiteral("Bienvenido de nuevo"), std::chrono::seconds{90}));
        ASSERT_EQ(app.fill(QStringLiteral("Email"), QString::fromLatin1(kEmail)), QString());
        ASSERT_EQ(app.fill(QStringLiteral("Contraseña"), QString::fromLatin1(kPassword)), QString());
        ASSERT_EQ(app.click(QStringLiteral("Entrar")), QString());
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome))) << "the hub did not follow the sign-in";
        ASSERT_TRUE(app.waitForText(QStringLiteral("Bea"))) << "the hub shows no profile";
    }

    // Where the screenshots go: KESTROVEL_E2E_SHOTS when set (docs/screens is made so), else the test's folder.
    QString shotFile(const QString& name) const
    {
        const QString folder = qEnvironmentVariable("KESTROVEL_E2E_SHOTS");
        return (folder.isEmpty() ? dir.path() : folder) + QLatin1Char('/') + name + QStringLiteral(".png");
    }

    // A small picture of what the window shows once its screen has settled, which must show something.
    void photograph(AppDriver& app, const QString& name)
    {
        // Settled: no progress ring turns any more (a preview still loading, say); a ring that stays is photographed.
        waitUntil(
            [&] {
                for (const ScreenItem& item : app.items()) {
                    if (item.className == QLatin1String("kestrovel::ProgressRing"))
                        return false;
                }
                return true;
            },
            std::chrono::seconds{10});
        // Pictures for the docs wait for what is painted while it loads (the settings' rider preview draws its own
        // spinner); the test's own pictures do not.
        if (qEnvironmentVariableIsSet("KESTROVEL_E2E_SHOTS"))
            QTest::qWait(6000);
        const QString file = shotFile(name);
        ASSERT_EQ(app.grab(file, 960), QString());
        const QImage picture(file);
        EXPECT_EQ(picture.width(), 960) << name.toStdString();
        EXPECT_TRUE(showsSomething(picture)) << name.toStdString();
    }

    int m_starts = 0;
};

TEST_F(FirstStartFlowTest, SignUpConfirmHubThenASecondStartGoesStraightToTheHub)
{
    {
        std::unique_ptr<AppSession> first = startApp();
        AppDriver& app = first->driver();
        ASSERT_NO_FATAL_FAILURE(signUp(app));
        EXPECT_EQ(standin.countOf("POST", "/api/auth/register"), 1);
        EXPECT_FALSE(standin.isEmailVerified(QString::fromLatin1(kNewEmail)));

        // Before the address is confirmed the recheck keeps the rider where they are.
        ASSERT_EQ(app.click(QStringLiteral("Ya lo confirmé")), QString());
        ASSERT_TRUE(app.waitForText(QStringLiteral("Todavía no vemos tu correo confirmado. Revisá tu bandeja.")));
        EXPECT_NE(app.topClass(), QLatin1String(kHome));

        ASSERT_TRUE(confirmEmail(QString::fromLatin1(kNewEmail)));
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

        ASSERT_TRUE(first->quit()) << "Ctrl+Q did not end the app cleanly";
    }
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
    const int signIns = standin.countOf("POST", "/api/auth/token") + standin.countOf("POST", "/api/auth/register");

    // The account comes back from the keychain: no sign-in screen, no further sign-in on the service.
    std::unique_ptr<AppSession> second = startApp();
    ASSERT_TRUE(second->driver().waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{90}));
    const ParsedJson state = second->driver().state();
    std::vector<std::string> shown;
    for (const ParsedJson& kind : state.at("rootsShown"))
        shown.push_back(kind.get<std::string>());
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
    for (const Visit& visit : visits) {
        SCOPED_TRACE(visit.tap);
        ASSERT_EQ(app.click(QString::fromUtf8(visit.tap)), QString());
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(visit.page)));
        ASSERT_NO_FATAL_FAILURE(photograph(app, QString::fromLatin1(visit.shot)));
        ASSERT_EQ(app.click(QStringLiteral("Volver")), QString());
        ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome)));
    }

    // The workout door: the picker, then a workout leads to pairing, which finds the simulated trainer and band.
    std::optional<ScreenItem> door;
    for (const ScreenItem& item : app.items()) {
        if (!door && item.className == QLatin1String("painted:kestrovel::DoorsView"))
            door = item;
    }
    ASSERT_TRUE(door.has_value()) << "the hub shows no workout door";
    ASSERT_EQ(app.clickAt(door->rect.center()), QString());
    ASSERT_TRUE(app.waitForTop(QStringLiteral("kestrovel::WorkoutPickerScreen")));
    ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("workout_picker")));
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
    auto tiles = [&] {
        int count = 0;
        for (const ScreenItem& item : app.items())
            count += item.className == QLatin1String("kestrovel::DeviceTile") ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return tiles() >= 2; }, std::chrono::seconds{30}))
        << "the scan did not find the simulated trainer and band";
    ASSERT_NO_FATAL_FAILURE(photograph(app, QStringLiteral("pairing")));
    ASSERT_EQ(app.click(QStringLiteral("Volver")), QString());
    ASSERT_TRUE(app.waitForTop(QString::fromLatin1(kHome)));

    ASSERT_TRUE(session->quit());
    EXPECT_EQ(integrityOf(databaseFile()), QStringLiteral("ok"));
}

} // namespace
