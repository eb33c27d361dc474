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

} // namespace
