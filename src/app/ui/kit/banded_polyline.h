#pragma once

#include <QPen>
#include <QPointF>
#include <QRect>

#include <vector>

class QPainter;

namespace kestrovel {

// A polyline stroked in vertical bands of device pixels. The raster engine strokes one long polyline in time that
// grows much faster than its length (a second-by-second power trace takes most of a second at full HD); here each
// band strokes only the segments that reach its columns, clipped to them, which draws the same pixels as one
// stroke of the whole line. Points can be added later; then only the bands they reach are drawn again.
class BandedPolyline {
public:
    // `width` device pixels across; a segment reaches `reach` pixels beyond its ends (half the pen and the
    // smoothing).
    BandedPolyline(int width, double reach, int bandWidth = 8);

    // Adds a point in device pixels; answers the bands that the new segment reaches (empty for the first point).
    // Bands are numbered from the left.
    std::pair<int, int> append(QPointF point);
    // Keeps the first `count` points; answers the bands that the dropped segments reached (empty when none was).
    std::pair<int, int> truncate(size_t count);
    int bandCount() const { return int(m_bands.size()); }
    QRect bandRect(int first, int last, int height) const;
    const std::vector<QPointF>& points() const { return m_points; }

    // Strokes bands first to last onto a painter in device pixels, each clipped to its columns. With `clear` the
    // columns are emptied first (for a layer that holds nothing else).
    void stroke(QPainter& painter, const QPen& pen, int first, int last, int height, bool clear) const;

private:
    int m_bandWidth;
    double m_reach;
    std::vector<QPointF> m_points;
    // Per band, the indexes of the segments (point i to i + 1) that reach it, ascending.
    std::vector<std::vector<int>> m_bands;
};

} // namespace kestrovel
