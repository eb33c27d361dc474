/*
 * Times a window's update requests through an event filter and writes each to a file at once; the
 * filter is installed only if the file opened, so a failed log can simply be deleted.
 */
#include "frame_log.h"

#include "core/log.h"

#include <QEvent>
#include <QWidget>

namespace kestrovel {

FrameLog* FrameLog::fromEnvironment(QWidget* window, QObject* parent)
{
    const QString file = qEnvironmentVariable(kFrameLogVariable);
    if (file.isEmpty())
        return nullptr;
    auto* log = new FrameLog(file, window, parent);
    if (!log->isOpen()) {
        logLine(QStringLiteral("Host: the frame log %1 cannot be written").arg(file));
        delete log;
        return nullptr;
    }
    return log;
}

FrameLog::FrameLog(const QString& file, QWidget* window, QObject* parent) : QObject(parent), m_file(file)
{
    Q_ASSERT(window);
    // Unbuffered, so a reader sampling the file while the app runs sees every frame so far.
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        window->installEventFilter(this);
    m_since.start();
}

bool FrameLog::eventFilter(QObject* watched, QEvent* event)
{
    // Integer division cuts to whole microseconds first: 16683500 ns gives 16683, written as
    // "frame 16.683".
    if (event->type() == QEvent::UpdateRequest)
        m_file.write("frame " + QByteArray::number(m_since.nsecsElapsed() / 1000 / 1000.0, 'f', 3) + '\n');
    return QObject::eventFilter(watched, event);
}

} // namespace kestrovel
