#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <vector>

class QPainter;

namespace kestrovel {

// One selected reading over the ride's graph strip.
struct MetricSeries {
    QColor color;
    std::vector<double> values;

    bool operator==(const MetricSeries&) const = default;
};

struct MetricOverlayInputs {
    std::vector<MetricSeries> series;
    // Where each sample stands across the strip, 0 to 1.
    std::vector<double> xs;

    bool operator==(const MetricOverlayInputs&) const = default;
};

// The points of a series in a box of `size`: each series is stretched on its own from 8 % to 94 % of the height,
// counted from the bottom; a flat one lies at 8 %. Empty under two points (the shorter of `values` and `xs`).
std::vector<QPointF> metricOverlayPoints(const std::vector<double>& values, const std::vector<double>& xs, QSizeF size);

// Draws the selected readings as thin lines over the graph strip, each 2 px wide in its colour, later series over
// earlier ones. A raster engine's antialiased stroke of thousands of points takes a large part of a second, so a
// line is drawn as one vertical span per device column, from the lowest to the highest point the line reaches
// there. The picture is kept between frames; new samples redraw only the columns whose spans changed.
//
// UI thread; one per drawn strip.
class MetricOverlayPainter {
public:
    void paint(QPainter& painter, QSizeF size, const MetricOverlayInputs& inputs);

    // How many device columns were drawn again so far (a kept frame draws none).
    long long columnsDrawn() const { return m_columnsDrawn; }

private:
    struct Span {
        float top;
        float bottom;
        bool operator==(const Span&) const = default;
    };
    struct Layer {
        MetricSeries series;
        std::vector<Span> spans; // per device column; top > bottom when the line does not reach it
    };

    std::vector<Span> spansOf(const MetricSeries& series, const std::vector<double>& xs) const;
    void redrawColumns(int first, int last);

    QImage m_image;
    double m_scale = 0.0;
    std::vector<double> m_xs;
    std::vector<Layer> m_layers;
    long long m_columnsDrawn = 0;
};

// The overlay as a widget over the graph strip; it takes no clicks.
class MetricOverlay : public QWidget {
    Q_OBJECT
public:
    explicit MetricOverlay(QWidget* parent = nullptr);

    void setInputs(MetricOverlayInputs inputs);
    const MetricOverlayInputs& inputs() const { return m_inputs; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MetricOverlayInputs m_inputs;
    MetricOverlayPainter m_painter;
};

} // namespace kestrovel
