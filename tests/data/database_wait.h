#pragma once

// Waiting on the real database worker from a test: the awaited task's end quits a local event loop, so nothing
// polls or sleeps. (QCoro::waitFor would hang when the task throws.)

#include "coro_helpers.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace kestrovel::test {

// Generous: the worker is real and the machine may be busy. No test waits for it unless it fails.
constexpr int kPatienceMs = 60000;

struct Waiter {
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<T> quitWhenDone(QCoro::Task<T> task, std::shared_ptr<Waiter> waiter)
{
    struct QuitOnExit {
        std::shared_ptr<Waiter> waiter;
        ~QuitOnExit()
        {
            if (waiter->loop)
                waiter->loop->quit();
        }
    } quit{waiter};
    if constexpr (std::is_void_v<T>)
        co_await std::move(task);
    else
        co_return co_await std::move(task);
}

template <typename T>
class Pending {
public:
    explicit Pending(QCoro::Task<T>&& task) : m_result(test::track(quitWhenDone(std::move(task), m_waiter))) { }

    bool done() const { return m_result.done(); }
    // The task's value, or its exception rethrown, once the worker has answered.
    T get()
    {
        if (!m_result.done()) {
            QEventLoop loop;
            m_waiter->loop = &loop;
            QTimer::singleShot(kPatienceMs, &loop, &QEventLoop::quit);
            loop.exec();
            m_waiter->loop = nullptr;
        }
        if (!m_result.done())
            throw std::runtime_error("the database did not answer");
        return m_result.value();
    }

private:
    std::shared_ptr<Waiter> m_waiter = std::make_shared<Waiter>();
    test::TaskResult<T> m_result;
};

template <typename T>
T await(QCoro::Task<T>&& task)
{
    return Pending<T>(std::move(task)).get();
}

// The message of the failure the task ends with; a test failure when it ends well.
template <typename E, typename T>
QString failureOf(Pending<T>& pending)
{
    try {
        pending.get();
    } catch (const E& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        ADD_FAILURE() << "failed otherwise: " << e.what();
        return {};
    }
    ADD_FAILURE() << "did not fail";
    return {};
}

template <typename E, typename T>
QString failureOf(QCoro::Task<T>&& task)
{
    Pending<T> pending(std::move(task));
    return failureOf<E>(pending);
}

// Waits until the spy has seen `count` signals; false when the worker stays silent.
inline bool waitForCount(QSignalSpy& spy, qsizetype count)
{
    while (spy.count() < count) {
        if (!spy.wait(kPatienceMs))
            return false;
    }
    return true;
}

} // namespace kestrovel::test
