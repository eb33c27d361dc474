#include "core/log.h"

#include <QMutex>

#include <cstdio>
#include <utility>

namespace kestrovel {

namespace {

// The one sink of the process, as logLine is called from anywhere; only setLogSink changes it.
struct InstalledSink {
    QMutex mutex;
    LogSink sink;
};

InstalledSink& installedSink()
{
    static InstalledSink installed;
    return installed;
}

} // namespace

void logLine(const QString& line)
{
    InstalledSink& installed = installedSink();
    QMutexLocker lock(&installed.mutex);
    if (installed.sink)
        installed.sink(line);
    else
        writeLogLineToStandardError(line);
}

LogSink setLogSink(LogSink sink)
{
    InstalledSink& installed = installedSink();
    QMutexLocker lock(&installed.mutex);
    return std::exchange(installed.sink, std::move(sink));
}

void writeLogLineToStandardError(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

} // namespace kestrovel
