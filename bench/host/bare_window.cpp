// The yardstick of the host program's start-up: a bare Qt window of the same size and background that loads the
// same fonts and writes "first-frame <ms since process start>" into the file named by KESTROVEL_STARTUP_TRACE at its
// first paint, then quits. bench/host/startup_bench.sh launches it alternately with the host program.

#include "startup_trace.h"
#include "ui/kit/fonts.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QWidget>

namespace {

class BareWindow final : public QWidget {
public:
    explicit BareWindow(QString traceFile) : m_traceFile(std::move(traceFile)) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor::fromRgb(0x0C0E12));
        if (m_written || m_traceFile.isEmpty())
            return;
        m_written = true;
        QFile out(m_traceFile);
        if (out.open(QIODevice::WriteOnly))
            out.write("first-frame " + QByteArray::number(kestrovel::millisecondsSinceProcessStart()) + '\n');
        // It leaves as the host program does, closing its window. Killed with its window up, it would leave the X
        // server freeing that window while the next launch (the host program's) connects, slowing that start.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }

private:
    QString m_traceFile;
    bool m_written = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kestrovel::loadAppFonts();
    BareWindow window(qEnvironmentVariable(kestrovel::kStartupTraceVariable));
    window.resize(1280, 800);
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.show();
    return QApplication::exec();
}
