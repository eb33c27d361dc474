#pragma once

#include "backend/account_controller.h"
#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "loopback_wait.h"
#include "qt_keychain_storage.h"
#include "standin_service.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <optional>

namespace kestrovel::test {

// Sets environment variables for a test and puts the previous values back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (const auto& [name, previous] : m_previous) {
            if (previous)
                qputenv(name.constData(), *previous);
            else
                qunsetenv(name.constData());
        }
    }

    void set(const char* name, const QString& value)
    {
        if (!m_previous.contains(name))
            m_previous[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        qputenv(name, value.toUtf8());
    }

private:
    std::map<QByteArray, std::optional<QByteArray>> m_previous;
};

// The stand-in service on a free loopback port with a verified account, and fresh data, settings and trace places
// for the app. Run under tests/e2e/run_e2e.sh, which provides the display, the session bus and the keychain.
class E2eFixture : public ::testing::Test {
protected:
    static constexpr char kEmail[] = "bea@kestrovel.test";
    static constexpr char kPassword[] = "Secreto123";

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(standin.listen()) << standin.errorString().toStdString();
        standin.addAccount(standin::NewAccount{
            .email = QString::fromLatin1(kEmail),
            .password = QString::fromLatin1(kPassword),
            .name = QStringLiteral("Bea"),
            .username = QStringLiteral("bea"),
            .verified = true,
        });
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "run the end-to-end tests through tests/e2e/run_e2e.sh";
    }

    void TearDown() override
    {
        // The keychain outlives the test's folders: leave nothing behind for the next test.
        QtKeychainStorage keychain(keychainServiceFor(standin.baseUrl()));
        auto removed = track(keychain.remove(AccountController::keychainKey()));
        EXPECT_TRUE(waitDone(removed, std::chrono::seconds{30}));
    }

    QString dataHome() const { return dir.filePath(QStringLiteral("data")); }
    QString configHome() const { return dir.filePath(QStringLiteral("config")); }
    QString appDataFolder() const { return dataHome() + QStringLiteral("/kestrovel"); }
    QString databaseFile() const { return appDataFolder() + QStringLiteral("/quorvane.sqlite"); }
    QString traceFile(const QString& name = QStringLiteral("trace")) const { return dir.filePath(name); }

    // What the keychain holds for the account under the stand-in's service name, or nothing.
    std::optional<QString> keychainRecord()
    {
        QtKeychainStorage keychain(keychainServiceFor(standin.baseUrl()));
        auto read = track(keychain.read(AccountController::keychainKey()));
        if (!waitDone(read, std::chrono::seconds{30})) {
            ADD_FAILURE() << "the keychain did not answer";
            return std::nullopt;
        }
        return read.value();
    }

    // SQLite's own check of the store file, "ok" when it is sound.
    static QString integrityOf(const QString& file)
    {
        sqlite3* db = nullptr;
        QString answer;
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW)
                    answer += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            }
            sqlite3_finalize(statement);
        }
        if (answer.isEmpty())
            answer = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return answer;
    }

    QTemporaryDir dir;
    FakeClock clock;
    FakeScheduler scheduler{clock};
    standin::StandinService standin{clock, scheduler};
};

} // namespace kestrovel::test
