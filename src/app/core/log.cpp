#include "core/log.h"

#include <QMutex>

#include <cstdio>

namespace kestrovel {

namespace {

QMutex& sinkMutex()
{
    static QMutex mutex;
    return mutex;
}

LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

} // namespace

void logLine(const QString& line)
{
    QMutexLocker lock(&sinkMutex());
    if (const auto& sink = currentSink()) {
        sink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

LogSink setLogSink(LogSink sink)
{
    QMutexLocker lock(&sinkMutex());
    return std::exchange(currentSink(), std::move(sink));
}

} // namespace kestrovel
