#pragma once

#include "coro_helpers.h"

#include <QTest>

#include <chrono>
#include <functional>

namespace kestrovel::test {

// For work that waits on a real loopback socket: runs the event loop until the condition holds or `limit` has
// passed (a failure, not a pause: a passing test returns as soon as the condition holds).
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds{10})
{
    return QTest::qWaitFor(condition, int(limit.count()));
}

template <typename T>
bool waitDone(const TaskResult<T>& result, std::chrono::milliseconds limit = std::chrono::seconds{10})
{
    return waitUntil([&] { return result.done(); }, limit);
}

} // namespace kestrovel::test
