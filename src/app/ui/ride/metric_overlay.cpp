/*
 * Turns ride readings into lines over the graph strip and keeps the resulting picture between
 * frames. Samples become points, points become one vertical span per device column, and spans are
 * written straight into the pixels of a kept image. On each paint the new spans are compared with
 * the kept ones, and one range of columns covering all the differences is cleared and drawn again.
 * The image, the sample positions and the layers belong together: a new size or scale resets all
 * three. The widget stores its inputs and leaves the drawing to its painter.
 */
#include "ui/ride/metric_overlay.h"

#include "ui/kit/cached_layer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrovel {

namespace {

constexpr double kBottom = 0.08;
constexpr double kSpan = 0.86;
constexpr double kPenWidth = 2.0;

struct Range {
    double lo = 0.0;
    double range = 1.0;
};

// Needs n to be at least 1 and within the vector, since the results of minmax_element are
// dereferenced. metricOverlayPoints returns earlier when there are fewer than two samples.
Range rangeOf(const std::vector<double>& values, size_t n)
{
    const auto [lo, hi] = std::minmax_element(values.begin(), values.begin() + std::ptrdiff_t(n));
    // The test below is written negated so that a NaN range, which fails every comparison, is
    // replaced by 1 as well.
    double range = *hi - *lo;
    // A flat series has no range to stretch: it lies along the bottom of the band.
    if (!(std::abs(range) >= 1e-6))
        range = 1.0;
    return {*lo, range};
}

// The kept image holds premultiplied pixels, so a colour must be converted before it is written or
// blended there.
QRgb premultipliedOf(const QColor& color)
{
    return qPremultiply(color.rgba());
}

} // namespace

std::vector<QPointF> metricOverlayPoints(const std::vector<double>& values, const std::vector<double>& xs, QSizeF size)
{
    const size_t n = std::min(values.size(), xs.size());
    if (n < 2)
        return {};
    const Range r = rangeOf(values, n);
    const double w = size.width();
    const double h = size.height();
    std::vector<QPointF> points;
    points.reserve(n);
    // With values from 100 to 300 in a height of 100, 100 lands at y = 92, 200 at 100 - 43 - 8 =
    // 49 and 300 at y = 6. The subtraction from h is needed because y grows downwards.
    for (size_t i = 0; i < n; ++i)
        points.emplace_back(xs[i] * w, h - (values[i] - r.lo) / r.range * h * kSpan - kBottom * h);
    return points;
}

// Reads its column count and height from m_image, so paint() must have brought the image to the
// current size first.
std::vector<MetricOverlayPainter::Span> MetricOverlayPainter::spansOf(const MetricSeries& series,
                                                                      const std::vector<double>& xs) const
{
    const int columns = m_image.width();
    // An empty span is inverted, from +infinity to -infinity. The first point reached then
    // replaces both ends without a special case, and two untouched columns still compare as equal.
    const float none = std::numeric_limits<float>::infinity();
    std::vector<Span> spans(size_t(columns), Span{none, -none});
    const std::vector<QPointF> points = metricOverlayPoints(series.values, xs,
                                                            QSizeF(m_image.width(), m_image.height()));
    const auto reach = [&](int column, double y) {
        Span& span = spans[size_t(column)];
        span.top = std::min(span.top, float(y));
        span.bottom = std::max(span.bottom, float(y));
    };
    for (size_t i = 1; i < points.size(); ++i) {
        QPointF a = points[i - 1];
        QPointF b = points[i];
        // A sample that is not finite breaks the line, leaving a gap on both sides of it. Its
        // position could not be converted to a column number either.
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
            continue;
        // The column walk below runs from left to right, so a segment that goes backwards is
        // turned round.
        if (a.x() > b.x())
            std::swap(a, b);
        const int first = std::max(0, int(std::floor(a.x())));
        // A sample at position 1 lies exactly on the right edge, one past the last column, and is
        // clamped back into it.
        const int last = std::min(columns - 1, int(std::floor(b.x())));
        const double dx = b.x() - a.x();
        // A segment from (2.5, 10) to (4.5, 30) gives column 2 the heights 10 to 15, column 3 the
        // heights 15 to 25 and column 4 the heights 25 to 30. Neighbouring columns share a height,
        // so steep lines have no holes.
        for (int c = first; c <= last; ++c) {
            // Where the segment enters and leaves this column.
            const double x0 = std::max(a.x(), double(c));
            const double x1 = std::min(b.x(), double(c + 1));
            // A vertical segment has dx = 0 and would divide by zero, so its two end heights are
            // used as they are.
            const double y0 = dx > 0 ? a.y() + (b.y() - a.y()) * (x0 - a.x()) / dx : a.y();
            const double y1 = dx > 0 ? a.y() + (b.y() - a.y()) * (x1 - a.x()) / dx : b.y();
            reach(c, y0);
            reach(c, y1);
        }
    }
    return spans;
}

// Draws from m_layers, which must already hold the new state. Both bounds are inclusive and must
// lie inside the image, as the pixels are written without a check.
void MetricOverlayPainter::redrawColumns(int first, int last)
{
    const int height = m_image.height();
    const double half = kPenWidth * m_scale / 2;
    // bytesPerLine() counts bytes and can include padding, so rows are stepped by this pixel count
    // and not by the image width.
    const qsizetype stride = m_image.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto* pixels = reinterpret_cast<QRgb*>(m_image.bits());
    // The columns are emptied first. Otherwise old lines would remain and translucent colours
    // would grow denser with each redraw.
    for (int c = first; c <= last; ++c) {
        for (int y = 0; y < height; ++y)
            pixels[y * stride + c] = 0;
    }
    // All layers are drawn again in these columns, even unchanged ones, because the clearing
    // removed them too. Their order decides which line lies on top.
    for (const Layer& layer : m_layers) {
        const QRgb colour = premultipliedOf(layer.series.color);
        const int alpha = qAlpha(colour);
        for (int c = first; c <= last; ++c) {
            const Span& span = layer.spans[size_t(c)];
            if (span.top > span.bottom)
                continue;
            // With half = 1, a span from 10.2 to 12.6 covers rows 9 to 13: floor(9.2) is 9 and
            // ceil(13.6) is 14, which is exclusive.
            const int top = std::max(0, int(std::floor(span.top - half)));
            const int bottom = std::min(height, int(std::ceil(span.bottom + half)));
            for (int y = top; y < bottom; ++y) {
                QRgb& pixel = pixels[y * stride + c];
                if (alpha == 255) {
                    pixel = colour;
                    continue;
                }
                // Source-over on premultiplied pixels.
                const auto mix = [&](int s, int d) { return s + d * (255 - alpha) / 255; };
                pixel = qRgba(mix(qRed(colour), qRed(pixel)), mix(qGreen(colour), qGreen(pixel)),
                              mix(qBlue(colour), qBlue(pixel)), mix(alpha, qAlpha(pixel)));
            }
        }
    }
    m_columnsDrawn += last - first + 1;
}

void MetricOverlayPainter::paint(QPainter& painter, QSizeF size, const MetricOverlayInputs& inputs)
{
    const double scale = deviceScale(painter);
    // The image is sized in device pixels, so on a screen with scale 2 a strip 300 wide gets 600
    // columns.
    const QSize pixels = (size * scale).toSize();
    if (pixels.isEmpty())
        return;
    // This range starts out empty, with last below first. If nothing widens it, the redraw is
    // skipped and the kept picture is used as it is.
    int first = std::numeric_limits<int>::max();
    int last = -1;
    // Kept spans are indexed by column and measured in device pixels, so they mean nothing at
    // another size or scale. The new image is filled because QImage leaves its pixels
    // uninitialised.
    if (m_image.size() != pixels || m_scale != scale) {
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        m_scale = scale;
        m_layers.clear();
        m_xs.clear();
        first = 0;
        last = pixels.width() - 1;
    }
    const bool xsChanged = inputs.xs != m_xs;
    if (xsChanged)
        m_xs = inputs.xs;
    // Running to the longer of the two lists lets the loop also reach layers whose series has
    // gone.
    const size_t count = std::max(inputs.series.size(), m_layers.size());
    std::vector<Layer> layers;
    layers.reserve(inputs.series.size());
    for (size_t i = 0; i < count; ++i) {
        // Layers are matched by position. Taking away the first of three series therefore compares
        // the others with their former neighbours and computes their spans again.
        const Layer* old = i < m_layers.size() ? &m_layers[i] : nullptr;
        if (i >= inputs.series.size()) {
            // A series taken away: its columns are drawn again without it.
            for (int c = 0; c < int(old->spans.size()); ++c) {
                if (old->spans[size_t(c)].top <= old->spans[size_t(c)].bottom) {
                    first = std::min(first, c);
                    last = std::max(last, c);
                }
            }
            continue;
        }
        const MetricSeries& series = inputs.series[i];
        if (old && !xsChanged && old->series == series) {
            layers.push_back(*old);
            continue;
        }
        // The spans of a changed series are computed in full, even for one added sample, because a
        // new lowest or highest value rescales the whole line. What is saved is the pixel work.
        Layer layer{series, spansOf(series, inputs.xs)};
        const bool recoloured = !old || old->series.color != series.color;
        for (int c = 0; c < pixels.width(); ++c) {
            const Span& now = layer.spans[size_t(c)];
            const bool drawn = now.top <= now.bottom;
            // With the same colour, a column changes when its span does. With a new colour, it
            // changes when the line is or was there. A new series changes just the columns it
            // reaches.
            const bool changed = old ? (recoloured
                                        && (drawn || old->spans[size_t(c)].top <= old->spans[size_t(c)].bottom))
                                           || !(old->spans[size_t(c)] == now)
                                     : drawn;
            // One range serves all series, so changes in columns 5 and 900 redraw everything
            // between them as well.
            if (changed) {
                first = std::min(first, c);
                last = std::max(last, c);
            }
        }
        layers.push_back(std::move(layer));
    }
    // The layers are replaced before the redraw, which reads them.
    m_layers = std::move(layers);
    if (last >= first)
        redrawColumns(first, last);
    QImage& image = m_image;
    // The pixel ratio makes the image cover its logical size: 600 columns at scale 2 are drawn 300
    // wide.
    image.setDevicePixelRatio(scale);
    painter.drawImage(QPointF(0, 0), image);
}

MetricOverlay::MetricOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void MetricOverlay::setInputs(MetricOverlayInputs inputs)
{
    // Equal inputs cause no repaint. The comparison goes through the samples, so its cost grows
    // with their number.
    if (inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);
    update();
}

void MetricOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_painter.paint(painter, size(), m_inputs);
}

} // namespace kestrovel
