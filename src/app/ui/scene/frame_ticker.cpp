#include "ui/scene/frame_ticker.h"

namespace kestrovel {

FrameTicker::FrameTicker(const Clock& clock, Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_clock(clock),
    m_start(clock.monotonic())
{
    m_timer = scheduler.periodic(kFrameInterval, [this] { Q_EMIT ticked(elapsedSeconds()); });
}

double FrameTicker::elapsedSeconds() const
{
    return std::chrono::duration<double>(m_clock.monotonic() - m_start).count();
}

} // namespace kestrovel
