#pragma once

#include "domain/workout.h"
#include "ui/kit/banded_polyline.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace kestrovel {

// One ridden second as the workout graph draws it (made by the workout ride page). The graph uses only `power`;
// a point without power is passed over.
struct TracePoint {
    // The workout clock at that second, skips included.
    Micros elapsed{0};
    std::optional<int> power;
    std::optional<int> heartRate;
    std::optional<int> cadence;

    bool operator==(const TracePoint&) const = default;
};

// A workout as a row of blocks, one per step, at the step's target power; optionally the power ridden as a line
// and a cursor at the workout clock. A preview has no cursor, no trace and a clock at zero.
struct WorkoutGraphInputs {
    Workout workout;
    // The rider's FTP in watts.
    int ftp = 0;
    // The workout clock at the cursor.
    Micros elapsed{0};
    std::vector<TracePoint> trace;
    bool showCursor = false;
    QColor ink = Theme{}.onSurface;

    bool operator==(const WorkoutGraphInputs&) const = default;
};

// Top of the power scale in watts: the larger of the plan's peak and the highest power ridden, at least 1 W,
// with 12 % headroom, so a rider above the plan never leaves the graph.
double workoutGraphTop(const Workout& workout, int ftp, const std::vector<TracePoint>& trace);

// The graph is redrawn at least twice a second during a ride; only a new clock, a new trace length, another
// workout or another FTP changes the picture.
bool workoutGraphNeedsRepaint(const WorkoutGraphInputs& before, const WorkoutGraphInputs& after);

// Where the cursor stands across `width`: at the clock, kept inside the graph past the end.
double workoutGraphCursorX(const WorkoutGraphInputs& inputs, double width);

// The pictures of a graph kept between frames, so that a frame costs little more than drawing one image: the
// blocks, the ridden line, and both combined. A new trace point redraws only the pixels around it; a new current
// step, another scale top or another size redraws the blocks. One per graph.
class WorkoutGraphLayers {
public:
    // Brings the pictures up to `inputs` at `scale` device pixels per logical pixel; answers the device rectangle
    // of the combined picture that changed (all of it when drawn anew, nothing when nothing changed).
    QRect update(const WorkoutGraphInputs& inputs, QSizeF size, double scale);
    // The blocks and the line combined, as of the last update.
    const QImage& picture() const { return m_combined; }

    // How many times the blocks and the line were drawn from scratch, and how many times points joined the line.
    int blockDraws() const { return m_blocks.draws(); }
    int lineDraws() const { return m_lineDraws; }
    int lineAdditions() const { return m_lineAdditions; }

private:
    struct BlocksKey {
        Workout workout;
        int ftp = 0;
        double top = 0;
        bool preview = false;
        std::optional<int> current;
        bool operator==(const BlocksKey&) const = default;
    };
    struct LineKey {
        QSize pixels;
        double scale = 1;
        double top = 0;
        double totalMs = 0;
        QColor ink;
        bool operator==(const LineKey&) const = default;
    };

    // The device rectangle that changed; the whole layer when drawn from scratch, empty when nothing changed.
    QRect updateLine(const WorkoutGraphInputs& inputs, QSizeF size, double scale, double top);
    // Adds a point in device pixels to the line; answers the bands to stroke again.
    std::pair<int, int> addLinePoint(QPointF point);

    // A long ride puts several seconds in one column of device pixels, and the stroker's cost grows with the
    // points it joins. The points of the newest column are kept as at most four, in the order ridden: its first,
    // highest, lowest and last, which the pen covers as it covers all of them.
    struct Column {
        int x = 0;
        // Where the column's points begin in the line.
        size_t start = 0;
        int count = 0;
        QPointF first;
        QPointF last;
        QPointF low;
        int lowOrder = 0;
        QPointF high;
        int highOrder = 0;
    };

    CachedLayer<BlocksKey> m_blocks;
    std::optional<LineKey> m_lineKey;
    // The ridden line alone.
    QImage m_lineLayer;
    std::optional<BandedPolyline> m_line;
    std::optional<Column> m_column;
    std::vector<TracePoint> m_drawn;
    QImage m_combined;
    int m_lineDraws = 0;
    int m_lineAdditions = 0;
};

// Draws the graph over the whole of `size`; nothing for a workout without duration. With `layers` the pictures of
// the previous frame are reused.
void paintWorkoutGraph(QPainter& painter, QSizeF size, const WorkoutGraphInputs& inputs,
                       WorkoutGraphLayers* layers = nullptr);

// The graph at a fixed height across the whole available width. During a ride it paints again only what changed.
class WorkoutGraph : public QWidget {
    Q_OBJECT
public:
    explicit WorkoutGraph(qreal height, QWidget* parent = nullptr);

    void setInputs(WorkoutGraphInputs inputs);
    const WorkoutGraphInputs& inputs() const { return m_inputs; }
    void setGraphHeight(qreal height);
    // What the last setInputs() scheduled for painting again; empty when the picture stayed.
    const QRegion& scheduledRepaint() const { return m_scheduled; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRegion changedRegion(const WorkoutGraphInputs& before);

    WorkoutGraphInputs m_inputs;
    WorkoutGraphLayers m_layers;
    QRegion m_scheduled;
};

} // namespace kestrovel
