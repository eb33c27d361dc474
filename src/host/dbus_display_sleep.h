#pragma once

#include "platform/display_sleep.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusPendingCallWatcher;

namespace kestrovel {

// Keeps the display awake through org.freedesktop.ScreenSaver's Inhibit and UnInhibit on `bus`, asynchronously, so
// the UI thread never waits on the desktop. Where no screensaver service answers, nothing happens. A release that
// comes before Inhibit has answered lifts the inhibition as soon as the answer arrives. UI thread only.
class DbusDisplaySleep final : public QObject, public DisplaySleep {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.ScreenSaver";
    static constexpr const char* kPath = "/org/freedesktop/ScreenSaver";

    explicit DbusDisplaySleep(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DbusDisplaySleep() override;

    void hold() override;
    void release() override;
    bool isHeld() const override { return m_held; }

    // The screensaver's cookie while an inhibition is in force.
    std::optional<uint> cookie() const { return m_cookie; }

Q_SIGNALS:
    // The screensaver answered an Inhibit or an UnInhibit (or failed to).
    void answered();

private:
    void inhibited(QDBusPendingCallWatcher* watcher);
    void uninhibit();

    QDBusConnection m_bus;
    std::optional<uint> m_cookie;
    bool m_held = false;
    bool m_waiting = false;
};

} // namespace kestrovel
