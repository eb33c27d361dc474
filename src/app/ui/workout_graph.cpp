#include "ui/workout_graph.h"

#include "core/numbers.h"
#include "ui/workout_zone.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <chrono>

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

void paintWorkoutGraph(QPainter& painter, QSizeF size, const WorkoutGraphInputs& in)
{
    const double total = wholeMillis(in.workout.totalDuration());
    if (total <= 0)
        return;
    const double w = size.width();
    const double h = size.height();
    const double top = workoutGraphTop(in.workout, in.ftp, in.trace);
    auto x = [&](Micros t) { return wholeMillis(t) / total * w; };
    auto y = [&](double watts) { return (1.0 - watts / top) * h; };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const std::optional<int> current = in.workout.intervalIndexAt(in.elapsed);
    const bool preview = !in.showCursor && in.trace.empty();
    Micros start{0};
    for (int i = 0; i < int(in.workout.intervals.size()); ++i) {
        const WorkoutInterval& step = in.workout.intervals[size_t(i)];
        const Micros end = start + step.duration;
        if (step.duration > Micros{0}) {
            const double opacity = preview ? 0.92 : (current == i ? 0.58 : 0.26);
            const QPointF block[] = {{x(start), h},
                                     {x(start), y(step.startFtp * in.ftp)},
                                     {x(end), y(step.endFtp * in.ftp)},
                                     {x(end), h}};
            painter.setBrush(withOpacity(workoutZoneColor(workoutZoneOfStep(step)), opacity));
            painter.drawPolygon(block, 4);
        }
        start = end;
    }
    painter.setBrush(Qt::NoBrush);

    if (in.trace.size() >= 2) {
        QPolygonF line;
        line.reserve(qsizetype(in.trace.size()));
        for (const TracePoint& point : in.trace) {
            if (point.power)
                line << QPointF(x(point.elapsed), y(*point.power));
        }
        if (line.size() >= 2) {
            painter.setPen(QPen(withOpacity(in.ink, 0.92), 1.8, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            painter.drawPolyline(line);
        }
    }

    if (in.showCursor) {
        const double cx = std::clamp(x(in.elapsed), 0.0, w);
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
    paintWorkoutGraph(painter, size(), m_inputs);
}

} // namespace kestrovel
