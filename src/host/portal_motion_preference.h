#pragma once

#include "core/clock.h"
#include "platform/motion_preference.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusPendingCallWatcher;

namespace kestrovel {

// What the desktop settings portal said; an empty field was not answered (no portal, no such key, a wrong type).
struct PortalMotionAnswers {
    // "org.gnome.desktop.interface" "enable-animations".
    std::optional<bool> enableAnimations;
    // "org.freedesktop.appearance" "reduced-motion": 1 asks for reduced motion, anything else for none.
    std::optional<unsigned> reducedMotion;
};

// Reduced when either key asks for it, and also when neither was answered: without a word from the desktop we
// keep still rather than risk motion that the rider turned off.
bool reducedMotionFrom(const PortalMotionAnswers& answers);

// Reads the preference once from org.freedesktop.portal.Settings on `bus`, asynchronously, so the UI thread never
// waits on the desktop. Until the answers are in (or have timed out) motion counts as reduced. Without a connected
// bus it settles at once, inside the constructor.
class PortalMotionPreference final : public QObject, public MotionPreference {
    Q_OBJECT
public:
    static constexpr Millis kDefaultTimeout{500};

    explicit PortalMotionPreference(const QDBusConnection& bus, Millis timeout = kDefaultTimeout,
                                    QObject* parent = nullptr);

    bool reducedMotion() const override { return m_reduced; }
    bool isSettled() const { return m_settled; }

Q_SIGNALS:
    // Once, when both reads have answered or failed.
    void settled(bool reduced);

private:
    void read(const QDBusConnection& bus, const QString& group, const QString& key, Millis timeout);
    void answered(QDBusPendingCallWatcher* watcher, const QString& key);
    void settle();

    PortalMotionAnswers m_answers;
    int m_waiting = 0;
    bool m_reduced = true;
    bool m_settled = false;
};

} // namespace kestrovel
