#pragma once

#include <QString>

#include <functional>

namespace kestrovel {

// Plain debug lines, no levels. Safe from any thread. Never pass a token, a password or an authorization header.
void logLine(const QString& line);

using LogSink = std::function<void(const QString&)>;
// Replaces where lines go (standard error by default) and returns the previous sink; an empty sink restores the
// default.
LogSink setLogSink(LogSink sink);

} // namespace kestrovel
