#include "startup_trace.h"

#include "app/app_root.h"
#include "core/log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSaveFile>
#include <QWidget>

#include <ctime>
#include <unistd.h>

namespace kestrovel {

qint64 millisecondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces; the fields are counted after its closing parenthesis, where
    // the third field (state) is the first. The start time is field 22, so the 20th after the name.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    constexpr int kStartTimeIndex = 22 - 3;
    if (fields.size() <= kStartTimeIndex)
        return -1;
    bool ok = false;
    const qint64 startTicks = fields[kStartTimeIndex].toLongLong(&ok);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ok || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
    return nowMs - startTicks * 1000 / ticksPerSecond;
}

StartupTrace* StartupTrace::fromEnvironment(QWidget* window, QObject* parent)
{
    const QString file = qEnvironmentVariable(kStartupTraceVariable);
    if (file.isEmpty())
        return nullptr;
    return new StartupTrace(file, window, parent);
}

StartupTrace::StartupTrace(QString file, QWidget* window, QObject* parent) :
    QObject(parent),
    m_file(std::move(file)),
    m_window(window)
{
    Q_ASSERT(window);
    // The window itself is covered by opaque children, so it may get no paint event of its own: the first paint of
    // anything inside it is the first frame. The application-wide filter goes as soon as that has happened.
    qApp->installEventFilter(this);
}

void StartupTrace::watchRoot(AppRoot* root)
{
    Q_ASSERT(root);
    connect(root, &AppRoot::rootScreenChanged, this, &StartupTrace::screenChanged);
    // A root that has already left the splash (a store that opened at once) counts from now.
    if (root->rootScreenKind() != RootScreenKind::Splash)
        screenChanged(root->rootScreenKind());
}

bool StartupTrace::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !m_firstFrame) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == m_window) {
            m_firstFrame = millisecondsSinceProcessStart();
            qApp->removeEventFilter(this);
            writeWhenComplete();
        }
    }
    return QObject::eventFilter(watched, event);
}

void StartupTrace::screenChanged(RootScreenKind kind)
{
    if (kind == RootScreenKind::Splash || m_firstScreen)
        return;
    m_firstScreen = millisecondsSinceProcessStart();
    writeWhenComplete();
}

void StartupTrace::writeWhenComplete()
{
    if (m_written || !m_firstFrame || !m_firstScreen)
        return;
    m_written = true;
    QSaveFile out(m_file);
    const QByteArray text = QByteArrayLiteral("first-frame ") + QByteArray::number(*m_firstFrame)
                          + QByteArrayLiteral("\nfirst-screen ") + QByteArray::number(*m_firstScreen) + '\n';
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        logLine(QStringLiteral("Host: the start-up trace could not be written to %1").arg(m_file));
}

} // namespace kestrovel
