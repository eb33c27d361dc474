#pragma once

#include "ui/kit/indeterminate_indicator.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

namespace kestrovel {

// One frame of the indeterminate ring: an arc that turns and breathes, at `phaseSeconds` into its motion.
struct ProgressRingFrame {
    QRectF bounds;
    qreal strokeWidth = 2.0;
    QColor color;
    double phaseSeconds = 0.0;
};

// The arc's start and span in degrees (counter-clockwise from three o'clock, as QPainter counts) at a phase.
struct RingArc {
    double startDegrees = 0.0;
    double spanDegrees = 0.0;
};
RingArc progressRingArc(double phaseSeconds);

// Draws the arc inside `bounds`, the stroke kept within them.
void paintProgressRing(QPainter& painter, const ProgressRingFrame& frame);

// A spinning ring for work of unknown length. Its frame timer runs only while it is shown: hiding it (or a parent)
// cancels the timer, showing it again restarts it.
class ProgressRing : public IndeterminateIndicator {
    Q_OBJECT
public:
    struct Options {
        // The small rings of the screens are 20 and 22 px across.
        qreal diameter = 20.0;
        qreal strokeWidth = 2.0;
        // The theme's primary colour when not given.
        std::optional<QColor> color;
    };

    ProgressRing(const Clock& clock, Scheduler& scheduler, Options options, Theme theme = {},
                 QWidget* parent = nullptr);

    QSize sizeHint() const override;
    void setColor(const QColor& color);
    bool isSpinning() const { return isAnimating(); }
    ProgressRingFrame frame() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Options m_options;
    Theme m_theme;
};

} // namespace kestrovel
