/*
 * Checks that motion is reduced unless the desktop portal clearly says otherwise. The rule that
 * joins the two settings is tested first as a plain function, then with no bus at all. The
 * remaining tests put a fake portal on a private bus, set its answers through public fields, and
 * let a PortalMotionPreference ask it over D-Bus. That object starts as reduced and emits settled
 * once when the answers, an error or a timeout decide the value, so a spy must be attached before
 * the event loop runs.
 */
#include "loopback_wait.h"
#include "portal_motion_preference.h"
#include "private_session_bus.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

TEST(PortalMotionPreferenceTest, ReducedWhenEitherKeyAsksOrNeitherAnswers)
{
    const struct Case {
        std::optional<bool> enableAnimations;
        std::optional<unsigned> reducedMotion;
        bool reduced;
    } cases[] = {
        {std::nullopt, std::nullopt, true},
        {true, std::nullopt, false},
        {false, std::nullopt, true},
        {std::nullopt, 0u, false},
        {std::nullopt, 1u, true},
        {std::nullopt, 7u, false},
        {true, 1u, true},
        {false, 0u, true},
        {true, 0u, false},
    };
    // Either key can ask for reduction, and the other cannot take it back: animations off with
    // reducedMotion 0 is still reduced. For reducedMotion only 1 asks; 7 counts as an answer
    // without a wish, so it gives false where no answer from either key gives true.
    for (const Case& c : cases) {
        EXPECT_EQ(reducedMotionFrom({.enableAnimations = c.enableAnimations, .reducedMotion = c.reducedMotion}),
                  c.reduced)
            << c.enableAnimations.value_or(-1) << " " << c.reducedMotion.value_or(99);
    }
}

TEST(PortalMotionPreferenceTest, WithoutABusItIsReducedAtOnce)
{
    // A connection made from a name that was not connected before is a disconnected one, so no
    // D-Bus daemon is needed here.
    const QDBusConnection noBus(QStringLiteral("kestrovel-no-bus"));
    ASSERT_FALSE(noBus.isConnected());
    PortalMotionPreference preference(noBus);
    // No event loop has run yet, so the value must have been settled in the constructor.
    EXPECT_TRUE(preference.isSettled());
    EXPECT_TRUE(preference.reducedMotion());
}

TEST(PortalMotionPreferenceTest, SessionBusOfThisMachineSettlesReducedWhenAbsent)
{
    PortalMotionPreference preference(QDBusConnection::sessionBus());
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "this machine has a session bus";
    EXPECT_TRUE(preference.isSettled());
    EXPECT_TRUE(preference.reducedMotion());
}

// A stand-in for the desktop portal's settings interface on a private bus.
class FakeSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Unset means the portal does not know the key and replies with an error, which differs from a
    // key whose value has the wrong type.
    std::optional<QVariant> animations;
    std::optional<QVariant> reducedMotion;
    bool wrapTwice = false;
    bool silent = false;

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (silent) {
            // Holds the call without ever answering, as a hung portal would.
            setDelayedReply(true);
            // With the delayed reply set, Qt does not send this return value.
            return {};
        }
        std::optional<QVariant> value;
        if (group == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations"))
            value = animations;
        if (group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("reduced-motion"))
            value = reducedMotion;
        // Reached for a key left unset and for an unknown group or key. After sendErrorReply() Qt
        // ignores the returned value, so the caller gets the error alone.
        if (!value) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return {};
        }
        // The value then sits in a variant within the returned variant, and the reader has to
        // unwrap both layers to find the bool or number.
        if (wrapTwice)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(*value)));
        return QDBusVariant(*value);
    }
};

// The fake portal on a private session bus.
class PrivateBusTest : public test::PrivateSessionBusTest {
protected:
    void SetUp() override { startBus(QStringLiteral("kestrovel-portal-side"), QStringLiteral("kestrovel-app-side")); }

    void servePortal()
    {
        serveObject(&portal, QStringLiteral("/org/freedesktop/portal/desktop"),
                    QStringLiteral("org.freedesktop.portal.Desktop"));
    }

    // Reads the preference and waits for it to settle; returns whether it did.
    bool settle(PortalMotionPreference& preference, QSignalSpy& spy)
    {
        // The count must be exactly 1: a second settled signal, or a settled state without its
        // signal, fails the test.
        return test::waitUntil([&] { return preference.isSettled(); }, 5s) && spy.count() == 1;
    }

    FakeSettingsPortal portal;
};

TEST_F(PrivateBusTest, ReadsTheAnswersOfThePortal)
{
    servePortal();
    const struct Case {
        std::optional<QVariant> animations;
        std::optional<QVariant> reducedMotion;
        bool wrapTwice;
        bool reduced;
    } cases[] = {
        {QVariant(true), QVariant(0u), false, false},
        {QVariant(true), QVariant(1u), false, true},
        {QVariant(false), std::nullopt, false, true},
        {QVariant(true), std::nullopt, true, false},
        {std::nullopt, QVariant(0u), true, false},
        // A value of the wrong type is no answer.
        {QVariant(QStringLiteral("yes")), std::nullopt, false, true},
        {std::nullopt, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        portal.animations = c.animations;
        portal.reducedMotion = c.reducedMotion;
        portal.wrapTwice = c.wrapTwice;
        // A new preference per case, because the portal fields must be set before it asks and a
        // settled one would carry over the previous answer.
        PortalMotionPreference preference(*m_appBus);
        QSignalSpy spy(&preference, &PortalMotionPreference::settled);
        EXPECT_TRUE(preference.reducedMotion()) << "reduced until the portal answers";
        ASSERT_TRUE(settle(preference, spy));
        EXPECT_EQ(preference.reducedMotion(), c.reduced) << c.animations.value_or(QVariant()).toString().toStdString();
        // The signal carries the same value as the getter, so a listener need not read it again.
        EXPECT_EQ(spy.at(0).at(0).toBool(), c.reduced);
    }
}

TEST_F(PrivateBusTest, NoPortalOnTheBusMeansReduced)
{
    // servePortal() is not called, so the bus works but nobody owns the portal's name.
    PortalMotionPreference preference(*m_appBus);
    QSignalSpy spy(&preference, &PortalMotionPreference::settled);
    ASSERT_TRUE(settle(preference, spy));
    EXPECT_TRUE(preference.reducedMotion());
}

TEST_F(PrivateBusTest, APortalThatNeverAnswersTimesOutAsReduced)
{
    portal.silent = true;
    // Had the portal answered, this would give not reduced. The reduced result at the end
    // therefore comes from the timeout of 50 ms, well within the 5 s that settle() waits.
    portal.animations = QVariant(true);
    servePortal();
    PortalMotionPreference preference(*m_appBus, 50ms);
    QSignalSpy spy(&preference, &PortalMotionPreference::settled);
    EXPECT_FALSE(preference.isSettled());
    ASSERT_TRUE(settle(preference, spy));
    EXPECT_TRUE(preference.reducedMotion());
}

} // namespace

#include "portal_motion_preference_test.moc"
