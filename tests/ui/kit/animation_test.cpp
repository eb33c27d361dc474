/*
 * Runs Animation on a fake clock and scheduler and records what it reports through its two
 * callbacks. Starting reports the first value at once and leaves one pending timer; each frame
 * then works out the value from the time elapsed, and the end reports the final value, then
 * finishes once. Stopping, finishing or losing the parent widget must leave no timer, which
 * `pendingCount` shows. Reduced motion and a zero duration skip the frames and end inside `start`.
 */
#include "fake_clock.h"
#include "fake_motion_preference.h"
#include "fake_scheduler.h"
#include "ui/kit/animation.h"
#include "ui/kit/easing.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

class AnimationTest : public ::testing::Test {
protected:
    // Goes from 10 to 30, so a value tells at once how far the animation is: a quarter of the way
    // is 15. The callbacks write to the fixture, which therefore has to outlive the animation.
    Animation::Options options(Millis duration = 200ms)
    {
        return {.duration = duration,
                .from = 10.0,
                .to = 30.0,
                .onValue = [this](double v) { values.push_back(v); },
                .onFinished = [this] { ++finished; }};
    }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeMotionPreference motion;
    std::vector<double> values;
    int finished = 0;
};

TEST_F(AnimationTest, ValuesFollowTheElapsedTime)
{
    Animation animation(clock, scheduler, motion, options(), nullptr);
    animation.start();
    ASSERT_EQ(values, std::vector<double>{10.0});

    // Frames fire every 16 ms; the value is read from the clock, not counted in frames.
    const struct Case {
        Micros advance;
        // Linear over 200 ms: after 48 ms the value is 10 + 20 × 48 / 200 = 14.8, after 96 ms 19.6
        // and after 192 ms 29.2.
        double value;
    } cases[] = {{48ms, 14.8}, {48ms, 19.6}, {96ms, 29.2}};
    for (const Case& c : cases) {
        scheduler.advance(c.advance);
        EXPECT_NEAR(animation.value(), c.value, 1e-9) << c.advance.count();
        EXPECT_NEAR(values.back(), c.value, 1e-9);
        EXPECT_EQ(finished, 0);
    }
    // The frame at 208 ms is the first one past 200 ms. The value must stop at exactly 30 and not
    // run on to 30.8.
    scheduler.advance(16ms);
    EXPECT_DOUBLE_EQ(values.back(), 30.0);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(animation.isRunning());
}

TEST_F(AnimationTest, EasingShapesTheValues)
{
    Animation::Options eased = options(160ms);
    eased.from = 0.0;
    eased.to = 1.0;
    eased.easing = overshootEase;
    Animation animation(clock, scheduler, motion, eased, nullptr);
    animation.start();
    scheduler.advance(80ms);
    EXPECT_NEAR(animation.value(), overshootEase(0.5), 1e-9);
    scheduler.advance(64ms);
    // 80 + 64 = 144 ms is 0.9 of the 160 ms. The curve is above 1 there, so values must not be
    // clamped to the range between `from` and `to`.
    EXPECT_NEAR(animation.value(), overshootEase(0.9), 1e-9);
    EXPECT_GT(animation.value(), 1.0);
    scheduler.advance(16ms);
    EXPECT_DOUBLE_EQ(animation.value(), 1.0);
}

TEST_F(AnimationTest, FinishesOnceAndLeavesNoTimer)
{
    Animation animation(clock, scheduler, motion, options(), nullptr);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    animation.start();
    EXPECT_EQ(scheduler.pendingCount(), 1);
    scheduler.advance(5s);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    // Remembered so that the next five seconds can show that no late frame reports a value.
    const auto reported = values.size();
    scheduler.advance(5s);
    EXPECT_EQ(values.size(), reported);
    EXPECT_EQ(finished, 1);
}

TEST_F(AnimationTest, RestartBeginsAgainFromTheStart)
{
    Animation animation(clock, scheduler, motion, options(), nullptr);
    animation.start();
    scheduler.advance(160ms);
    animation.start();
    EXPECT_DOUBLE_EQ(values.back(), 10.0);
    // Still one: the restart has to replace the running timer, not add a second.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    // A restart counts from its own start: 160 ms later it is not over yet.
    scheduler.advance(160ms);
    EXPECT_EQ(finished, 0);
    // 160 of 200 ms gives 10 + 20 × 0.8 = 26. Counted from the first start it would be over by
    // now.
    EXPECT_NEAR(animation.value(), 26.0, 1e-9);
    scheduler.advance(48ms);
    EXPECT_EQ(finished, 1);

    // Finished animations start again too.
    animation.start();
    // Frames come every 16 ms, so the end of a 200 ms run is seen at the thirteenth frame, 208 ms
    // in.
    scheduler.advance(208ms);
    EXPECT_EQ(finished, 2);
}

TEST_F(AnimationTest, StopHoldsTheValueWithoutFinishing)
{
    Animation animation(clock, scheduler, motion, options(), nullptr);
    animation.start();
    scheduler.advance(96ms);
    animation.stop();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(1s);
    // 96 ms in gives 19.6, and a second of further clock time must not move it.
    EXPECT_NEAR(animation.value(), 19.6, 1e-9);
    EXPECT_EQ(finished, 0);
}

TEST_F(AnimationTest, StopsWithItsWidget)
{
    auto widget = std::make_unique<QWidget>();
    // The widget is the parent and deletes the animation, so the pointer must not be used after
    // `widget.reset()`.
    auto* animation = new Animation(clock, scheduler, motion, options(), widget.get());
    animation->start();
    scheduler.advance(32ms);
    const auto reported = values.size();
    widget.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(1s);
    EXPECT_EQ(values.size(), reported);
    EXPECT_EQ(finished, 0);
}

TEST_F(AnimationTest, ReducedMotionJumpsToTheEndAtOnce)
{
    motion.setReducedMotion(true);
    Animation animation(clock, scheduler, motion, options(), nullptr);
    animation.start();
    // Only the end value is reported; the start value 10 never shows, not even for one frame.
    EXPECT_EQ(values, std::vector<double>{30.0});
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_FALSE(animation.isRunning());
    scheduler.advance(1s);
    EXPECT_EQ(finished, 1);
}

TEST_F(AnimationTest, ZeroDurationFinishesAtOnce)
{
    Animation animation(clock, scheduler, motion, options(0ms), nullptr);
    animation.start();
    EXPECT_EQ(values, std::vector<double>{30.0});
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(AnimationTest, FinishedCallbackMayDestroyTheAnimation)
{
    auto widget = std::make_unique<QWidget>();
    Animation::Options o = options(32ms);
    // Resetting the widget deletes the animation while its own callback is running, so the
    // animation must not touch its members once `onFinished` has been called.
    o.onFinished = [&] {
        ++finished;
        widget.reset();
    };
    auto* animation = new Animation(clock, scheduler, motion, o, widget.get());
    animation->start();
    // Two 16 ms frames reach the 32 ms end; the rest of the second would show a timer that
    // survived the deletion.
    scheduler.advance(1s);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(widget);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

} // namespace
