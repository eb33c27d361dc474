#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace kestrovel {

// The grade wedge: a right triangle rising to the right in a box 20 x 12.4 (scaled to `box`'s width), shaded from
// `color` on the left to amber on the right, centred in `box`.
void paintRampIcon(QPainter& painter, const QRectF& box, const QColor& color);

// A chainring with ten teeth, a crank and its pedal, drawn in the square centred in `box`.
void paintCadenceIcon(QPainter& painter, const QRectF& box, const QColor& color);

// A drawn icon as a widget, `size` wide and `size * aspect` high; it repaints only when its colour changes.
class DrawnIcon : public QWidget {
    Q_OBJECT
public:
    using Painter = void (*)(QPainter&, const QRectF&, const QColor&);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    DrawnIcon(Painter paint, qreal aspect, const QColor& color, qreal size, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;

private:
    Painter m_paint;
    qreal m_aspect;
    QColor m_color;
    qreal m_size;
};

// The two drawn icons of the ride views as widgets.
class RampIcon final : public DrawnIcon {
    Q_OBJECT
public:
    explicit RampIcon(const QColor& color, qreal size = 20.0, QWidget* parent = nullptr);
};

class CadenceIcon final : public DrawnIcon {
    Q_OBJECT
public:
    explicit CadenceIcon(const QColor& color, qreal size, QWidget* parent = nullptr);
};

} // namespace kestrovel
