#pragma once

// Running a coroutine to its end from a benchmark (benchmark code only: the app never spins a loop).

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace kestrovel::bench {

inline QCoro::Task<> quitWhenDone(QCoro::Task<> task, QEventLoop* loop, bool* done)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark task failed: %s\n", e.what());
        std::abort();
    }
    *done = true;
    loop->quit();
}

inline void runToEnd(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    QCoro::Task<> driver = quitWhenDone(std::move(task), &loop, &done);
    if (!done)
        loop.exec();
}

template <typename T>
QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace kestrovel::bench
