#include "ui/kit/banded_polyline.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrovel {

BandedPolyline::BandedPolyline(int width, double reach, int bandWidth) :
    m_bandWidth(std::max(1, bandWidth)),
    m_reach(reach),
    m_bands(size_t(std::max(1, (std::max(0, width) + m_bandWidth - 1) / m_bandWidth)))
{ }

std::pair<int, int> BandedPolyline::append(QPointF point)
{
    m_points.push_back(point);
    if (m_points.size() < 2)
        return {0, -1};
    const size_t i = m_points.size() - 2;
    const double lo = std::min(m_points[i].x(), point.x()) - m_reach;
    const double hi = std::max(m_points[i].x(), point.x()) + m_reach;
    const int last = bandCount() - 1;
    // Bands out of the picture are never drawn; a segment beyond an edge lands in the edge band, where the clip
    // keeps it out.
    const int from = std::clamp(int(std::floor(lo / m_bandWidth)), 0, last);
    const int to = std::clamp(int(std::floor(hi / m_bandWidth)), 0, last);
    for (int b = from; b <= to; ++b)
        m_bands[size_t(b)].push_back(int(i));
    return {from, to};
}

std::pair<int, int> BandedPolyline::truncate(size_t count)
{
    if (count >= m_points.size())
        return {0, -1};
    m_points.resize(count);
    // Segment i joins points i and i + 1, so those from count - 1 on go.
    const int firstDropped = std::max(0, int(count) - 1);
    int from = bandCount();
    int to = -1;
    for (int b = 0; b < bandCount(); ++b) {
        std::vector<int>& segments = m_bands[size_t(b)];
        if (!segments.empty() && segments.back() >= firstDropped) {
            from = std::min(from, b);
            to = std::max(to, b);
        }
        while (!segments.empty() && segments.back() >= firstDropped)
            segments.pop_back();
    }
    return {from, to};
}

QRect BandedPolyline::bandRect(int first, int last, int height) const
{
    return QRect(first * m_bandWidth, 0, (last - first + 1) * m_bandWidth, height);
}

void BandedPolyline::stroke(QPainter& painter, const QPen& pen, int first, int last, int height, bool clear) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (int b = std::max(0, first); b <= std::min(last, bandCount() - 1); ++b) {
        const QRect band = bandRect(b, b, height);
        painter.setClipRect(band);
        if (clear) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(band, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        // One polyline for an unbroken run of segments. Where the line went back, a band holds several runs: they
        // become one path, so that where they cross they are filled once, as in a single stroke.
        const std::vector<int>& segments = m_bands[size_t(b)];
        if (segments.empty())
            continue;
        painter.setPen(pen);
        if (segments.back() - segments.front() + 1 == int(segments.size())) {
            painter.drawPolyline(m_points.data() + segments.front(), int(segments.size()) + 1);
            continue;
        }
        QPainterPath path;
        int previous = -2;
        for (int i : segments) {
            if (i != previous + 1)
                path.moveTo(m_points[size_t(i)]);
            path.lineTo(m_points[size_t(i) + 1]);
            previous = i;
        }
        painter.drawPath(path);
    }
    painter.restore();
}

} // namespace kestrovel
