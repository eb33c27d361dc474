#pragma once

#include "core/clock.h"
#include "domain/workout.h"
#include "erg/workout_runner.h"
#include "ui/kit/theme.h"
#include "ui/views/workout_graph.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

struct RideViewState;

// The correction colours of the readouts: below the target the rider pushes harder, above it eases off.
inline constexpr QRgb kBelowTargetBlue = 0xFF3498DB;
inline constexpr QRgb kAboveTargetAmber = 0xFFFFD166;

enum class Correction { None, Up, Down };

// A big readout of the cockpit: the figure, its caption and the correction it asks for. Without a correction the
// figure takes the normal text colour and the arrow's slot stays empty.
struct Readout {
    QString value;
    QString caption;
    Correction correction = Correction::None;

    // #3498DB below the target, #FFD166 above it; none for the normal text colour.
    std::optional<QColor> color() const;
    bool operator==(const Readout&) const = default;
};

// Power `power` against the target `target` (with the intensity bias). Off target beyond max(10, 3 % of the
// target); the caption carries the difference, an absent reading counting as 0 W.
Readout powerReadout(std::optional<int> power, int target);
// Cadence against the step's cadence target: off target beyond 4 rpm.
Readout cadenceReadout(std::optional<int> cadence, std::optional<int> target);
// Whether any step asks for a cadence: then the big cadence readout shows on every step.
bool anyCadenceTarget(const Workout& workout);

// The cluster's average power: the mean of the trace's powers, a skip's zero seconds included; none without any.
std::optional<int> clusterAveragePower(const std::vector<TracePoint>& trace);

// The step sign: the current step's title, target and time row.
struct TargetSignFrame {
    QColor color;
    QString title;
    QString target;
    // Only with a current step: time ridden in it, time left ("-mm:ss") and how much of it is done, 0 to 1.
    bool hasStep = false;
    QString ridden;
    QString left;
    double progress = 0.0;

    bool operator==(const TargetSignFrame&) const = default;
};
TargetSignFrame targetSignFrame(const RideViewState& state, const Theme& theme);

// The three columns of the cockpit's telemetry strip.
struct TelemetryTexts {
    QString time;
    QString distance;
    QString speed;

    bool operator==(const TelemetryTexts&) const = default;
};
TelemetryTexts telemetryTexts(const RideViewState& state);

// The intensity figure: white at exactly 100 %, the primary colour otherwise.
QString intensityText(int percent);
QColor intensityColor(int percent, const Theme& theme);

// What the top controls offer in each runner state.
enum class TopControlsMode {
    Start,  // idle: "Empezar"
    Locked, // finished, or the page is ending the ride: "Empezar" disabled
    Pause,  // running: pause, skip, end
    Resume, // paused: resume, skip, end
};
TopControlsMode topControlsMode(RunnerState state, bool ending);

} // namespace kestrovel
