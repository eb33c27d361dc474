#pragma once

#include "core/clock.h"
#include "core/scheduler.h"

#include <QObject>

namespace kestrovel {

// The per-frame ticker of the drawn scene: about 60 times a second it reports the time since it was made, read
// from the monotonic clock, so an animation advances by real time whatever the frame rate. It runs from
// construction unless told to wait; a view whose picture stands still stops it, so a screen at rest costs no frames.
class FrameTicker : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kFrameInterval{16};
    enum class Start { Now, Later };

    FrameTicker(const Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);
    FrameTicker(const Clock& clock, Scheduler& scheduler, Start start, QObject* parent = nullptr);

    double elapsedSeconds() const;
    // Nothing when already in that state.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

Q_SIGNALS:
    void ticked(double elapsedSeconds);

private:
    const Clock& m_clock;
    Scheduler& m_scheduler;
    MonoTime m_start;
    TimerHandle m_timer;
};

} // namespace kestrovel
