#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/workout.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace kestrovel {

class Animation;
class MotionPreference;

// The seconds shown with `left` of the step to go: the whole milliseconds left divided by 1000 and rounded up,
// only between 1 and `window`. Nothing when the time is negative, zero or more than `window` seconds.
std::optional<int> countdownNumber(Micros left, int window = 5);

// "5 min", "1 min 30 s", "30 s": the next step's length as the countdown announces it.
QString countdownDurationText(Micros duration);

// What the countdown shows for the next step.
struct StepCountdownFrame {
    int number = 0;
    // The next step's zone colour, from the larger of its two intensities.
    QColor color;
    QString title;
    // "225 W · 5 min"
    QString line;
    // "90 rpm", only when the next step asks for a cadence.
    std::optional<QString> cadence;

    bool operator==(const StepCountdownFrame&) const = default;
};

// Nothing while the countdown has no number.
std::optional<StepCountdownFrame> stepCountdownFrame(const WorkoutInterval& next, Micros left, int ftp, int window = 5);

// The box at its natural size.
QSizeF stepCountdownSize(const StepCountdownFrame& frame, const Theme& theme);
// Draws the box with everything but the number at the top left of the painter; the number goes in numberSlot().
void paintStepCountdownBox(QPainter& painter, const StepCountdownFrame& frame, const Theme& theme);
QRectF stepCountdownNumberSlot(const StepCountdownFrame& frame, const Theme& theme);

// The big countdown of the last seconds of a step, centred in the area the page gives it; takes no clicks. Each
// new number pops in over 260 ms, growing from 55 % while its opacity rises from 55 %, with an overshooting ease,
// on the injected clock; the frame timer runs only while it pops.
class StepCountdown : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kPopIn{260};
    static constexpr double kPopFrom = 0.55;

    // The clock, scheduler and motion preference must outlive the countdown.
    StepCountdown(const Clock& clock, Scheduler& scheduler, const MotionPreference& motion, Theme theme = {},
                  QWidget* parent = nullptr);

    // The next step (none when there is none), the time left in the current step and the FTP.
    void setInputs(const std::optional<WorkoutInterval>& next, Micros left, int ftp);
    const std::optional<StepCountdownFrame>& frame() const { return m_frame; }
    // Where the pop-in stands, 0 to 1 with its overshoot.
    double pop() const { return m_pop; }
    bool isAnimating() const;
    int pictureDraws() const { return m_box.draws() + m_settled.draws(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme m_theme;
    std::optional<StepCountdownFrame> m_frame;
    Animation* m_animation = nullptr;
    double m_pop = 1.0;
    CachedLayer<StepCountdownFrame> m_box;
    // The box with its number once the number has popped in.
    CachedLayer<StepCountdownFrame> m_settled;
};

} // namespace kestrovel
