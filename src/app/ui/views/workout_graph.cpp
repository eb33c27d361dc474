#include "ui/views/workout_graph.h"

#include "core/numbers.h"
#include "ui/kit/banded_polyline.h"
#include "ui/kit/cached_layer.h"
#include "ui/views/workout_zone.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kLineWidth = 1.8;

double wholeMillis(Micros t)
{
    return double(std::chrono::duration_cast<Millis>(t).count());
}

struct Mapping {
    double total;
    double w;
    double h;
    double top;
    QPointF at(Micros t, double watts) const { return {wholeMillis(t) / total * w, (1.0 - watts / top) * h}; }
};

void paintBlocks(QPainter& painter, const WorkoutGraphInputs& in, QSizeF size, double top, bool preview,
                 std::optional<int> current)
{
    const Mapping map{wholeMillis(in.workout.totalDuration()), size.width(), size.height(), top};
    painter.setRenderHint(QPainter::Antialiasing);
    // The blocks never overlap, so each may replace what lies under it instead of blending with the empty layer.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setPen(Qt::NoPen);
    Micros start{0};
    for (int i = 0; i < int(in.workout.intervals.size()); ++i) {
        const WorkoutInterval& step = in.workout.intervals[size_t(i)];
        const Micros end = start + step.duration;
        if (step.duration > Micros{0}) {
            const double opacity = preview ? 0.92 : (current == i ? 0.58 : 0.26);
            const QPointF block[] = {{map.at(start, 0).x(), map.h},
                                     map.at(start, step.startFtp * in.ftp),
                                     map.at(end, step.endFtp * in.ftp),
                                     {map.at(end, 0).x(), map.h}};
            painter.setBrush(withOpacity(workoutZoneColor(workoutZoneOfStep(step)), opacity));
            painter.drawPolygon(block, 4);
        }
        start = end;
    }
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
    return before.elapsed != after.elapsed || before.trace.size() != after.trace.size() || before.ftp != after.ftp
        || before.workout != after.workout || before.showCursor != after.showCursor || before.ink != after.ink;
}

double workoutGraphCursorX(const WorkoutGraphInputs& inputs, double width)
{
    const double total = wholeMillis(inputs.workout.totalDuration());
    if (total <= 0)
        return 0;
    return std::clamp(wholeMillis(inputs.elapsed) / total * width, 0.0, width);
}

QRect WorkoutGraphLayers::updateLine(const WorkoutGraphInputs& in, QSizeF size, double scale, double top)
{
    const LineKey key{.pixels = (size * scale).toSize(),
                      .scale = scale,
                      .top = top,
                      .totalMs = wholeMillis(in.workout.totalDuration()),
                      .ink = in.ink};
    const bool extends = m_lineKey == key && m_line && m_drawn.size() <= in.trace.size()
                      && std::equal(m_drawn.begin(), m_drawn.end(), in.trace.begin());
    if (extends && m_drawn.size() == in.trace.size())
        return {};
    if (!extends) {
        ++m_lineDraws;
        m_lineLayer = transparentLayer(key.pixels, scale);
        m_lineKey = key;
        m_drawn.clear();
        m_column.reset();
        // Half the pen and a pixel of smoothing.
        m_line.emplace(key.pixels.width(), kLineWidth * scale / 2 + 1);
    } else {
        ++m_lineAdditions;
    }

    // Points in device pixels. A point without power is passed over, so the line joins its neighbours.
    const Mapping map{key.totalMs, size.width() * scale, size.height() * scale, top};
    int first = m_line->bandCount();
    int last = -1;
    for (auto it = in.trace.begin() + qsizetype(m_drawn.size()); it != in.trace.end(); ++it) {
        if (!it->power)
            continue;
        const auto [from, to] = addLinePoint(map.at(it->elapsed, *it->power));
        if (from <= to) {
            first = std::min(first, from);
            last = std::max(last, to);
        }
    }
    // Only the new points are copied: a trace of a whole ride copied every second costs more than drawing it.
    m_drawn.insert(m_drawn.end(), in.trace.begin() + qsizetype(m_drawn.size()), in.trace.end());
    if (!extends) {
        first = 0;
        last = m_line->bandCount() - 1;
    }
    if (last < first)
        return {};
    QPainter painter(&m_lineLayer);
    painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
    const QPen pen(withOpacity(in.ink, 0.92), kLineWidth * scale, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    m_line->stroke(painter, pen, first, last, key.pixels.height(), extends);
    return m_line->bandRect(first, last, key.pixels.height()) & QRect(QPoint(0, 0), key.pixels);
}

std::pair<int, int> WorkoutGraphLayers::addLinePoint(QPointF point)
{
    const int x = int(std::floor(point.x()));
    if (!m_column || m_column->x != x) {
        m_column = Column{.x = x,
                          .start = m_line->points().size(),
                          .count = 1,
                          .first = point,
                          .last = point,
                          .low = point,
                          .lowOrder = 0,
                          .high = point,
                          .highOrder = 0};
        return m_line->append(point);
    }
    Column& c = *m_column;
    const int order = c.count++;
    c.last = point;
    if (point.y() > c.low.y()) {
        c.low = point;
        c.lowOrder = order;
    }
    if (point.y() < c.high.y()) {
        c.high = point;
        c.highOrder = order;
    }
    int first = m_line->bandCount();
    int last = -1;
    const auto reach = [&](std::pair<int, int> bands) {
        if (bands.first <= bands.second) {
            first = std::min(first, bands.first);
            last = std::max(last, bands.second);
        }
    };
    reach(m_line->truncate(c.start));
    // Ordered as ridden; a point that is two of them (the first may be the lowest) is added once.
    struct Kept {
        int order;
        QPointF at;
    };
    Kept kept[] = {{0, c.first}, {c.lowOrder, c.low}, {c.highOrder, c.high}, {order, c.last}};
    std::sort(std::begin(kept), std::end(kept), [](const Kept& a, const Kept& b) { return a.order < b.order; });
    int previous = -1;
    for (const Kept& k : kept) {
        if (k.order == previous)
            continue;
        previous = k.order;
        reach(m_line->append(k.at));
    }
    return {first, last};
}

QRect WorkoutGraphLayers::update(const WorkoutGraphInputs& in, QSizeF size, double scale)
{
    const double top = workoutGraphTop(in.workout, in.ftp, in.trace);
    const BlocksKey key{.workout = in.workout,
                        .ftp = in.ftp,
                        .top = top,
                        .preview = !in.showCursor && in.trace.empty(),
                        .current = in.workout.intervalIndexAt(in.elapsed)};
    const int blockDraws = m_blocks.draws();
    const QImage& blocks = m_blocks.get(
        key, size, scale, [&](QPainter& painter) { paintBlocks(painter, in, size, top, key.preview, key.current); });
    const QRect lineChanged = updateLine(in, size, scale, top);
    const QRect whole(QPoint(0, 0), blocks.size());
    QRect dirty = lineChanged;
    if (m_blocks.draws() != blockDraws || m_combined.size() != blocks.size()
        || m_combined.devicePixelRatio() != scale) {
        m_combined = transparentLayer(blocks.size(), scale);
        dirty = whole;
    }
    if (dirty.isEmpty())
        return dirty;
    QPainter painter(&m_combined);
    // The dirty rectangle is in device pixels; a clip one pixel wider redraws the same pixels again, harmlessly.
    painter.setClipRect(QRectF(QPointF(dirty.topLeft()) / scale, QSizeF(dirty.size()) / scale));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), blocks);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(0, 0), m_lineLayer);
    return dirty;
}

void paintWorkoutGraph(QPainter& painter, QSizeF size, const WorkoutGraphInputs& in, WorkoutGraphLayers* layers)
{
    const double total = wholeMillis(in.workout.totalDuration());
    if (total <= 0 || size.isEmpty())
        return;
    const double w = size.width();
    const double h = size.height();
    const double scale = deviceScale(painter);

    WorkoutGraphLayers local;
    WorkoutGraphLayers& kept = layers ? *layers : local;
    kept.update(in, size, scale);
    painter.drawImage(QPointF(0, 0), kept.picture());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (in.showCursor) {
        const double cx = workoutGraphCursorX(in, w);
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
    const WorkoutGraphInputs before = std::exchange(m_inputs, std::move(inputs));
    m_scheduled = repaint ? changedRegion(before) : QRegion();
    if (!m_scheduled.isEmpty())
        update(m_scheduled);
}

QRegion WorkoutGraph::changedRegion(const WorkoutGraphInputs& before)
{
    const QRegion all(rect());
    if (!isVisible() || size().isEmpty() || m_inputs.workout.totalDuration() <= Micros{0}
        || before.showCursor != m_inputs.showCursor || before.workout != m_inputs.workout)
        return all;
    // Bring the layers up to date now, to learn what changed: during a ride that is the cursor's two positions
    // and the band that a new point reached.
    const double scale = devicePixelRatioF();
    const QRect changed = m_layers.update(m_inputs, size(), scale);
    if (changed.size() == m_layers.picture().size())
        return all;
    QRegion dirty;
    if (!changed.isEmpty())
        dirty += QRectF(QPointF(changed.topLeft()) / scale, QSizeF(changed.size()) / scale).toAlignedRect();
    if (m_inputs.showCursor) {
        for (double x : {workoutGraphCursorX(before, width()), workoutGraphCursorX(m_inputs, width())})
            dirty += QRectF(x - 2, 0, 4, height()).toAlignedRect();
    }
    return dirty & all;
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
