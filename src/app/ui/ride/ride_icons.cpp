/*
 * Draws two ride icons as vector shapes and wraps them in fixed-size widgets. The paint functions
 * fit their shape, centred, into whatever box they are given and restore the painter afterwards.
 * DrawnIcon holds a paint function, an aspect and a colour and calls the function from its paint
 * event; RampIcon and CadenceIcon just supply those values.
 */
#include "ui/ride/ride_icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace kestrovel {

namespace {

// Height divided by width, shared by the drawing and by RampIcon's size so that the two agree.
constexpr double kRampAspect = 12.4 / 20.0;
constexpr QRgb kRampEnd = 0xFFFFD166;

} // namespace

void paintRampIcon(QPainter& painter, const QRectF& box, const QColor& color)
{
    // Takes the largest wedge that fits: a 24 by 10 box is limited by its height and gives a width
    // of 10 / 0.62, about 16.1.
    const double width = std::min(box.width(), box.height() / kRampAspect);
    const QRectF wedge(box.center().x() - width / 2, box.center().y() - width * kRampAspect / 2, width,
                       width * kRampAspect);
    QPainterPath path;
    // The triangle has its right angle at the bottom right, so the slope rises from left to right.
    path.moveTo(wedge.bottomLeft());
    path.lineTo(wedge.topRight());
    path.lineTo(wedge.bottomRight());
    path.closeSubpath();
    QLinearGradient shade(wedge.topLeft(), wedge.topRight());
    shade.setColorAt(0, color);
    shade.setColorAt(1, QColor::fromRgba(kRampEnd));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, shade);
    painter.restore();
}

void paintCadenceIcon(QPainter& painter, const QRectF& box, const QColor& color)
{
    // All measures below are fractions of this centred square's side, so the icon keeps its
    // proportions at any size.
    const double w = std::min(box.width(), box.height());
    const QPointF origin(box.center().x() - w / 2, box.center().y() - w / 2);
    const QPointF centre = origin + QPointF(w / 2, 0.42 * w);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 0.09 * w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 0.26 * w, 0.26 * w);
    // Ten teeth stand 36 degrees apart. They start at 0.28 w, inside the ring's stroke, which
    // reaches 0.26 w + 0.045 w = 0.305 w, so no gap shows between them.
    for (int i = 0; i < 10; ++i) {
        const double angle = double(i) / 10.0 * 2 * std::numbers::pi;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * 0.28 * w, centre + direction * 0.35 * w);
    }
    // The angle is in radians, about 34 degrees. As y grows downwards, the crank points to the
    // lower right.
    const QPointF crank(std::cos(0.6), std::sin(0.6));
    const QPointF end = centre + crank * 0.46 * w;
    painter.drawLine(centre, end);
    // The crank's direction turned by a quarter, which sets the pedal square across its end.
    const QPointF across(-crank.y(), crank.x());
    painter.drawLine(end - across * 0.13 * w, end + across * 0.13 * w);
    // Without a pen the hub keeps its exact radius; the wide outline would enlarge it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, 0.055 * w, 0.055 * w);
    painter.restore();
}

DrawnIcon::DrawnIcon(Painter paint, qreal aspect, const QColor& color, qreal size, QWidget* parent) :
    QWidget(parent),
    m_paint(paint),
    m_aspect(aspect),
    m_color(color),
    m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // sizeHint() reads m_size and m_aspect, so this has to come after they are initialised.
    setFixedSize(sizeHint());
}

void DrawnIcon::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize DrawnIcon::sizeHint() const
{
    // Rounding up keeps the shape from being cut: a ramp of size 20 is 12.4 high and gets a widget
    // of 20 by 13.
    return {int(std::ceil(m_size)), int(std::ceil(m_size * m_aspect))};
}

void DrawnIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // m_paint is called without a check, so a valid function must be passed to the constructor.
    m_paint(painter, rect(), m_color);
}

RampIcon::RampIcon(const QColor& color, qreal size, QWidget* parent) :
    DrawnIcon(paintRampIcon, kRampAspect, color, size, parent)
{ }

CadenceIcon::CadenceIcon(const QColor& color, qreal size, QWidget* parent) :
    DrawnIcon(paintCadenceIcon, 1.0, color, size, parent)
{ }

} // namespace kestrovel
