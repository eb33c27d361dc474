#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>

class QWidget;

namespace kestrovel {

// The environment setting that names the file the frame log is written to.
inline constexpr char kFrameLogVariable[] = "KESTROVEL_FRAME_LOG";

// Writes one line per frame the window composes, "frame <ms>", in milliseconds on a monotonic clock since the log
// began. A frame is one update request of the window: every repaint of any widget inside it, the scene's OpenGL
// view included, is flushed to the screen through one. For measuring tools; the app never reads it. UI thread.
class FrameLog final : public QObject {
    Q_OBJECT
public:
    // The log of the file named by KESTROVEL_FRAME_LOG, or null when it is unset, empty or cannot be written.
    static FrameLog* fromEnvironment(QWidget* window, QObject* parent = nullptr);

    FrameLog(const QString& file, QWidget* window, QObject* parent = nullptr);
    bool isOpen() const { return m_file.isOpen(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFile m_file;
    QElapsedTimer m_since;
};

} // namespace kestrovel
