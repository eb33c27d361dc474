/*
 * Checks the progress ring's timer, size, animation phase and drawing against a fake clock and
 * scheduler. The scheduler's pending count shows whether the ring holds a timer, which it may do
 * only while visible. The drawing test takes a frame from a ring, enlarges it and paints it with
 * paintProgressRing, then works out from progressRingArc where colour must and must not appear.
 */
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "ui/kit/progress_ring.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

class ProgressRingTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeScheduler scheduler{clock};
};

TEST_F(ProgressRingTest, TimerRunsOnlyWhileShown)
{
    ProgressRing ring(clock, scheduler, {});
    EXPECT_EQ(scheduler.pendingCount(), 0) << "no timer before it is shown";
    ring.show();
    EXPECT_TRUE(ring.isSpinning());
    EXPECT_EQ(scheduler.pendingCount(), 1);
    ring.hide();
    EXPECT_FALSE(ring.isSpinning());
    EXPECT_EQ(scheduler.pendingCount(), 0);
    ring.show();
    EXPECT_EQ(scheduler.pendingCount(), 1);
}

TEST_F(ProgressRingTest, HidingTheParentStopsTheTimer)
{
    QWidget parent;
    // The parent owns the ring, so the pointer isn't kept; the test watches it through the
    // scheduler alone. Hiding the parent hides the child too, and that must stop the timer just as
    // a direct hide() does.
    new ProgressRing(clock, scheduler, {}, {}, &parent);
    parent.show();
    EXPECT_EQ(scheduler.pendingCount(), 1);
    parent.hide();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    parent.show();
    EXPECT_EQ(scheduler.pendingCount(), 1);
}

TEST_F(ProgressRingTest, DestroyingTheRingCancelsItsTimer)
{
    auto ring = std::make_unique<ProgressRing>(clock, scheduler, ProgressRing::Options{});
    ring->show();
    ring.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    // Lets time pass after the ring is gone: a callback left behind would now run on a destroyed
    // object.
    scheduler.advance(1s);
}

TEST_F(ProgressRingTest, SizesAreTheDiameter)
{
    for (const qreal diameter : {20.0, 22.0}) {
        const ProgressRing ring(clock, scheduler, {.diameter = diameter});
        EXPECT_EQ(ring.sizeHint(), QSize(int(diameter), int(diameter)));
        EXPECT_EQ(ring.size(), ring.sizeHint());
    }
}

TEST_F(ProgressRingTest, PhaseFollowsTheClockAndTheArcMoves)
{
    ProgressRing ring(clock, scheduler, {});
    ring.show();
    EXPECT_DOUBLE_EQ(ring.frame().phaseSeconds, 0.0);
    scheduler.advance(320ms);
    EXPECT_NEAR(ring.frame().phaseSeconds, 0.32, 1e-9);

    const RingArc first = progressRingArc(0.0);
    const RingArc later = progressRingArc(0.32);
    EXPECT_NE(first.startDegrees, later.startDegrees);
    EXPECT_GT(later.spanDegrees, first.spanDegrees);
    // Samples ten seconds in steps of 0.05 s. The tolerance of 1e-9 allows for rounding where the
    // span touches its limits of 30 and 270 degrees.
    for (double t = 0.0; t < 10.0; t += 0.05) {
        const RingArc arc = progressRingArc(t);
        EXPECT_GE(arc.spanDegrees, 30.0 - 1e-9);
        EXPECT_LE(arc.spanDegrees, 270.0 + 1e-9);
    }
}

TEST_F(ProgressRingTest, DrawsTheArcInTheThemeOrGivenColour)
{
    const Theme theme;
    struct Case {
        std::optional<QColor> color;
        QColor expected;
        const char* name;
    };
    const Case cases[] = {{std::nullopt, theme.primary, "kit_progress_ring_primary"},
                          {QColor(0xFF, 0xC5, 0x3D), QColor(0xFF, 0xC5, 0x3D), "kit_progress_ring_amber"}};
    for (const Case& c : cases) {
        ProgressRing ring(clock, scheduler, {.diameter = 22.0, .color = c.color}, theme);
        // At 0.9 s the arc is long: it covers three o'clock (the arc's phase puts its head there at 0) and more.
        clock.advance(900ms);
        ProgressRingFrame frame = ring.frame();
        // Scales the frame up for probing. With a stroke of 8 inside bounds of 88, the middle of
        // the stroke lies at radius (88 - 8) / 2 = 40 around the centre (44, 44), which are the
        // numbers used below.
        frame.bounds = QRectF(0, 0, 88, 88);
        frame.strokeWidth = 8;
        const QImage image = test::renderImage(QSizeF(88, 88), [&](QPainter& p) { paintProgressRing(p, frame); });
        test::saveRender(image, QString::fromLatin1(c.name));

        // Probe the middle of the stroke at the arc's centre angle, and the ring's empty middle.
        const RingArc arc = progressRingArc(frame.phaseSeconds);
        // Angles count anticlockwise from three o'clock while the arc extends clockwise from its
        // start, so half the span is subtracted. The sine is subtracted from y because image rows
        // grow downwards.
        const double middle = (arc.startDegrees - arc.spanDegrees / 2.0) * std::numbers::pi / 180.0;
        const QPointF onStroke(44 + 40 * std::cos(middle), 44 - 40 * std::sin(middle));
        EXPECT_TRUE(test::near(test::probe(image, onStroke), c.expected, 8)) << c.name;
        EXPECT_EQ(test::probe(image, QPointF(44, 44)).alpha(), 0);
        // Opposite the arc's middle nothing is drawn (the span is under 270 degrees).
        const QPointF opposite(44 - 40 * std::cos(middle), 44 + 40 * std::sin(middle));
        // A span of at most 270 degrees leaves a gap of at least 90, which reaches 45 degrees to
        // either side of this point.
        EXPECT_EQ(test::probe(image, opposite).alpha(), 0) << c.name;
    }
}

} // namespace
