/*
 * Turns a phase in seconds into an arc that turns while it grows and shrinks, and draws it in a
 * square widget. A repaint goes from paintEvent to frame(), which gathers box, stroke, colour and
 * phase into one value, and on to paintProgressRing. The arc depends on the phase alone, so the
 * same frame draws the same picture, with or without the widget.
 */
#include "ui/kit/progress_ring.h"

#include <QPainter>
#include <QPen>

#include <cmath>
#include <numbers>

namespace kestrovel {

namespace {

// One turn of the whole ring, and one grow-and-shrink of the arc; unequal so the pattern does not repeat each turn.
constexpr double kTurnSeconds = 1.4;
constexpr double kBreathSeconds = 1.8;
// The span stays between these two, so the arc never vanishes and never closes into a full circle,
// where its turning could not be seen.
constexpr double kShortestSpan = 30.0;
constexpr double kLongestSpan = 270.0;

} // namespace

RingArc progressRingArc(double phaseSeconds)
{
    // Keeps only the fraction of the current turn: 2.1 s / 1.4 = 1.5 turns leaves 0.5, so the arc
    // starts at -180 degrees.
    const double turn = std::fmod(phaseSeconds / kTurnSeconds, 1.0);
    // A raised cosine eases at both ends and joins up without a jump: 0 s gives 30 degrees, 0.45 s
    // gives 150, 0.9 s gives 270 and 1.8 s is back at 30.
    const double breath = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phaseSeconds / kBreathSeconds);
    // Clockwise on screen, hence the negative angle.
    return {.startDegrees = -360.0 * turn, .spanDegrees = kShortestSpan + (kLongestSpan - kShortestSpan) * breath};
}

void paintProgressRing(QPainter& painter, const ProgressRingFrame& frame)
{
    // The pen is centred on its path, so half the stroke falls outside it; a 20 px box with a 2 px
    // stroke needs an 18 px path.
    const qreal inset = frame.strokeWidth / 2.0;
    const QRectF arcRect = frame.bounds.adjusted(inset, inset, -inset, -inset);
    if (arcRect.width() <= 0 || arcRect.height() <= 0)
        return;
    const RingArc arc = progressRingArc(frame.phaseSeconds);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(frame.color, frame.strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // QPainter counts sixteenths of a degree; a negative span runs clockwise.
    painter.drawArc(arcRect, int(std::lround(arc.startDegrees * 16.0)), int(std::lround(-arc.spanDegrees * 16.0)));
    painter.restore();
}

ProgressRing::ProgressRing(const Clock& clock, Scheduler& scheduler, Options options, Theme theme, QWidget* parent) :
    IndeterminateIndicator(clock, scheduler, parent),
    m_options(std::move(options)),
    m_theme(std::move(theme))
{
    // Rounded up so a fractional diameter is not cut off: 20.5 takes 21 px, and frame() centres
    // the ring with 0.25 px to spare.
    const int side = int(std::ceil(m_options.diameter));
    setFixedSize(side, side);
}

QSize ProgressRing::sizeHint() const
{
    const int side = int(std::ceil(m_options.diameter));
    return {side, side};
}

void ProgressRing::setColor(const QColor& color)
{
    m_options.color = color;
    update();
}

ProgressRingFrame ProgressRing::frame() const
{
    const QSizeF box(m_options.diameter, m_options.diameter);
    const QPointF corner((width() - box.width()) / 2.0, (height() - box.height()) / 2.0);
    return {.bounds = QRectF(corner, box),
            .strokeWidth = m_options.strokeWidth,
            .color = m_options.color.value_or(m_theme.primary),
            .phaseSeconds = phaseSeconds()};
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintProgressRing(painter, frame());
}

} // namespace kestrovel
