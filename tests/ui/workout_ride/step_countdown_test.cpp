/*
 * Checks the countdown to the next step in two layers: the plain functions that turn time left and
 * the next interval into a number and texts, and the widget that draws them. The widget is fed
 * through setInputs(), which decides whether there is a frame and starts a pop when the number
 * changes. Its animation runs on the fake scheduler, so tests advance time and then read pop(),
 * isAnimating() or the count of picture draws.
 */
#include "fake_clock.h"
#include "fake_motion_preference.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "ui/kit/theme.h"
#include "ui/workout_ride/step_countdown.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// An empty text stands for no label.
std::optional<QString> labelOf(const QString& label)
{
    return label.isEmpty() ? std::nullopt : std::optional<QString>(label);
}

// Start and end are fractions of FTP, so 0.9 at an FTP of 250 is 225 W.
WorkoutInterval step(Micros d, double start, double end, const QString& label = {}, std::optional<int> cadence = {})
{
    return WorkoutInterval{
        .duration = d, .startFtp = start, .endFtp = end, .label = labelOf(label), .cadence = cadence};
}

TEST(StepCountdown, TheNumberShowsInTheLastFiveSeconds)
{
    struct Case {
        Micros left;
        std::optional<int> number;
    };
    // The number is the time left rounded up to whole seconds: 4001 ms still reads 5, while 4000
    // ms reads 4. Just above 5000 ms there is none, and 999 microseconds, less than one whole
    // millisecond, already counts as finished.
    const Case cases[] = {
        {5200ms, std::nullopt},
        {5001ms, std::nullopt},
        {5000ms, 5},
        {4001ms, 5},
        {4000ms, 4},
        {300ms, 1},
        {1ms, 1},
        {Micros{999}, std::nullopt},
        {0ms, std::nullopt},
        {-1s, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countdownNumber(c.left), c.number) << c.left.count() << " us";
}

TEST(StepCountdown, AnnouncesTheNextStep)
{
    struct Case {
        WorkoutInterval next;
        const char* title;
        const char* line;
        QRgb color;
        std::optional<QString> cadence;
    };
    // The 0.4 to 0.6 ramp reads 150 W, which is 0.6 × 250 and not the 125 W of its average, and it
    // shares its colour with the flat 0.6 step. A zero part of the duration is left out, so 60 s
    // is "1 min". A label replaces SIGUE as the title, in capitals.
    const Case cases[] = {
        {step(5min, 0.9, 0.9), "SIGUE", "225 W · 5 min", 0xFFFFD166, std::nullopt},
        {step(90s, 0.9, 0.9), "SIGUE", "225 W · 1 min 30 s", 0xFFFFD166, std::nullopt},
        {step(30s, 0.9, 0.9), "SIGUE", "225 W · 30 s", 0xFFFFD166, std::nullopt},
        {step(60s, 0.4, 0.6), "SIGUE", "150 W · 1 min", 0xFF3498DB, std::nullopt},
        {step(60s, 0.6, 0.6), "SIGUE", "150 W · 1 min", 0xFF3498DB, std::nullopt},
        {step(45s, 1.2, 1.2, QStringLiteral("Sprint"), 110), "SPRINT", "300 W · 45 s", 0xFFE74C3C,
         QStringLiteral("110 rpm")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto f = stepCountdownFrame(c.next, 3s, 250);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->number, 3);
        EXPECT_EQ(f->title, QString::fromUtf8(c.title));
        EXPECT_EQ(f->line, QString::fromUtf8(c.line));
        EXPECT_EQ(f->color, QColor::fromRgba(c.color));
        EXPECT_EQ(f->cadence, c.cadence);
    }
    // At 6 s there is no number to show, so there is no frame either, even with a valid next step.
    EXPECT_FALSE(stepCountdownFrame(step(60s, 1, 1), 6s, 250));
}

class StepCountdownWidget : public ::testing::Test {
protected:
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeMotionPreference motion;
};

TEST_F(StepCountdownWidget, EachNewNumberPopsInOnFakeTime)
{
    StepCountdown countdown(clock, scheduler, motion, test::appFontsTheme());
    countdown.resize(600, 500);
    EXPECT_TRUE(countdown.testAttribute(Qt::WA_TransparentForMouseEvents));
    const auto next = step(5min, 0.9, 0.9);
    // Starting outside the last five seconds gives a baseline with no frame, so the pop below can
    // only come from the change to 5.
    countdown.setInputs(next, 6s, 250);
    EXPECT_FALSE(countdown.frame());
    EXPECT_FALSE(countdown.isAnimating());

    countdown.setInputs(next, 5s, 250);
    ASSERT_TRUE(countdown.frame());
    EXPECT_EQ(countdown.frame()->number, 5);
    EXPECT_TRUE(countdown.isAnimating());
    // No fake time has passed since the number appeared, so the pop is exactly at its start.
    EXPECT_DOUBLE_EQ(countdown.pop(), 0.0);
    scheduler.advance(130ms);
    EXPECT_GT(countdown.pop(), 0.5);
    // The frame timer ticks every 16 ms: the frame at 272 ms is the first past the end.
    scheduler.advance(142ms);
    EXPECT_FALSE(countdown.isAnimating());
    EXPECT_DOUBLE_EQ(countdown.pop(), 1.0);

    // The same number again does not pop; the next one does.
    countdown.setInputs(next, 4500ms, 250);
    EXPECT_FALSE(countdown.isAnimating());
    countdown.setInputs(next, 4s, 250);
    EXPECT_TRUE(countdown.isAnimating());
    // Without a next step the frame goes away at once, although 4 s is within the countdown range,
    // and the pop that was running is stopped.
    countdown.setInputs(std::nullopt, 4s, 250);
    EXPECT_FALSE(countdown.frame());
    EXPECT_FALSE(countdown.isAnimating());
}

TEST_F(StepCountdownWidget, TheBoxIsKeptWhileOnlyTheNumberChanges)
{
    StepCountdown countdown(clock, scheduler, motion, test::appFontsTheme());
    countdown.resize(500, 400);
    // The empty label is passed only to reach the cadence argument.
    const auto next = step(90s, 0.9, 0.9, QString(), 95);
    QImage image(500, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    countdown.setInputs(next, 3s, 250);
    // 100 ms is inside the pop, which lasts until the tick at 272 ms, so this render and the one
    // 16 ms later differ only in the number's animation.
    scheduler.advance(100ms);
    countdown.render(&image);
    EXPECT_EQ(countdown.pictureDraws(), 1);
    scheduler.advance(16ms);
    countdown.render(&image);
    EXPECT_EQ(countdown.pictureDraws(), 1);
    // While the next number pops the box is kept; once it has settled the whole box is kept with it.
    countdown.setInputs(next, 2s, 250);
    scheduler.advance(100ms);
    countdown.render(&image);
    EXPECT_EQ(countdown.pictureDraws(), 1);
    // 400 ms after the change to 2 the pop is over, so the settled picture is drawn once, taking
    // the count from 1 to 2, and the following render reuses it.
    scheduler.advance(300ms);
    // Rendering paints over what the image already holds, so it is cleared to keep earlier pop
    // frames out of the probe and the saved picture.
    image.fill(Qt::transparent);
    countdown.render(&image);
    EXPECT_EQ(countdown.pictureDraws(), 2);
    countdown.render(&image);
    EXPECT_EQ(countdown.pictureDraws(), 2);
    // The box's border is in the next step's zone colour.
    const QSizeF size = stepCountdownSize(*countdown.frame(), test::appFontsTheme());
    // The box is centred in the 500 × 400 widget, so this point lies 1.5 px inside its left edge
    // at half height, on the border.
    const QPointF left((500 - size.width()) / 2 + 1.5, 200);
    EXPECT_TRUE(test::near(test::probe(image, left), QColor::fromRgba(0xFFFFD166), 40));
    test::saveRender(image, QStringLiteral("workout_ride_step_countdown"));
}

} // namespace
