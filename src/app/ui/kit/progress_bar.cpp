/*
 * Paints an indeterminate bar, a segment sweeping across a fainter track. The widget's frame()
 * gathers bounds, colours and phase, and paintProgressBar() turns them into rectangles, so the
 * picture depends only on the frame it is given.
 */
#include "ui/kit/progress_bar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

// One sweep from beyond the left edge to beyond the right one.
constexpr double kSweepSeconds = 1.6;
constexpr double kSegmentWidth = 0.4;

} // namespace

BarSegment progressBarSegment(double phaseSeconds)
{
    // Negative phases count as 0, and the remainder restarts the sweep every 1.6 seconds.
    const double t = std::fmod(std::max(0.0, phaseSeconds) / kSweepSeconds, 1.0);
    // Eased in and out, so the segment lingers a little at both ends as the Material bar does.
    const double eased = t * t * (3.0 - 2.0 * t);
    // Fractions of the bar's width. At 0.8 seconds t and eased are both 0.5, so the segment runs
    // from 0.3 to 0.7; at 0 it runs from -0.4 to 0, wholly outside.
    const double start = -kSegmentWidth + (1.0 + kSegmentWidth) * eased;
    return {.start = start, .end = start + kSegmentWidth};
}

void paintProgressBar(QPainter& painter, const ProgressBarFrame& frame)
{
    if (frame.bounds.isEmpty())
        return;
    painter.fillRect(frame.bounds, frame.track);
    const BarSegment segment = progressBarSegment(frame.phaseSeconds);
    const double start = std::clamp(segment.start, 0.0, 1.0);
    const double end = std::clamp(segment.end, 0.0, 1.0);
    // At the start of a sweep both ends clamp to 0, and only the track is drawn.
    if (end <= start)
        return;
    const qreal width = frame.bounds.width();
    painter.fillRect(
        QRectF(frame.bounds.left() + start * width, frame.bounds.top(), (end - start) * width, frame.bounds.height()),
        frame.indicator);
}

ProgressBar::ProgressBar(const Clock& clock, Scheduler& scheduler, Options options, Theme theme, QWidget* parent) :
    IndeterminateIndicator(clock, scheduler, parent),
    m_options(std::move(options)),
    m_theme(std::move(theme))
{
    setFixedHeight(m_options.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ProgressBar::sizeHint() const
{
    return {100, m_options.height};
}

ProgressBarFrame ProgressBar::frame() const
{
    const QColor indicator = m_options.color.value_or(m_theme.primary);
    return {.bounds = QRectF(rect()),
            .track = withOpacity(indicator, 0.2),
            .indicator = indicator,
            .phaseSeconds = phaseSeconds()};
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintProgressBar(painter, frame());
}

} // namespace kestrovel
