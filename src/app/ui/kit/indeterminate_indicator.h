#pragma once

#include "core/clock.h"
#include "core/scheduler.h"

#include <QWidget>

namespace kestrovel {

// What the ring and the bar for work of unknown length share: a phase read from the monotonic clock since
// construction, and a frame timer that runs only while the widget is shown. Hiding it (or a parent) cancels the
// timer, showing it again restarts it.
class IndeterminateIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kFrameInterval{16};

protected:
    // The clock and scheduler must outlive the widget.
    IndeterminateIndicator(const Clock& clock, Scheduler& scheduler, QWidget* parent);

    // Seconds into the motion.
    double phaseSeconds() const;
    bool isAnimating() const { return m_timer.isActive(); }

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    const Clock& m_clock;
    Scheduler& m_scheduler;
    MonoTime m_start;
    TimerHandle m_timer;
};

} // namespace kestrovel
