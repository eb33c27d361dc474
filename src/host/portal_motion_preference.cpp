/*
 * Asks the settings portal two questions over D-Bus and folds the answers into one flag. The
 * constructor sends both reads, and each reply or error passes through answered(), which stores a
 * usable value and counts down m_waiting. The last one calls settle(), which fixes the flag and
 * emits settled().
 */
#include "portal_motion_preference.h"

#include "core/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kestrovel {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimationsKey = QStringLiteral("enable-animations");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kReducedMotionKey = QStringLiteral("reduced-motion");

// Read answers a variant; older portals wrap the value in a second variant.
QVariant unwrapped(QVariant value)
{
    // Stops after four layers, so a deeply nested reply cannot keep the loop going.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

bool reducedMotionFrom(const PortalMotionAnswers& answers)
{
    if (!answers.enableAnimations && !answers.reducedMotion)
        return true;
    // An empty optional equals no value, so an unanswered key never asks for reduction. For
    // example, reducedMotion 0 with enableAnimations false gives true, but reducedMotion 0 alone
    // gives false.
    return answers.reducedMotion == 1u || answers.enableAnimations == false;
}

PortalMotionPreference::PortalMotionPreference(const QDBusConnection& bus, Millis timeout, QObject* parent) :
    QObject(parent)
{
    if (!bus.isConnected()) {
        // settled() fires here before a caller can connect to it, so callers must check
        // isSettled() after construction.
        settle();
        return;
    }
    read(bus, kAppearanceGroup, kReducedMotionKey, timeout);
    read(bus, kGnomeGroup, kAnimationsKey, timeout);
}

void PortalMotionPreference::read(const QDBusConnection& bus, const QString& group, const QString& key, Millis timeout)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    call << group << key;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(timeout.count())), this);
    // Replies arrive through the event loop, so the count reaches 2 before the first answer lowers
    // it.
    ++m_waiting;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* finished) { answered(finished, key); });
}

void PortalMotionPreference::answered(QDBusPendingCallWatcher* watcher, const QString& key)
{
    // The watcher is still emitting finished(), so it must not be deleted directly.
    watcher->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError()) {
        logLine(QStringLiteral("The settings portal gave no %1: %2").arg(key, reply.error().name()));
    } else {
        const QVariant value = unwrapped(reply.argumentAt(0));
        if (key == kAnimationsKey && value.metaType() == QMetaType::fromType<bool>())
            m_answers.enableAnimations = value.toBool();
        else if (key == kReducedMotionKey && value.metaType() == QMetaType::fromType<uint>())
            m_answers.reducedMotion = value.toUInt();
    }
    // Errors and wrong types count down too; otherwise one failed read would leave the preference
    // unsettled.
    if (--m_waiting == 0)
        settle();
}

void PortalMotionPreference::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    // Set before the signal, so a slot that calls reducedMotion() sees the final value.
    m_reduced = reducedMotionFrom(m_answers);
    Q_EMIT settled(m_reduced);
}

} // namespace kestrovel
