#pragma once

#include "core/log.h"

#include <QMutex>
#include <QStringList>

namespace kestrovel {

// Collects every log line while it exists, then puts the previous sink back.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& line) const { return lines().contains(line); }
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    LogSink m_previous;
};

} // namespace kestrovel
