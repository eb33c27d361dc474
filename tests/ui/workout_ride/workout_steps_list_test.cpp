/*
 * Checks the list of workout steps, first the pure functions for heights, scroll targets, texts
 * and row styles, then the widget itself. The fixture turns a step count and an elapsed time into
 * a full set of inputs, and since the steps last 60 s, the elapsed minutes give the index of the
 * current step. A scroll takes two stages: setInputs() marks it pending, and drawing the frame
 * starts it. Widget tests therefore call setInputs(), render, and only then advance the fake
 * scheduler.
 */
#include "fake_clock.h"
#include "fake_motion_preference.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "ui/kit/theme.h"
#include "ui/workout_ride/workout_steps_list.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// An empty text stands for no label.
std::optional<QString> labelOf(const QString& label)
{
    return label.isEmpty() ? std::nullopt : std::optional<QString>(label);
}

WorkoutInterval step(Micros d, double start, double end, const QString& label = {})
{
    return WorkoutInterval{.duration = d, .startFtp = start, .endFtp = end, .label = labelOf(label)};
}

// Intensities cycle from 0.5 to 1.0 in steps of 0.1, so neighbouring rows differ in power.
Workout stepsOf(int n)
{
    Workout w{.name = QStringLiteral("w")};
    for (int i = 0; i < n; ++i)
        w.intervals.push_back(step(60s, 0.5 + 0.1 * (i % 6), 0.5 + 0.1 * (i % 6)));
    return w;
}

TEST(WorkoutStepsList, AreaHeightAndScrollTarget)
{
    // Rows are 48 high and the area grows with them up to 216, which is four and a half rows: 3 ×
    // 48 = 144, 4 × 48 = 192, but 10 rows stay at 216.
    EXPECT_EQ(stepsAreaHeight(3), 144.0);
    EXPECT_EQ(stepsAreaHeight(4), 192.0);
    EXPECT_EQ(stepsAreaHeight(10), 216.0);
    EXPECT_EQ(stepsScrollTarget(0, 264), 0.0);
    EXPECT_EQ(stepsScrollTarget(1, 264), 0.0);
    // The target leaves one row above the current step: (6 - 1) × 48 = 240. It is clamped to the
    // range from 0 to the maximum scroll, so step 9 would want 384 but gets 264.
    EXPECT_EQ(stepsScrollTarget(6, 264), 240.0);
    EXPECT_EQ(stepsScrollTarget(9, 264), 264.0);
    EXPECT_EQ(stepsScrollTarget(6, 168), 168.0);
}

TEST(WorkoutStepsList, DetailAndTitle)
{
    // The index counts from zero, so 2 of 8 reads 3/8. A ramp shows both ends, 0.5 × 200 and 0.75
    // × 200, while a flat step shows one figure.
    EXPECT_EQ(stepDetail(step(5min, 0.5, 0.75), 2, 8, 200), QStringLiteral("3/8 · 05:00 · 100→150 W"));
    EXPECT_EQ(stepDetail(step(90s, 0.9, 0.9), 0, 3, 250), QStringLiteral("1/3 · 01:30 · 225 W"));
    EXPECT_EQ(stepTitle(step(60s, 0.6, 0.6)), QStringLiteral("RESISTENCIA"));
    EXPECT_EQ(stepTitle(step(60s, 0.6, 0.6, QStringLiteral("Calentamiento"))), QStringLiteral("CALENTAMIENTO"));
}

TEST(WorkoutStepsList, RowsByPlaceAndStar)
{
    const Theme theme;
    const auto s = step(60s, 0.95, 0.95);
    const QColor amber = QColor::fromRgba(0xFFFFD166);
    struct Case {
        int index;
        std::optional<int> current;
        SegmentStar star;
        StepMark mark;
        double bar;
        QColor title;
        QColor detail;
    };
    const QColor passed = withOpacity(theme.onSurfaceVariant, 0.6);
    const QColor upcoming = withOpacity(theme.onSurface, 0.82);
    // The current row shows Play and ignores its star; earlier rows are dimmed and show theirs.
    // With no current step the workout is over, so even the last row, index 3, counts as passed.
    const Case cases[] = {
        {2, 2, SegmentStar::Gold, StepMark::Play, 1.0, amber, theme.onSurface},
        {1, 2, SegmentStar::Gold, StepMark::GoldStar, 0.35, passed, passed},
        {0, 2, SegmentStar::Grey, StepMark::GreyStar, 0.35, passed, passed},
        {0, 2, SegmentStar::Empty, StepMark::EmptyStar, 0.35, passed, passed},
        {3, 2, SegmentStar::Unrated, StepMark::None, 0.8, upcoming, upcoming},
        {3, std::nullopt, SegmentStar::Gold, StepMark::GoldStar, 0.35, passed, passed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of current " << c.current.value_or(-1));
        const StepTileFrame f = stepTileFrame(s, c.index, 4, 200, c.current, c.star, theme);
        EXPECT_EQ(f.mark, c.mark);
        EXPECT_EQ(f.barOpacity, c.bar);
        // The zone colour comes from the 0.95 intensity alone, so it is the same for current,
        // passed and upcoming rows.
        EXPECT_EQ(f.zone, amber);
        EXPECT_EQ(f.titleColor, c.title);
        EXPECT_EQ(f.detailColor, c.detail);
    }
}

class StepsListWidget : public ::testing::Test {
protected:
    StepsListInputs inputs(int n, RunnerState state, Micros elapsed)
    {
        StepsListInputs in{.workout = stepsOf(n), .ftp = 200, .state = state, .elapsed = elapsed};
        // Clamped so that an elapsed time past the end gives zero and not a negative remainder.
        in.remaining = std::max(in.workout.totalDuration() - elapsed, Micros{0});
        // One star per step, in step order; tests that need ratings overwrite the vector with one
        // of the same length.
        in.stars.assign(size_t(n), SegmentStar::Unrated);
        return in;
    }

    // Draws one frame of the list, as the window would.
    void drawFrame()
    {
        QImage image(list.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        list.render(&image);
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeMotionPreference motion;
    int headerClicks = 0;
    // Declared last because its constructor takes references to the clock, scheduler and motion
    // fakes above, and its callback writes to headerClicks.
    WorkoutStepsList list{clock, scheduler, motion, [this] { ++headerClicks; }, test::appFontsTheme()};
};

TEST_F(StepsListWidget, ScrollsOnlyWhenTheCurrentStepChangesAfterTheFrameIsDrawn)
{
    list.setInputs(inputs(10, RunnerState::Running, 0s));
    list.resize(list.sizeHint());
    drawFrame();
    EXPECT_EQ(list.areaHeight(), 216.0);
    // Ten rows of 48 make 480, less the visible 216, which leaves 264 to scroll.
    EXPECT_EQ(list.maxScroll(), 480.0 - 216.0);
    scheduler.advance(400ms);
    EXPECT_EQ(list.scrollOffset(), 0.0);

    // One second into the seventh step, index 6, whose target is 5 × 48 = 240.
    list.setInputs(inputs(10, RunnerState::Running, 6min + 1s));
    // Nothing moves until the frame that shows the new current step has been drawn.
    EXPECT_TRUE(list.isScrollPending());
    EXPECT_FALSE(list.isScrolling());
    scheduler.advance(400ms);
    EXPECT_EQ(list.scrollOffset(), 0.0);
    drawFrame();
    EXPECT_FALSE(list.isScrollPending());
    EXPECT_TRUE(list.isScrolling());
    scheduler.advance(150ms);
    EXPECT_GT(list.scrollOffset(), 0.0);
    EXPECT_LT(list.scrollOffset(), 240.0);
    // 350 ms after the scroll began it has ended, exactly on the target.
    scheduler.advance(200ms);
    EXPECT_FALSE(list.isScrolling());
    EXPECT_DOUBLE_EQ(list.scrollOffset(), 240.0);

    // A rider's own scroll stays until the next step begins.
    list.scrollTo(10);
    // Still index 6, only later in the step, so no new scroll is started and the offset of 10 is
    // kept.
    list.setInputs(inputs(10, RunnerState::Running, 6min + 30s));
    drawFrame();
    EXPECT_FALSE(list.isScrolling());
    EXPECT_EQ(list.scrollOffset(), 10.0);
    // Index 9 would want 8 × 48 = 384, so the scroll ends at the maximum of 264.
    list.setInputs(inputs(10, RunnerState::Running, 9min + 1s));
    drawFrame();
    scheduler.advance(400ms);
    EXPECT_DOUBLE_EQ(list.scrollOffset(), 264.0);
    // Going back to the first step scrolls as well: a change of step in either direction counts.
    list.setInputs(inputs(10, RunnerState::Running, 1s));
    drawFrame();
    scheduler.advance(400ms);
    EXPECT_DOUBLE_EQ(list.scrollOffset(), 0.0);
}

TEST_F(StepsListWidget, ThreeStepsDoNotScroll)
{
    // Index 2 would want an offset of 48, but three rows fit in the area, so the maximum scroll of
    // 0 holds it in place.
    list.setInputs(inputs(3, RunnerState::Running, 2min + 1s));
    list.resize(list.sizeHint());
    drawFrame();
    EXPECT_EQ(list.areaHeight(), 144.0);
    EXPECT_EQ(list.maxScroll(), 0.0);
    scheduler.advance(400ms);
    EXPECT_EQ(list.scrollOffset(), 0.0);
}

TEST_F(StepsListWidget, PastTheEndEveryRowIsPassed)
{
    // Ten minutes is past the four-minute total, so no row is current; the rows show their own
    // stars, and an unrated one shows no mark.
    auto in = inputs(4, RunnerState::Finished, 10min);
    in.stars = {SegmentStar::Gold, SegmentStar::Grey, SegmentStar::Empty, SegmentStar::Unrated};
    list.setInputs(in);
    const StepMark marks[] = {StepMark::GoldStar, StepMark::GreyStar, StepMark::EmptyStar, StepMark::None};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(list.rows()[i].passed);
        EXPECT_FALSE(list.rows()[i].current);
        EXPECT_EQ(list.rows()[i].mark, marks[i]);
    }
}

TEST_F(StepsListWidget, TheHeaderCountsStepsWhileIdleThenTheTimeLeft)
{
    list.setInputs(inputs(8, RunnerState::Idle, 0s));
    EXPECT_EQ(list.headerValue(), QStringLiteral("8"));
    // Eight steps make 8:00, less 90 s leaves 06:30. Past the end the header stays at 00:00, as
    // the remainder is clamped.
    list.setInputs(inputs(8, RunnerState::Running, 90s));
    EXPECT_EQ(list.headerValue(), QStringLiteral("06:30"));
    list.setInputs(inputs(8, RunnerState::Paused, 10min));
    EXPECT_EQ(list.headerValue(), QStringLiteral("00:00"));
}

TEST_F(StepsListWidget, AHeaderClickOpensTheSummaryAndARowClickDoesNot)
{
    list.setInputs(inputs(5, RunnerState::Running, 0s));
    list.resize(list.sizeHint());
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.headerRect().center().toPoint());
    EXPECT_EQ(headerClicks, 1);
    // Neither a right click on the header nor a left click among the rows may reach the callback,
    // so the count stays at 1.
    QTest::mouseClick(&list, Qt::RightButton, {}, list.headerRect().center().toPoint());
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(90, 100));
    EXPECT_EQ(headerClicks, 1);
}

TEST_F(StepsListWidget, RowsAreDrawnAgainOnlyWhenTheyChange)
{
    auto in = inputs(12, RunnerState::Running, 3min + 10s);
    list.setInputs(in);
    list.resize(list.sizeHint());
    scheduler.advance(400ms);
    // The image is 40 px larger each way, so the list is drawn with a margin of 20 px around it.
    QImage image(list.size() + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
    image.fill(test::appFontsTheme().pageBackground);
    list.render(&image, QPoint(20, 20));
    // The first render has filled the kept pictures; later counts are compared with this baseline
    // and not with a fixed number.
    const int draws = list.pictureDraws();
    // Elapsed and remaining move by the same second, still inside step index 3, so no row changes
    // its state.
    in.elapsed += 1s;
    in.remaining -= 1s;
    list.setInputs(in);
    list.render(&image, QPoint(20, 20));
    // The header's time changed; the rows did not.
    EXPECT_EQ(list.pictureDraws(), draws + 1);
    list.render(&image, QPoint(20, 20));
    EXPECT_EQ(list.pictureDraws(), draws + 1);
    // The current row's background is the raised surface.
    const double y = 20 + kStepsHeaderHeight + 1 + 3 * kStepRowHeight - list.scrollOffset() + 4;
    EXPECT_TRUE(test::near(test::probe(image, QPointF(20 + 100, y)), test::appFontsTheme().surfaceContainerHighest, 6));
    test::saveRender(image, QStringLiteral("workout_ride_steps_list"));
}

} // namespace
