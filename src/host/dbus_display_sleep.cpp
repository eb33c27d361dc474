/*
 * Turns hold() and release() into asynchronous D-Bus calls that never block. The wish (m_held) is
 * kept apart from what the service granted (m_cookie), because the answer comes later through
 * inhibited(). That slot stores the cookie, and uninhibit() spends it.
 */
#include "dbus_display_sleep.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kestrovel {

namespace {

QDBusMessage screenSaverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QLatin1String(DbusDisplaySleep::kService),
                                          QLatin1String(DbusDisplaySleep::kPath),
                                          QLatin1String(DbusDisplaySleep::kService), method);
}

} // namespace

DbusDisplaySleep::DbusDisplaySleep(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) { }

DbusDisplaySleep::~DbusDisplaySleep()
{
    m_held = false;
    uninhibit();
}

void DbusDisplaySleep::hold()
{
    if (m_held)
        return;
    m_held = true;
    // One Inhibit at a time: with hold, release, hold before the first answer, the second hold
    // finds m_waiting set and the coming cookie serves it.
    if (m_cookie || m_waiting || !m_bus.isConnected())
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << QStringLiteral("Playing the route video");
    m_waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DbusDisplaySleep::inhibited);
}

void DbusDisplaySleep::release()
{
    if (!m_held)
        return;
    m_held = false;
    uninhibit();
}

void DbusDisplaySleep::inhibited(QDBusPendingCallWatcher* watcher)
{
    // The watcher is still emitting its signal and the reply is read from it below, so it must
    // outlive this call.
    watcher->deleteLater();
    m_waiting = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        // No screensaver on this desktop: nothing to keep awake.
        if (reply.error().type() != QDBusError::ServiceUnknown)
            logLine(QStringLiteral("Display: the screensaver refused to stay off: %1").arg(reply.error().message()));
    } else {
        m_cookie = reply.value();
        if (!m_held)
            uninhibit();
    }
    Q_EMIT answered();
}

void DbusDisplaySleep::uninhibit()
{
    if (!m_cookie || !m_bus.isConnected())
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << *m_cookie;
    // Forgotten without waiting for a reply, so the cookie is given back once and a later hold()
    // asks for a new one.
    m_cookie.reset();
    m_bus.asyncCall(call);
}

} // namespace kestrovel
