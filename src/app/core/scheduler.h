#pragma once

#include "core/clock.h"

#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>

namespace kestrovel {

namespace detail {
struct TimerEntry {
    std::function<void()> callback;
    bool active = true;
    // Set by the scheduler that holds the entry, so a cancelled timer stops at once.
    std::function<void()> onCancel;
};
} // namespace detail

// Owns one scheduled timer: cancelled when cancel() is called, when it is reassigned and when it is destroyed.
// Cancelling inside the timer's own callback is allowed.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerEntry> entry);
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    TimerHandle(TimerHandle&& other) noexcept;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    ~TimerHandle();

    void cancel();
    // True while the timer may still fire (a single-shot timer that has fired is inactive).
    bool isActive() const;

private:
    std::shared_ptr<detail::TimerEntry> m_entry;
};

class Scheduler;

// `co_await scheduler.sleep(3s)`: resumes the coroutine on the scheduler's time.
class SleepAwaiter {
public:
    SleepAwaiter(Scheduler& scheduler, Millis delay) : m_scheduler(&scheduler), m_delay(delay) { }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() const noexcept { }

private:
    Scheduler* m_scheduler;
    Millis m_delay;
    TimerHandle m_timer;
};

// Single-shot and periodic timers. Periodic timers do not catch up: after a stall a periodic timer fires once and
// then keeps its interval from that moment.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    [[nodiscard]] TimerHandle singleShot(Millis delay, std::function<void()> callback);
    [[nodiscard]] TimerHandle periodic(Millis interval, std::function<void()> callback);
    [[nodiscard]] SleepAwaiter sleep(Millis delay) { return SleepAwaiter(*this, delay); }

protected:
    virtual void schedule(const std::shared_ptr<detail::TimerEntry>& entry, Millis delay, bool periodic) = 0;
    // Runs the entry's callback if it is still active; a single-shot entry becomes inactive first.
    static void fire(const std::shared_ptr<detail::TimerEntry>& entry, bool periodic);
};

// The production scheduler on the Qt event loop of the thread that owns it.
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr);

protected:
    void schedule(const std::shared_ptr<detail::TimerEntry>& entry, Millis delay, bool periodic) override;
};

} // namespace kestrovel
