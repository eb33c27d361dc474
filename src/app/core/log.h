#pragma once

#include <QString>

#include <functional>

namespace kestrovel {

// Plain debug lines, no levels. Safe from any thread. Never pass a token, a password or an authorization header.
// Lines go to the sink that the program's entry installs at start (the host's main, the test main). Before any sink
// is installed, or while an empty one is, they go to standard error, so nothing logged early is lost.
void logLine(const QString& line);

using LogSink = std::function<void(const QString&)>;
// Installs where lines go and returns the sink it replaces (empty when none was installed), so that whoever swaps
// the sink for a while can put the previous one back. The sink runs under a lock, one line at a time, on the
// logging thread: it must not log itself.
LogSink setLogSink(LogSink sink);

// Writes the line and a line break to standard error: the sink an entry installs when lines go nowhere else.
void writeLogLineToStandardError(const QString& line);

} // namespace kestrovel
