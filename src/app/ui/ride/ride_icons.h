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

// The two drawn icons of the ride views as widgets; each repaints only when its colour changes.
class RampIcon : public QWidget {
    Q_OBJECT
public:
    explicit RampIcon(const QColor& color, qreal size = 20.0, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    qreal m_size;
};

class CadenceIcon : public QWidget {
    Q_OBJECT
public:
    explicit CadenceIcon(const QColor& color, qreal size, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    qreal m_size;
};

} // namespace kestrovel
