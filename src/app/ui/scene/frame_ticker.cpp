/*
 * Reports seconds since construction by reading the clock at each timer tick rather than counting
 * ticks, so late ticks lose no time.
 */
#include "ui/scene/frame_ticker.h"

namespace kestrovel {

FrameTicker::FrameTicker(const Clock& clock, Scheduler& scheduler, QObject* parent) :
    FrameTicker(clock, scheduler, Start::Now, parent)
{ }

FrameTicker::FrameTicker(const Clock& clock, Scheduler& scheduler, Start start, QObject* parent) :
    QObject(parent),
    m_clock(clock),
    m_scheduler(scheduler),
    m_start(clock.monotonic())
{
    if (start == Start::Now)
        this->start();
}

// Restarting keeps the original zero: stopped at 2 s and started at 5 s, the next tick reports
// about 5.016.
void FrameTicker::start()
{
    if (!isRunning())
        m_timer = m_scheduler.periodic(kFrameInterval, [this] { Q_EMIT ticked(elapsedSeconds()); });
}

void FrameTicker::stop()
{
    m_timer.cancel();
}

double FrameTicker::elapsedSeconds() const
{
    return std::chrono::duration<double>(m_clock.monotonic() - m_start).count();
}

} // namespace kestrovel
