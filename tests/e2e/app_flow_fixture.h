#pragma once

#include "app_session.h"
#include "e2e_fixture.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace kestrovel::test {

inline constexpr char kHome[] = "kestrovel::HomeScreen";

// The rows of a query on the app's store, read from outside the app as text, one row a line, columns by "|".
inline QStringList rowsOf(const QString& file, const char* sql)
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
inline bool showsSomething(const QImage& image)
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

// The built app driven as a rider would, against the stand-in in this process: starts, sign-up and sign-in through
// the screens, and photographs of the window. Flow tests derive from it.
class AppFlowFixture : public E2eFixture {
protected:
    // `environment`: further settings for this start, such as the forced circuit video.
    std::unique_ptr<AppSession> startApp(std::vector<std::pair<QString, QString>> environment = {})
    {
        auto session = std::make_unique<AppSession>(AppSessionOptions{
            .program = QStringLiteral(KESTROVEL_HOST_PROGRAM),
            .dataHome = dataHome(),
            .configHome = configHome(),
            .baseUrl = standin.baseUrl(),
            .socket = dir.filePath(QStringLiteral("control")),
            .trace = traceFile(QStringLiteral("trace-%1").arg(++m_starts)),
            .environment = std::move(environment),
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

    // Fills the create-account form for `email` and sends it; the verification screen follows.
    void signUp(AppDriver& app, const QString& email)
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
            {"Nombre", "Ana Ruiz"},
            {"Nombre de usuario", "ana_ruiz"},
            {"Contraseña", "Pedaleo2024x"},
            {"FTP (watts)", "245"},
        };
        ASSERT_EQ(app.fill(QStringLiteral("Email"), email), QString());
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

} // namespace kestrovel::test
