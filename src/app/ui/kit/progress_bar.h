#pragma once

#include "ui/kit/indeterminate_indicator.h"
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
class ProgressBar : public IndeterminateIndicator {
    Q_OBJECT
public:
    struct Options {
        int height = 3;
        // The theme's primary colour when not given; the track is the same at a fifth of its opacity.
        std::optional<QColor> color;
    };

    ProgressBar(const Clock& clock, Scheduler& scheduler, Options options, Theme theme = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isRunning() const { return isAnimating(); }
    ProgressBarFrame frame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Options m_options;
    Theme m_theme;
};

} // namespace kestrovel
