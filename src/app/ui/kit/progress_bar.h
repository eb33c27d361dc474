#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

namespace kestrovel {

// The part of the track the indeterminate bar covers, as fractions of its width (clipped to 0..1 when drawn).
struct BarSegment {
    double start = 0.0;
    double end = 0.0;
};
BarSegment progressBarSegment(double phaseSeconds);

// One frame of the thin indeterminate bar: a faint track and a segment that sweeps across it.
struct ProgressBarFrame {
    QRectF bounds;
    QColor track;
    QColor indicator;
    double phaseSeconds = 0.0;
};

void paintProgressBar(QPainter& painter, const ProgressBarFrame& frame);

// A thin bar for work of unknown length, such as a scan, under an app bar. Its frame timer runs only while it is
// shown, as the ring's does.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kFrameInterval{16};

    struct Options {
        int height = 3;
        // The theme's primary colour when not given; the track is the same at a fifth of its opacity.
        std::optional<QColor> color;
    };

    ProgressBar(const Clock& clock, Scheduler& scheduler, Options options, Theme theme = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isRunning() const { return m_timer.isActive(); }
    ProgressBarFrame frame() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const Clock& m_clock;
    Scheduler& m_scheduler;
    Options m_options;
    Theme m_theme;
    MonoTime m_start;
    TimerHandle m_timer;
};

} // namespace kestrovel
