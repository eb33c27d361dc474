#include "ui/workout_graph.h"

#include "core/numbers.h"
#include "ui/workout_zone.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrovel {

namespace {

double wholeMillis(Micros t)
{
    return double(std::chrono::duration_cast<Millis>(t).count());
}

} // namespace

double workoutGraphTop(const Workout& workout, int ftp, const std::vector<TracePoint>& trace)
{
    double peak = workout.peakFtp() * ftp;
    for (const TracePoint& point : trace)
        peak = std::max(peak, double(point.power.value_or(0)));
    return std::max(peak, 1.0) * 1.12;
}

bool workoutGraphNeedsRepaint(const WorkoutGraphInputs& before, const WorkoutGraphInputs& after)
{
    return before.elapsed != after.elapsed || before.trace.size() != after.trace.size() || before.ftp != after.ftp ||
           before.workout != after.workout || before.showCursor != after.showCursor || before.ink != after.ink;
}

namespace {

constexpr double kLineWidth = 1.8;
// The raster engine strokes a long, jagged polyline in time that grows much faster than its length, so the line
// layer is drawn in vertical bands of this many device pixels, each band stroking only the segments that reach it.
constexpr int kBandWidth = 8;

struct Mapping {
    double total;
    double w;
    double h;
    double top;
    QPointF at(Micros t, double watts) const { return {wholeMillis(t) / total * w, (1.0 - watts / top) * h}; }
};

QImage layerImage(QSize pixels, double scale)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

bool WorkoutGraphLayers::updateBlocks(const WorkoutGraphInputs& in, QSizeF size, double scale, double top)
{
    BlocksKey key{.workout = in.workout,
                  .ftp = in.ftp,
                  .top = top,
                  .pixels = (size * scale).toSize(),
                  .scale = scale,
                  .preview = !in.showCursor && in.trace.empty(),
                  .current = in.workout.intervalIndexAt(in.elapsed)};
    if (m_blocksKey == key)
        return false;
    ++m_blockDraws;
    m_blocks = layerImage(key.pixels, scale);
    const Mapping map{wholeMillis(in.workout.totalDuration()), size.width(), size.height(), top};
    QPainter painter(&m_blocks);
    painter.setRenderHint(QPainter::Antialiasing);
    // The blocks never overlap, and Source fills a layer of nothing several times faster than blending.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setPen(Qt::NoPen);
    Micros start{0};
    for (int i = 0; i < int(in.workout.intervals.size()); ++i) {
        const WorkoutInterval& step = in.workout.intervals[size_t(i)];
        const Micros end = start + step.duration;
        if (step.duration > Micros{0}) {
            const double opacity = key.preview ? 0.92 : (key.current == i ? 0.58 : 0.26);
            const QPointF block[] = {{map.at(start, 0).x(), map.h},
                                     map.at(start, step.startFtp * in.ftp),
                                     map.at(end, step.endFtp * in.ftp),
                                     {map.at(end, 0).x(), map.h}};
            painter.setBrush(withOpacity(workoutZoneColor(workoutZoneOfStep(step)), opacity));
            painter.drawPolygon(block, 4);
        }
        start = end;
    }
    m_blocksKey = std::move(key);
    return true;
}

QRect WorkoutGraphLayers::updateLine(const WorkoutGraphInputs& in, QSizeF size, double scale, double top)
{
    const LineKey key{.pixels = (size * scale).toSize(),
                      .scale = scale,
                      .top = top,
                      .totalMs = wholeMillis(in.workout.totalDuration()),
                      .ink = in.ink};
    const bool extends = m_lineKey == key && m_drawn.size() <= in.trace.size() &&
                         std::equal(m_drawn.begin(), m_drawn.end(), in.trace.begin());
    if (extends && m_drawn.size() == in.trace.size())
        return {};
    const int bandCount = (key.pixels.width() + kBandWidth - 1) / kBandWidth;
    if (!extends) {
        ++m_lineDraws;
        m_line = layerImage(key.pixels, scale);
        m_line.setDevicePixelRatio(1);
        m_lineKey = key;
        m_drawn.clear();
        m_points.clear();
        m_bands.assign(size_t(bandCount), {});
    } else {
        ++m_lineAdditions;
    }

    // Points in device pixels; the segment from point i to i + 1 is segment i. A point without power is passed
    // over, so the line joins its neighbours.
    const Mapping map{key.totalMs, size.width() * scale, size.height() * scale, top};
    const size_t firstNewSegment = m_points.empty() ? 0 : m_points.size() - 1;
    for (auto it = in.trace.begin() + qsizetype(m_drawn.size()); it != in.trace.end(); ++it) {
        if (it->power)
            m_points.push_back(map.at(it->elapsed, *it->power));
    }
    m_drawn = in.trace;

    // A band takes every segment that comes within reach of its columns (half the pen plus a pixel of smoothing).
    const double pen = kLineWidth * scale;
    const double reach = pen / 2 + 1;
    int firstBand = bandCount;
    int lastBand = -1;
    for (size_t i = firstNewSegment; i + 1 < m_points.size(); ++i) {
        const double lo = std::min(m_points[i].x(), m_points[i + 1].x());
        const double hi = std::max(m_points[i].x(), m_points[i + 1].x());
        const int from = std::clamp(int(std::floor((lo - reach) / kBandWidth)), 0, bandCount - 1);
        const int to = std::clamp(int(std::floor((hi + reach) / kBandWidth)), 0, bandCount - 1);
        for (int b = from; b <= to; ++b)
            m_bands[size_t(b)].push_back(int(i));
        firstBand = std::min(firstBand, from);
        lastBand = std::max(lastBand, to);
    }
    if (!extends) {
        firstBand = 0;
        lastBand = bandCount - 1;
    }
    if (lastBand < firstBand)
        return {};

    // Each band is one stroke of its own segments, clipped to its columns: the picture is that of the whole line
    // stroked at once, which no band can darken twice.
    QPainter painter(&m_line);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen linePen(withOpacity(in.ink, 0.92), pen, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    for (int b = firstBand; b <= lastBand; ++b) {
        const QRect band(b * kBandWidth, 0, kBandWidth, key.pixels.height());
        const std::vector<int>& segments = m_bands[size_t(b)];
        if (extends) {
            painter.setClipping(false);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(band, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        if (segments.empty())
            continue;
        // A polyline per unbroken run of segments; a band holds more than one run only where the clock went back.
        painter.setClipRect(band);
        painter.setPen(linePen);
        QPolygonF run;
        auto flush = [&] {
            if (run.size() >= 2)
                painter.drawPolyline(run);
            run.clear();
        };
        int previous = -2;
        for (int i : segments) {
            if (i != previous + 1) {
                flush();
                run << m_points[size_t(i)];
            }
            run << m_points[size_t(i) + 1];
            previous = i;
        }
        flush();
    }
    painter.end();
    m_line.setDevicePixelRatio(scale);
    return QRect(firstBand * kBandWidth, 0, (lastBand - firstBand + 1) * kBandWidth, key.pixels.height()) &
           QRect(QPoint(0, 0), key.pixels);
}

const QImage& WorkoutGraphLayers::picture(const WorkoutGraphInputs& in, QSizeF size, double scale)
{
    const double top = workoutGraphTop(in.workout, in.ftp, in.trace);
    const bool blocksChanged = updateBlocks(in, size, scale, top);
    const QRect lineChanged = updateLine(in, size, scale, top);
    const QRect whole(QPoint(0, 0), m_blocks.size());
    const QRect dirty = blocksChanged || m_combined.size() != m_blocks.size() ? whole : lineChanged;
    if (dirty.isEmpty())
        return m_combined;
    if (dirty == whole)
        m_combined = layerImage(m_blocks.size(), scale);
    // Pixels, not logical units, so the layers line up exactly.
    m_combined.setDevicePixelRatio(1);
    m_blocks.setDevicePixelRatio(1);
    m_line.setDevicePixelRatio(1);
    {
        QPainter painter(&m_combined);
        painter.setClipRect(dirty);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(dirty.topLeft(), m_blocks, dirty);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(dirty.topLeft(), m_line, dirty);
    }
    for (QImage* image : {&m_combined, &m_blocks, &m_line})
        image->setDevicePixelRatio(scale);
    return m_combined;
}

void paintWorkoutGraph(QPainter& painter, QSizeF size, const WorkoutGraphInputs& in, WorkoutGraphLayers* layers)
{
    const double total = wholeMillis(in.workout.totalDuration());
    if (total <= 0 || size.isEmpty())
        return;
    const double w = size.width();
    const double h = size.height();
    const QTransform device = painter.deviceTransform();
    const double scale = std::max(1e-3, std::hypot(device.m11(), device.m12()));

    WorkoutGraphLayers local;
    painter.drawImage(QPointF(0, 0), (layers ? *layers : local).picture(in, size, scale));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (in.showCursor) {
        const double cx = std::clamp(wholeMillis(in.elapsed) / total * w, 0.0, w);
        painter.setPen(QPen(withOpacity(in.ink, 0.55), 1.5));
        painter.drawLine(QPointF(cx, 0), QPointF(cx, h));
    }
    QPen hairline(withOpacity(in.ink, 0.18), 0);
    hairline.setCosmetic(true);
    painter.setPen(hairline);
    painter.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    painter.restore();
}

WorkoutGraph::WorkoutGraph(qreal height, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setGraphHeight(height);
}

void WorkoutGraph::setInputs(WorkoutGraphInputs inputs)
{
    const bool repaint = workoutGraphNeedsRepaint(m_inputs, inputs);
    m_inputs = std::move(inputs);
    if (repaint)
        update();
}

void WorkoutGraph::setGraphHeight(qreal height)
{
    setFixedHeight(std::max(0, roundToInt(height)));
}

void WorkoutGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintWorkoutGraph(painter, size(), m_inputs, &m_layers);
}

} // namespace kestrovel
