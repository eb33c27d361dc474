/*
 * Checks the indeterminate progress bar in two ways: its timer through a fake scheduler's count of
 * pending callbacks, and its picture through the pure function progressBarSegment and a rendered
 * image. Time moves only when a test advances it, so the drawn segment can be predicted exactly.
 */
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "ui/kit/progress_bar.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

class ProgressBarTest : public ::testing::Test {
protected:
    // The scheduler is built on the clock, so the clock must be declared first.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    Theme theme;
};

TEST_F(ProgressBarTest, TimerRunsOnlyWhileShown)
{
    QWidget parent;
    auto* bar = new ProgressBar(clock, scheduler, {}, theme, &parent);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    parent.show();
    EXPECT_TRUE(bar->isRunning());
    bar->hide();
    EXPECT_FALSE(bar->isRunning());
    EXPECT_EQ(scheduler.pendingCount(), 0);
    bar->show();
    EXPECT_EQ(scheduler.pendingCount(), 1);
    delete bar;
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(ProgressBarTest, TheSegmentSweepsFromBeyondTheLeftToBeyondTheRight)
{
    const BarSegment first = progressBarSegment(0.0);
    EXPECT_LE(first.end, 0.0) << "starts out of sight";
    double lastStart = first.start;
    // The samples end at 1.5, inside one 1.6 s sweep; at 1.6 the start jumps back and would no
    // longer increase.
    for (double t = 0.1; t < 1.6; t += 0.1) {
        const BarSegment s = progressBarSegment(t);
        EXPECT_GT(s.start, lastStart) << t;
        EXPECT_NEAR(s.end - s.start, 0.4, 1e-9);
        lastStart = s.start;
    }
    EXPECT_GE(progressBarSegment(1.5999).start, 0.99);
    EXPECT_DOUBLE_EQ(progressBarSegment(1.6).start, first.start) << "and starts over";
}

TEST_F(ProgressBarTest, DrawsTheSegmentOverAFaintTrack)
{
    ProgressBar bar(clock, scheduler, {}, theme);
    bar.resize(200, 3);
    bar.show();
    scheduler.advance(800ms);
    const BarSegment segment = progressBarSegment(0.8);
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(theme.pageBackground);
    bar.render(&image, {}, {}, QWidget::DrawChildren);
    test::saveRender(image, QStringLiteral("kit_progress_bar"));
    const double inside = (segment.start + segment.end) / 2.0 * 200.0;
    // Picks a point the segment can't cover. A start above 0.3 leaves 10 px (0.05) free on the
    // left; otherwise the end is at most 0.3 + 0.4 = 0.7, and 190 px (0.95) is free.
    const double outside = segment.start > 0.3 ? 10.0 : 190.0;
    EXPECT_TRUE(test::near(test::probe(image, QPointF(inside, 1.5)), theme.primary, 2));
    EXPECT_TRUE(test::near(test::probe(image, QPointF(outside, 1.5)),
                           test::over(withOpacity(theme.primary, 0.2), theme.pageBackground), 3));
}

} // namespace
