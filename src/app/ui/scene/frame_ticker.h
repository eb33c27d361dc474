#pragma once

#include "core/clock.h"
#include "core/scheduler.h"

#include <QObject>

namespace kestrovel {

// The per-frame ticker of the drawn scene: about 60 times a second it reports the time since it started, read
// from the monotonic clock, so an animation advances by real time whatever the frame rate. Runs from construction
// until destruction.
class FrameTicker : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kFrameInterval{16};

    FrameTicker(const Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);

    double elapsedSeconds() const;

Q_SIGNALS:
    void ticked(double elapsedSeconds);

private:
    const Clock& m_clock;
    MonoTime m_start;
    TimerHandle m_timer;
};

} // namespace kestrovel
