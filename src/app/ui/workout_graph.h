#pragma once

#include "domain/workout.h"
#include "ui/kit/theme.h"

#include <QColor>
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

// Draws the graph over the whole of `size`; nothing for a workout without duration.
void paintWorkoutGraph(QPainter& painter, QSizeF size, const WorkoutGraphInputs& inputs);

// The graph at a fixed height across the whole available width.
class WorkoutGraph : public QWidget {
    Q_OBJECT
public:
    explicit WorkoutGraph(qreal height, QWidget* parent = nullptr);

    void setInputs(WorkoutGraphInputs inputs);
    const WorkoutGraphInputs& inputs() const { return m_inputs; }
    void setGraphHeight(qreal height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkoutGraphInputs m_inputs;
};

} // namespace kestrovel
