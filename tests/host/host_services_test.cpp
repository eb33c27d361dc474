/*
 * Checks two services of the host system: the computer's name and the keychain. Both depend on the
 * machine the test runs on, so each test first finds out what the machine offers and then holds
 * the matching branch to its rules. The keychain operations finish through the event loop and are
 * awaited one after another.
 */
#include "loopback_wait.h"
#include "qt_keychain_storage.h"
#include "system_device_info.h"

#include <QDir>
#include <QDirIterator>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(SystemDeviceInfo, ReportsTheHostName)
{
    const QString host = QSysInfo::machineHostName().trimmed();
    const auto name = SystemDeviceInfo().computerName();
    // A machine without a name must give no value at all, not an empty string.
    if (host.isEmpty())
        EXPECT_EQ(name, std::nullopt);
    else
        EXPECT_EQ(name, host);
}

// Hidden files count, because a fallback store could well be written to one.
QStringList filesUnder(const QString& path)
{
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Without a keychain service (as on a build machine) every operation must fail rather than fall back to a plain
// file; with one, a value makes the round trip and is gone after removal.
TEST(QtKeychainStorage, NeverFallsBackToAPlainFile)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    // The configuration folder is redirected before the keychain object is made, so a fallback
    // file placed there would appear in an empty folder where it can be seen.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());

    QtKeychainStorage keychain(QStringLiteral("kestrovel-test"));
    const QString key = QStringLiteral("kestrovel_test_entry");
    const QString secret = QStringLiteral("{\"token\":\"not-a-real-token\"}");
    auto written = test::track(keychain.write(key, secret));
    ASSERT_TRUE(test::waitDone(written, std::chrono::seconds{60}));
    if (written.failed()) {
        // Reading the value of a failed task throws its error again, which shows its type.
        EXPECT_THROW(written.value(), KeychainError);
        EXPECT_TRUE(filesUnder(home.path()).isEmpty()) << filesUnder(home.path()).join(' ').toStdString();
        auto read = test::track(keychain.read(key));
        ASSERT_TRUE(test::waitDone(read, std::chrono::seconds{60}));
        // A broken service may fail the read or report no entry. What it must not do is give back
        // the value that could not be stored.
        EXPECT_TRUE(read.failed() || read.value() == std::nullopt);
    } else {
        EXPECT_TRUE(filesUnder(home.path()).isEmpty()) << filesUnder(home.path()).join(' ').toStdString();
        auto read = test::track(keychain.read(key));
        ASSERT_TRUE(test::waitDone(read, std::chrono::seconds{60}));
        EXPECT_EQ(read.value(), secret);
        auto removed = test::track(keychain.remove(key));
        ASSERT_TRUE(test::waitDone(removed, std::chrono::seconds{60}));
        // The value is asked for only because that throws if the removal failed.
        removed.value();
        auto gone = test::track(keychain.read(key));
        ASSERT_TRUE(test::waitDone(gone, std::chrono::seconds{60}));
        EXPECT_EQ(gone.value(), std::nullopt);
        EXPECT_TRUE(filesUnder(home.path()).isEmpty());
    }

    // A null array means that the variable was not set, which differs from being set to nothing,
    // so each state is restored in its own way.
    if (previousConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previousConfig);
}

} // namespace
