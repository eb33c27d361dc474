/*
 * Moves a number between two ends by polling a clock from a periodic timer. Progress comes from
 * the time elapsed since start(), not from counting frames, so late frames make the motion coarser
 * but not longer. Both the last tick and the reduced motion path end in finish().
 */
#include "ui/kit/animation.h"

#include "platform/motion_preference.h"

namespace kestrovel {

Animation::Animation(const Clock& clock, Scheduler& scheduler, const MotionPreference& motion, Options options,
                     QObject* parent) :
    QObject(parent),
    m_clock(clock),
    m_scheduler(scheduler),
    m_motion(motion),
    m_options(std::move(options)),
    m_value(m_options.from)
{ }

void Animation::start()
{
    m_timer.cancel();
    if (m_motion.reducedMotion() || m_options.duration <= Millis{0}) {
        finish();
        return;
    }
    m_start = m_clock.monotonic();
    report(m_options.from);
    m_timer = m_scheduler.periodic(kFrameInterval, [this] { tick(); });
}

void Animation::stop()
{
    m_timer.cancel();
}

void Animation::tick()
{
    const auto elapsed = m_clock.monotonic() - m_start;
    if (elapsed >= m_options.duration) {
        finish();
        return;
    }
    // At 125 ms of 250 ms, t is 0.5; from 10 to 20 without easing, that reports 15.
    const double t = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(m_options.duration);
    const double eased = m_options.easing ? m_options.easing(t) : t;
    report(m_options.from + (m_options.to - m_options.from) * eased);
}

void Animation::report(double value)
{
    m_value = value;
    if (m_options.onValue)
        m_options.onValue(value);
}

void Animation::finish()
{
    // Cancelled before the callbacks, so an onFinished that calls start() keeps its new timer.
    m_timer.cancel();
    report(m_options.to);
    if (m_options.onFinished)
        m_options.onFinished();
}

} // namespace kestrovel
