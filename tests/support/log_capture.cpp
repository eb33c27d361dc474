/*
 * Swaps in a log sink that appends each line to a list under a mutex, and hands the previous sink
 * back on destruction.
 */
#include "log_capture.h"

namespace kestrovel {

LogCapture::LogCapture()
{
    m_previous = setLogSink([this](const QString& line) {
        QMutexLocker lock(&m_mutex);
        m_lines << line;
    });
}

LogCapture::~LogCapture()
{
    setLogSink(std::move(m_previous));
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

} // namespace kestrovel
