#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/workout.h"
#include "erg/segment_scorer.h"
#include "erg/workout_runner.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/gaussian_blur.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace kestrovel {

class Animation;
class MotionPreference;

inline constexpr double kStepRowHeight = 48.0;
inline constexpr double kStepsListWidth = 184.0;
inline constexpr double kStepsAreaMaxHeight = 216.0;
inline constexpr double kStepsHeaderHeight = 34.0;

// The rows' area: every row up to four and a half of them, then it scrolls.
double stepsAreaHeight(int steps);
// Where the list scrolls for current step `current`: the step before it stays in view at the top.
double stepsScrollTarget(int current, double maxScroll);

// "3/8 · 05:00 · 100→150 W": position, length and watts of a step, without the intensity bias.
QString stepDetail(const WorkoutInterval& step, int index, int count, int ftp);
// The step's label, or its zone's name, in capitals.
QString stepTitle(const WorkoutInterval& step);

enum class StepMark { None, Play, GoldStar, GreyStar, EmptyStar };

// One row `StepTile` as drawn.
struct StepTileFrame {
    QString title;
    QString detail;
    QColor zone;
    double barOpacity = 0.8;
    QColor titleColor;
    QColor detailColor;
    StepMark mark = StepMark::None;
    bool current = false;
    bool passed = false;

    bool operator==(const StepTileFrame&) const = default;
};

// `current` is the step being ridden, none past the end (every row then counts as passed).
StepTileFrame stepTileFrame(const WorkoutInterval& step, int index, int count, int ftp, std::optional<int> current,
                            SegmentStar star, const Theme& theme);

// What the list shows.
struct StepsListInputs {
    Workout workout;
    int ftp = 0;
    RunnerState state = RunnerState::Idle;
    Micros elapsed{0};
    Micros remaining{0};
    std::vector<SegmentStar> stars;

    bool operator==(const StepsListInputs&) const = default;
};

// The header's figure: the number of steps while idle, the time left otherwise.
QString stepsHeaderValue(const StepsListInputs& inputs);

// The card of the workout's steps in the top-left corner of the scene: a header (a left click on it runs
// `onHeader`, which opens the workout's summary), then one 48 px row per step. It keeps the current step in view
// by scrolling over 300 ms, only when the current step changes and only after the frame that shows the change, so
// a rider who scrolled by hand keeps that place until the next step. The rows are one kept picture, drawn again
// only when a row changes.
class WorkoutStepsList : public QWidget {
    Q_OBJECT
public:
    static constexpr Millis kScrollTime{300};

    // The clock, scheduler and motion preference must outlive the list.
    WorkoutStepsList(const Clock& clock, Scheduler& scheduler, const MotionPreference& motion,
                     std::function<void()> onHeader, Theme theme = {}, QWidget* parent = nullptr);

    void setInputs(const StepsListInputs& inputs);
    const StepsListInputs& inputs() const { return m_inputs; }
    const std::vector<StepTileFrame>& rows() const { return m_rows; }
    QString headerValue() const { return stepsHeaderValue(m_inputs); }
    double areaHeight() const { return stepsAreaHeight(int(m_rows.size())); }
    double maxScroll() const;
    double scrollOffset() const { return m_scroll; }
    // By hand (the wheel); held within the rows.
    void scrollTo(double offset);
    bool isScrolling() const;
    // A new current step waits for the next drawn frame before the scroll to it starts.
    bool isScrollPending() const { return m_scrollPending; }
    QRectF headerRect() const;
    int pictureDraws() const { return m_picture.draws() + m_card.draws() + m_visible.draws(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void keepCurrentVisible(std::optional<int> current);
    void startPendingScroll();
    void paintList();

    std::function<void()> m_onHeader;
    Theme m_theme;
    StepsListInputs m_inputs;
    std::vector<StepTileFrame> m_rows;
    std::optional<int> m_scrolledTo;
    bool m_scrollPending = false;
    double m_scroll = 0.0;
    double m_scrollFrom = 0.0;
    double m_scrollTarget = 0.0;
    Animation* m_animation = nullptr;
    bool m_pressedHeader = false;
    CachedLayer<std::vector<StepTileFrame>> m_picture;
    CachedLayer<QString> m_card;
    // The rows as they show through the card at the scroll offset, clipped to its rounded corners.
    struct VisibleKey {
        std::vector<StepTileFrame> rows;
        double scroll = 0.0;
        bool operator==(const VisibleKey&) const = default;
    };
    CachedLayer<VisibleKey> m_visible;
    BlurCache m_shadow{2};
};

} // namespace kestrovel
