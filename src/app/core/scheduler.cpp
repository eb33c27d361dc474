/*
 * Runs callbacks after a delay, once or repeatedly, and resumes sleeping coroutines the same way.
 * The caller's TimerHandle and the scheduler share one TimerEntry: cancel clears its active flag
 * and fire checks it, so a cancelled callback does not start. QtScheduler backs the entry with a
 * QTimer.
 */
#include "core/scheduler.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace kestrovel {

TimerHandle::TimerHandle(std::shared_ptr<detail::TimerEntry> entry) : m_entry(std::move(entry)) { }

TimerHandle::TimerHandle(TimerHandle&& other) noexcept : m_entry(std::move(other.m_entry)) { }

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept
{
    if (this != &other) {
        // Overwriting the pointer alone would leave the old timer running, as its connection holds
        // the entry too.
        cancel();
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

TimerHandle::~TimerHandle()
{
    cancel();
}

void TimerHandle::cancel()
{
    // Keep the entry alive through onCancel: the scheduler may drop its own reference there.
    const auto entry = std::move(m_entry);
    if (!entry || !entry->active)
        return;
    entry->active = false;
    if (entry->onCancel) {
        const auto onCancel = std::move(entry->onCancel);
        onCancel();
    }
}

bool TimerHandle::isActive() const
{
    return m_entry && m_entry->active;
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> waiting)
{
    // The awaiter lives in the coroutine's frame, so destroying the suspended coroutine cancels
    // the timer.
    m_timer = m_scheduler->singleShot(m_delay, [waiting] { waiting.resume(); });
}

TimerHandle Scheduler::singleShot(Millis delay, std::function<void()> callback)
{
    auto entry = std::make_shared<detail::TimerEntry>();
    entry->callback = std::move(callback);
    schedule(entry, std::max(delay, Millis{0}), false);
    return TimerHandle(std::move(entry));
}

TimerHandle Scheduler::periodic(Millis interval, std::function<void()> callback)
{
    auto entry = std::make_shared<detail::TimerEntry>();
    entry->callback = std::move(callback);
    // At least 1 ms, as a zero interval would fire on every turn of the event loop.
    schedule(entry, std::max(interval, Millis{1}), true);
    return TimerHandle(std::move(entry));
}

void Scheduler::fire(const std::shared_ptr<detail::TimerEntry>& entry, bool periodic)
{
    if (!entry->active)
        return;
    if (!periodic) {
        // Cleared before the callback, so cancelling from inside it does nothing more.
        entry->active = false;
        entry->onCancel = nullptr;
    }
    // The callback may cancel or drop its own handle; `entry` keeps it alive until it returns.
    const auto keep = entry;
    keep->callback();
}

QtScheduler::QtScheduler(QObject* parent) : QObject(parent) { }

void QtScheduler::schedule(const std::shared_ptr<detail::TimerEntry>& entry, Millis delay, bool periodic)
{
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!periodic);
    timer->setInterval(delay);
    QPointer<QTimer> guard(timer);
    // The guard turns null if the scheduler, the timer's parent, is destroyed before the handle.
    entry->onCancel = [guard] {
        if (guard) {
            guard->stop();
            // Not deleted at once, as the cancel may come from within this timer's own timeout.
            guard->deleteLater();
        }
    };
    connect(timer, &QTimer::timeout, timer, [timer, entry, periodic] {
        if (!periodic)
            timer->deleteLater();
        fire(entry, periodic);
    });
    timer->start();
}

} // namespace kestrovel
