#pragma once

#include "core/clock.h"
#include "core/scheduler.h"

#include <QObject>

#include <functional>

namespace kestrovel {

class MotionPreference;

// One value moving from `from` to `to` over a duration, on the injected clock and scheduler, so fake time drives
// it in tests (QPropertyAnimation runs on Qt's own timer, which fake time cannot reach). Its frame timer runs only
// while it moves. Make it a child of the widget it animates: destroying the widget destroys the animation and
// cancels its timer, so no callback reaches a widget that has gone.
class Animation : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kFrameInterval{16};

    struct Options {
        Millis duration{250};
        double from = 0.0;
        double to = 1.0;
        // Maps linear progress 0..1 to eased progress; empty means linear. Curves may overshoot.
        std::function<double(double)> easing;
        // Called with the value at start, on every frame and with `to` at the end.
        std::function<void(double)> onValue;
        // Called once when the animation reaches its end; not when it is stopped or restarted.
        std::function<void()> onFinished;
    };

    // `motion` must outlive the animation; the host owns it for the whole run.
    Animation(const Clock& clock, Scheduler& scheduler, const MotionPreference& motion, Options options,
              QObject* parent);

    // Starts from the beginning, also while already running. With reduced motion it reports `to` and finishes at
    // once, without a timer.
    void start();
    // Stops where it is, without finishing.
    void stop();

    bool isRunning() const { return m_timer.isActive(); }
    double value() const { return m_value; }

private:
    void tick();
    void report(double value);
    void finish();

    const Clock& m_clock;
    Scheduler& m_scheduler;
    const MotionPreference& m_motion;
    Options m_options;
    MonoTime m_start;
    double m_value;
    TimerHandle m_timer;
};

} // namespace kestrovel
