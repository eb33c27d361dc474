#pragma once

#include "app/root_screen.h"

#include <QObject>
#include <QString>

#include <optional>

class QWidget;

namespace kestrovel {

class AppRoot;

// The environment setting that names the file the start-up trace is written to.
inline constexpr char kStartupTraceVariable[] = "KESTROVEL_STARTUP_TRACE";

// Milliseconds since the kernel started this process (its start time in /proc, in clock ticks, against the boot
// clock), so the figure includes the dynamic loader and static initialisers. -1 where /proc cannot be read.
qint64 millisecondsSinceProcessStart();

// Notes when the window paints its first frame and when the root first shows a screen other than the splash, and
// writes both into `file` as two lines once both are known:
//   first-frame <ms>
//   first-screen <ms>
// in milliseconds since process start. The file is replaced whole, so a reader never sees one line alone. UI thread.
class StartupTrace final : public QObject {
    Q_OBJECT
public:
    // The trace of the file named by KESTROVEL_STARTUP_TRACE, or null when it is unset or empty.
    static StartupTrace* fromEnvironment(QWidget* window, QObject* parent = nullptr);

    StartupTrace(QString file, QWidget* window, QObject* parent = nullptr);

    // Follows the root's screens from now on; one that has already left the splash counts from now.
    void watchRoot(AppRoot* root);

    std::optional<qint64> firstFrame() const { return m_firstFrame; }
    std::optional<qint64> firstScreen() const { return m_firstScreen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void screenChanged(RootScreenKind kind);
    void writeWhenComplete();

    QString m_file;
    QWidget* m_window;
    std::optional<qint64> m_firstFrame;
    std::optional<qint64> m_firstScreen;
    bool m_written = false;
};

} // namespace kestrovel
