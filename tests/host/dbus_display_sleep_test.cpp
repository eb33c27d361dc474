/*
 * Runs DbusDisplaySleep against a fake screensaver on a private session bus and checks that an
 * inhibition it obtained is lifted again, whether by release, by an early release or by
 * destruction. Calls and answers cross the bus asynchronously, so the tests wait for the cookie or
 * for the fake's record before they check anything. Tests that need the screensaver call serve()
 * first; the others run with no such service, or with no bus at all.
 */
#include "dbus_display_sleep.h"
#include "loopback_wait.h"
#include "private_session_bus.h"

#include <QDBusConnection>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// A stand-in for the desktop's screensaver: it hands out cookies and notes what was lifted.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::vector<uint> inhibited;
    std::vector<uint> lifted;

    // Both sizes are converted to int before subtracting, so one lift too many gives a negative
    // count instead of wrapping around.
    int active() const { return int(inhibited.size()) - int(lifted.size()); }

public Q_SLOTS:
    // The slot names are what callers on the bus see, so they must keep the exact spelling of the
    // screensaver interface.
    uint Inhibit(const QString&, const QString&)
    {
        inhibited.push_back(m_next);
        return m_next++;
    }
    void UnInhibit(uint cookie) { lifted.push_back(cookie); }

private:
    // Starting well away from zero tells a real cookie from a default value when the lifted one is
    // compared.
    uint m_next = 41;
};

class DbusDisplaySleepTest : public test::PrivateSessionBusTest {
protected:
    void SetUp() override
    {
        // The fake and the app side get separate connections, so their calls really travel over
        // the bus.
        startBus(QStringLiteral("kestrovel-saver-side"), QStringLiteral("kestrovel-sleep-app-side"));
    }

    void serve()
    {
        serveObject(&saver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                    QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    FakeScreenSaver saver;
};

TEST_F(DbusDisplaySleepTest, HoldInhibitsOnceAndReleaseLiftsThatCookie)
{
    serve();
    DbusDisplaySleep sleep(*m_appBus);
    QSignalSpy answered(&sleep, &DbusDisplaySleep::answered);
    sleep.hold();
    sleep.hold();
    EXPECT_TRUE(sleep.isHeld());
    ASSERT_TRUE(test::waitUntil([&] { return sleep.cookie().has_value(); }, 5s));
    // The second hold came while the first was still unanswered, and it must not have sent a
    // request of its own.
    EXPECT_EQ(saver.inhibited, std::vector<uint>{41});

    sleep.release();
    sleep.release();
    EXPECT_FALSE(sleep.isHeld());
    ASSERT_TRUE(test::waitUntil([&] { return !saver.lifted.empty(); }, 5s));
    EXPECT_EQ(saver.lifted, std::vector<uint>{41});
    EXPECT_EQ(saver.active(), 0);
}

TEST_F(DbusDisplaySleepTest, AReleaseBeforeTheAnswerLiftsTheInhibitionWhenItComes)
{
    serve();
    DbusDisplaySleep sleep(*m_appBus);
    sleep.hold();
    // No event loop runs between the two calls, so the cookie is not known yet. The release has to
    // be remembered and carried out when the answer arrives.
    sleep.release();
    ASSERT_TRUE(test::waitUntil([&] { return !saver.lifted.empty(); }, 5s));
    EXPECT_EQ(saver.active(), 0);
    EXPECT_FALSE(sleep.cookie().has_value());
}

TEST_F(DbusDisplaySleepTest, DestroyedWhileHeldItLiftsTheInhibition)
{
    serve();
    {
        DbusDisplaySleep sleep(*m_appBus);
        sleep.hold();
        ASSERT_TRUE(test::waitUntil([&] { return sleep.cookie().has_value(); }, 5s));
    }
    // The lift is sent while the object is being destroyed, but the fake receives it only once
    // events are processed here.
    ASSERT_TRUE(test::waitUntil([&] { return !saver.lifted.empty(); }, 5s));
    EXPECT_EQ(saver.active(), 0);
}

TEST_F(DbusDisplaySleepTest, WithoutAScreenSaverNothingHappens)
{
    DbusDisplaySleep sleep(*m_appBus);
    // The spy is connected before hold() so that the answer cannot be missed. A failed call counts
    // as an answer too, only without a cookie.
    QSignalSpy answered(&sleep, &DbusDisplaySleep::answered);
    sleep.hold();
    ASSERT_TRUE(answered.wait(5000));
    EXPECT_FALSE(sleep.cookie().has_value());
    sleep.release();
    EXPECT_FALSE(sleep.isHeld());
}

TEST(DbusDisplaySleep, WithoutABusNothingHappens)
{
    // No connection was ever opened under this name, so the object is a disconnected one.
    const QDBusConnection noBus(QStringLiteral("kestrovel-no-bus"));
    DbusDisplaySleep sleep(noBus);
    sleep.hold();
    // Held reflects what the caller asked for, not whether an inhibition was granted.
    EXPECT_TRUE(sleep.isHeld());
    sleep.release();
    EXPECT_FALSE(sleep.isHeld());
    EXPECT_FALSE(sleep.cookie().has_value());
}

} // namespace

#include "dbus_display_sleep_test.moc"
