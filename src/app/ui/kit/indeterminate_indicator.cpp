/*
 * Repaints on a timer between show and hide, with the phase taken from the clock instead of
 * counted frames, so late frames do not slow the motion.
 */
#include "ui/kit/indeterminate_indicator.h"

namespace kestrovel {

IndeterminateIndicator::IndeterminateIndicator(const Clock& clock, Scheduler& scheduler, QWidget* parent) :
    QWidget(parent),
    m_clock(clock),
    m_scheduler(scheduler),
    m_start(clock.monotonic())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double IndeterminateIndicator::phaseSeconds() const
{
    // Time spent hidden counts too, so the motion resumes further along.
    return std::chrono::duration<double>(m_clock.monotonic() - m_start).count();
}

void IndeterminateIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A repeated show event keeps the running timer.
    if (!m_timer.isActive())
        m_timer = m_scheduler.periodic(kFrameInterval, [this] { update(); });
}

void IndeterminateIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.cancel();
}

} // namespace kestrovel
