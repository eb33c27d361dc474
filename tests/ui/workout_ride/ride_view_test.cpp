/*
 * Runs the workout ride view over a fake trainer, clock, scheduler and motion setting, and checks
 * what its widgets show and where clicks end up. A test calls make() first and usually start(),
 * then changes the runner, the trainer or the page inputs, moves time with scheduler.advance() and
 * calls redraw() to hand the view a new state. Resizes and changes of the trainer connection are
 * checked without a redraw, because the view follows those itself. Picture counters show which
 * displays were painted again, and some tests save their render as an image.
 */
#include "coro_helpers.h"
#include "core/numbers.h"
#include "fake_clock.h"
#include "fake_motion_preference.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"
#include "recording/session_recorder.h"
#include "render_output.h"
#include "ui/kit/button.h"
#include "ui/kit/overlay.h"
#include "ui/kit/theme.h"
#include "ui/ride/end_button.h"
#include "ui/ride/ride_notices.h"
#include "ui/ride/target_range_gauges.h"
#include "ui/views/workout_summary_sheet.h"
#include "ui/workout_ride/ride_view.h"
#include "ui/workout_ride/step_countdown.h"
#include "ui/workout_ride/workout_steps_list.h"

#include <QCoreApplication>
#include <QImage>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// A step of constant power, since start and end are the same fraction of FTP. With kFtp at 200,
// 0.5 means 100 W.
WorkoutInterval step(Micros d, double ftp, std::optional<int> cadence = {})
{
    return WorkoutInterval{.duration = d, .startFtp = ftp, .endFtp = ftp, .cadence = cadence};
}

// Holds the whole ride for one test: the fakes, the runner and recorder built on them, the view on
// top, and counters that the view's actions write to. The actions only count, so a click on start,
// skip or end does not move the runner.
class RideViewTest : public ::testing::Test {
protected:
    // Builds the runner before the recorder and the view, because both are given the runner. Flags
    // such as ownSummary and the reduced motion setting must be set before this call to count from
    // the start.
    void make(Workout workout = Workout{.name = QStringLiteral("w"),
                                        .intervals = {step(60s, 0.5), step(30s, 1.0, 95), step(30s, 0.75)}})
    {
        trainer.setConnectionState(TrainerConnectionState::Connected);
        runner = std::make_unique<WorkoutRunner>(trainer, std::move(workout), kFtp, clock, scheduler);
        // Each time the recorder asks for a position the ride moves 8.4 m further, so the distance
        // depends on the number of calls and not on the clock.
        recorder = std::make_unique<SessionRecorder>(
            trainer, [this] { return RidePosition{.speedKmh = 30, .distanceMeters = ++seconds * 8.4}; },
            SessionRecorder::Options{.workoutName = QStringLiteral("w"), .ftpWatts = kFtp, .runner = runner.get()},
            clock, scheduler);
        RideView::Options options{.clock = clock,
                                  .scheduler = scheduler,
                                  .motion = motion,
                                  .runner = *runner,
                                  .actions = {.selectMetric = [this](MetricKey key) { selected.push_back(key); },
                                              .start = [this] { ++starts; },
                                              .skip = [this] { ++skips; },
                                              .end = [this] { ++ends; }},
                                  .theme = test::appFontsTheme(),
                                  .circuit = {},
                                  .decoder = [](const SpriteDecodeRequest&) { return SpritePictures{}; },
                                  .openSummary = [this](const Workout&, int) { ++summaries; }};
        // An empty action makes the view open its own sheet. It has to be cleared here, before the
        // options are moved into the view.
        if (!ownSummary)
            options.openSummary = {};
        view = std::make_unique<RideView>(std::move(options));
        view->resize(1280, 800);
        view->show();
        redraw();
    }
    // The view gets a snapshot, so a change in the runner, the recorder or the page shows only
    // after this call. Tests that leave it out do so to check what the view updates unaided.
    void redraw() { view->setState(rideViewState(*runner, *recorder, scorer, page)); }
    // Starts the runner directly, not through the start button, so the starts counter stays as it
    // is. The metrics come after the recorder has started, and the redraw at the end puts them in
    // the view. A failed ASSERT here leaves only this helper, not the test that called it.
    void start()
    {
        auto started = test::track(runner->start());
        ASSERT_TRUE(started.done());
        recorder->start();
        trainer.emitMetrics({.power = 104, .cadence = 88, .speedKmh = 30.0, .heartRate = 131});
        redraw();
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    static constexpr int kFtp = 200;
    // Members are destroyed in reverse order of declaration, so the view goes before the recorder,
    // the recorder before the runner, and all three before the fakes they were given. Keep that
    // order when adding members; the scheduler also needs the clock above it.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeMotionPreference motion;
    FakeTrainer trainer;
    SegmentScorer scorer;
    RideViewPageInputs page{.ftp = kFtp};
    std::unique_ptr<WorkoutRunner> runner;
    std::unique_ptr<SessionRecorder> recorder;
    std::unique_ptr<RideView> view;
    // Counts the position requests of the recorder. Times 8.4 it gives the distance last reported,
    // which the telemetry test uses for its expected value.
    int seconds = 0;
    int starts = 0;
    int skips = 0;
    int ends = 0;
    int summaries = 0;
    // Off: the view opens its own summary sheet over the window.
    bool ownSummary = true;
    std::vector<MetricKey> selected;
};

// Adds up the alpha of all pixels. The sum measures how much was painted wherever it lies, so a
// glyph moved by a fraction of a pixel hardly changes it while a missing or doubled one does.
double inkOf(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

// First compares the kept pictures with plain drawText at two painter scales, then counts how many
// characters had to be drawn. Edges may differ by one pixel and the ink by 3 %, as a kept picture
// can land on other subpixels than live text.
TEST(FigurePictures, DrawWhatDrawTextDrawsAndKeepEachCharacterOnce)
{
    const QFont font = test::appFontsTheme().readoutFont(90, QFont::DemiBold);
    const QRectF box(10, 10, 200, 100);
    const QSizeF size(230, 130);
    for (const double scale : {1.0, 0.7}) {
        SCOPED_TRACE(scale);
        const QImage text = test::renderImage(size, [&](QPainter& p) {
            p.scale(scale, scale);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setPen(Qt::white);
            p.setFont(font);
            p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("238"));
        });
        FigurePictures figures;
        const QImage kept = test::renderImage(size, [&](QPainter& p) {
            p.scale(scale, scale);
            figures.draw(p, box, font, QStringLiteral("238"), Qt::white);
        });
        const QRect expected = paintedBounds(text);
        const QRect actual = paintedBounds(kept);
        // Without this, two blank images would agree on everything below.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_LE(std::abs(actual.left() - expected.left()), 1);
        EXPECT_LE(std::abs(actual.right() - expected.right()), 1);
        EXPECT_LE(std::abs(actual.top() - expected.top()), 1);
        EXPECT_LE(std::abs(actual.bottom() - expected.bottom()), 1);
        EXPECT_NEAR(inkOf(kept), inkOf(text), 0.03 * inkOf(text));
    }

    // The count rises once for each new pair of character and colour. "238" draws 3, "382" reuses
    // them, "1230" adds only 1 and 0 for a total of 5, and "238" in another colour draws its 3
    // again for 8.
    FigurePictures figures;
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    figures.draw(p, box, font, QStringLiteral("238"), Qt::white);
    EXPECT_EQ(figures.draws(), 3);
    figures.draw(p, box, font, QStringLiteral("382"), Qt::white);
    EXPECT_EQ(figures.draws(), 3);
    figures.draw(p, box, font, QStringLiteral("1230"), Qt::white);
    EXPECT_EQ(figures.draws(), 5);
    figures.draw(p, box, font, QStringLiteral("238"), QColor(0xFF, 0xD1, 0x66));
    EXPECT_EQ(figures.draws(), 8);
}

// Each resize must switch the layout by itself, with no new state in between. 459 and 460 high lie
// on the two sides of the scene's limit, and 500x700 is a cockpit because of its width alone.
TEST_F(RideViewTest, TheLayoutFollowsTheWindowSize)
{
    make();
    view->resize(560, 459);
    EXPECT_EQ(view->layoutMode(), RideLayout::Cockpit);
    EXPECT_FALSE(view->scene()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->stepsList()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->cluster()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->centralReadouts()->isVisibleTo(view.get()));
    // Short: no telemetry strip and the low graph.
    EXPECT_FALSE(view->telemetryStrip()->isVisibleTo(view.get()));
    EXPECT_EQ(view->graphStrip()->height(), 72);
    // The bar takes half of what is left after 40 pixels: (560 - 40) / 2 = 260.
    EXPECT_EQ(view->targetBar()->width(), (560 - 40) / 2);

    view->resize(560, 460);
    EXPECT_EQ(view->layoutMode(), RideLayout::Scene);
    EXPECT_TRUE(view->scene()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->stepsList()->isVisibleTo(view.get()));
    EXPECT_EQ(view->stepsList()->pos(), QPoint(8, 8));
    EXPECT_FALSE(view->centralReadouts()->isVisibleTo(view.get()));

    view->resize(500, 700);
    EXPECT_EQ(view->layoutMode(), RideLayout::Cockpit);
    EXPECT_TRUE(view->telemetryStrip()->isVisibleTo(view.get()));
    EXPECT_EQ(view->graphStrip()->height(), 100);
}

// Walks one ride through idle, running, paused and stopped. Start, skip, end and resume go out
// through the actions, while pausing and the intensity buttons act on the runner directly, which
// is why some steps check a counter and others check the runner.
TEST_F(RideViewTest, TheControlsOfEachRunnerStateReachTheActionsAndTheRunner)
{
    make();
    TopControls* controls = view->topControls();
    EXPECT_TRUE(controls->startButton()->isVisibleTo(controls));
    EXPECT_TRUE(controls->startButton()->isEnabled());
    EXPECT_FALSE(view->intensityControl()->isVisibleTo(view.get()));
    click(controls->startButton());
    EXPECT_EQ(starts, 1);

    start();
    EXPECT_FALSE(controls->startButton()->isVisibleTo(controls));
    EXPECT_EQ(controls->pauseButton()->toolTip(), QStringLiteral("Pausar"));
    EXPECT_EQ(controls->skipButton()->toolTip(), QStringLiteral("Saltar al siguiente"));
    EXPECT_TRUE(view->intensityControl()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->pauseNotice()->isVisibleTo(view.get()));

    click(controls->skipButton());
    EXPECT_EQ(skips, 1);
    click(controls->endButton());
    EXPECT_EQ(ends, 1);

    // One click is a step of 5 points, from 100 to 105 %. The runner changes at once, but the
    // label needs the redraw.
    click(view->intensityControl()->plus());
    EXPECT_EQ(runner->intensityPercent(), 105);
    redraw();
    EXPECT_EQ(view->intensityControl()->frame().percent, QStringLiteral("105%"));
    EXPECT_EQ(view->intensityControl()->frame().color, test::appFontsTheme().primary);
    EXPECT_EQ(view->intensityControl()->minus()->toolTip(), QStringLiteral("Bajar intensidad"));
    click(view->intensityControl()->minus());
    redraw();
    // Back at 100 % the figure is white again; the primary colour marks a changed intensity.
    EXPECT_EQ(view->intensityControl()->frame().color, QColor(Qt::white));

    // Pausing reaches the runner without touching the start action, so starts stays at 1.
    click(controls->pauseButton());
    EXPECT_EQ(runner->state(), RunnerState::Paused);
    EXPECT_EQ(starts, 1);
    redraw();
    EXPECT_EQ(controls->pauseButton()->toolTip(), QStringLiteral("Reanudar"));
    EXPECT_TRUE(view->pauseNotice()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->pauseNotice()->autoPaused());
    EXPECT_TRUE(view->intensityControl()->isVisibleTo(view.get()));
    // The same button now resumes, and that goes through the start action: starts becomes 2.
    click(controls->pauseButton());
    EXPECT_EQ(starts, 2);

    // The page ends the ride: the runner releases the trainer and goes idle, and "Empezar" stays locked.
    auto stopped = test::track(runner->stop());
    ASSERT_TRUE(stopped.done());
    // An idle runner alone would enable the start button, as at the top of this test. The ending
    // flag is what keeps it disabled, and the click below must not be counted.
    page.ending = true;
    redraw();
    EXPECT_TRUE(controls->startButton()->isVisibleTo(controls));
    EXPECT_FALSE(controls->startButton()->isEnabled());
    click(controls->startButton());
    EXPECT_EQ(starts, 2);
}

// Buttons that took focus on a click would be pressed again by the next Space. The keys go to the
// window and not to a widget, so they reach whatever has the focus, as in real use.
TEST_F(RideViewTest, AClickedControlLeavesTheKeyboardSoSpaceDoesNotPressItAgain)
{
    make();
    // Focus belongs to the active window, so without this the focus checks would prove nothing.
    QApplication::setActiveWindow(view.get());
    ASSERT_EQ(QApplication::activeWindow(), view.get());
    start();
    TopControls* controls = view->topControls();
    click(view->intensityControl()->plus());
    ASSERT_EQ(runner->intensityPercent(), 105);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        QTest::keyClick(view->windowHandle(), key);
        EXPECT_EQ(runner->intensityPercent(), 105) << "the key pressed \"+\" again";
    }
    // Pause comes last because it changes the runner's state for the controls after it. Intensity
    // goes from 105 to 110 and back to 105, so a repeated press of plus or minus would show in the
    // sum.
    for (QAbstractButton* control : std::initializer_list<QAbstractButton*>{
             view->intensityControl()->plus(), view->intensityControl()->minus(), controls->skipButton(),
             controls->endButton(), controls->pauseButton()}) {
        SCOPED_TRACE(control->metaObject()->className());
        click(control);
        EXPECT_NE(QApplication::focusWidget(), control) << "a click gave it the keyboard";
        QTest::keyClick(view->windowHandle(), Qt::Key_Space);
    }
    EXPECT_EQ(runner->intensityPercent(), 105) << "two steps up and one down, each from its click alone";
    EXPECT_EQ(skips, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(runner->state(), RunnerState::Paused) << "one click, one pause";
}

// The workout lasts 2 s, so 3 s take the runner past its end. A finished ride cannot be started
// again from here, and the target bar keeps its title but hides the bar and the ridden time.
TEST_F(RideViewTest, AFinishedRunnerLeavesEmpezarDisabled)
{
    make(Workout{.name = QStringLiteral("short"), .intervals = {step(2s, 0.5)}});
    start();
    scheduler.advance(3s);
    ASSERT_EQ(runner->state(), RunnerState::Finished);
    redraw();
    EXPECT_FALSE(view->topControls()->startButton()->isEnabled());
    EXPECT_EQ(view->targetBar()->frame().title, QStringLiteral("TERMINADO"));
    EXPECT_FALSE(view->targetBar()->barPart()->isVisibleTo(view->targetBar()));
    EXPECT_FALSE(view->targetBar()->riddenPart()->isVisibleTo(view->targetBar()));
}

TEST_F(RideViewTest, TheCountdownShowsOnlyWhileRunningWithANextStep)
{
    make();
    start();
    scheduler.advance(54s);
    redraw();
    // With 60 - 54 = 6 s left the widget is already visible but has no frame, so it has nothing to
    // show yet.
    EXPECT_TRUE(view->countdown()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->countdown()->frame());
    scheduler.advance(2500ms);
    redraw();
    ASSERT_TRUE(view->countdown()->isVisibleTo(view.get()));
    ASSERT_TRUE(view->countdown()->frame());
    // 56.5 s into a 60 s step leaves 3.5 s, which rounds up to 4. The text describes the step to
    // come: 1.0 of 200 W for 30 s at 95 rpm.
    EXPECT_EQ(view->countdown()->frame()->number, 4);
    EXPECT_EQ(view->countdown()->frame()->line, QStringLiteral("200 W · 30 s"));
    EXPECT_EQ(view->countdown()->frame()->cadence, QStringLiteral("95 rpm"));
    // It lies over the scene, so clicks have to pass through it.
    EXPECT_TRUE(view->countdown()->testAttribute(Qt::WA_TransparentForMouseEvents));

    runner->pause();
    redraw();
    EXPECT_FALSE(view->countdown()->isVisibleTo(view.get()));

    // The last step has no next one.
    auto skipped = test::track(runner->skipToInterval(2));
    ASSERT_TRUE(skipped.done());
    auto resumed = test::track(runner->start());
    ASSERT_TRUE(resumed.done());
    trainer.emitMetrics({.power = 150, .cadence = 90, .speedKmh = 30.0});
    // 27 s into the 30 s step leaves 3 s, a moment when an earlier step would show its countdown.
    scheduler.advance(27s);
    redraw();
    // The countdown is hidden in a pause too, so the check after this one means something only if
    // the runner is still running.
    ASSERT_EQ(runner->state(), RunnerState::Running);
    EXPECT_FALSE(view->countdown()->isVisibleTo(view.get()));
}

// Follows one set of readings through the cockpit's displays. The object names are looked up
// first, so renaming one of those widgets breaks this test.
TEST_F(RideViewTest, TheSignTheReadoutsAndTheTelemetry)
{
    make();
    ASSERT_TRUE(view->findChild<QWidget*>(QStringLiteral("cartel-paso")));
    ASSERT_TRUE(view->findChild<QWidget*>(QStringLiteral("paso-transcurrido")));
    ASSERT_TRUE(view->findChild<QWidget*>(QStringLiteral("paso-restante")));
    ASSERT_TRUE(view->findChild<QWidget*>(QStringLiteral("paso-barra")));
    // 540 is below the 560 the scene needs, so this brings up the cockpit with the strip and the
    // readouts.
    view->resize(540, 700);
    ASSERT_EQ(view->layoutMode(), RideLayout::Cockpit);
    EXPECT_EQ(view->telemetryStrip()->frame().distance, QStringLiteral("0"));

    start();
    scheduler.advance(15s);
    redraw();
    EXPECT_EQ(view->telemetryStrip()->frame().time, QStringLiteral("00:15"));
    // Uses the fixture's own counter, so the test does not depend on how many positions the
    // recorder asked for in 15 s.
    EXPECT_EQ(view->telemetryStrip()->frame().distance, QString::number(roundToInt(seconds * 8.4)));
    EXPECT_EQ(view->telemetryStrip()->frame().speed, QStringLiteral("30.0"));
    EXPECT_EQ(view->targetBar()->riddenText(), QStringLiteral("00:15"));
    EXPECT_EQ(view->targetBar()->leftText(), QStringLiteral("-00:45"));
    // 15 s of the 60 s step are ridden, hence 0.25 and 45 s left.
    EXPECT_DOUBLE_EQ(view->targetBar()->barFill(), 0.25);
    EXPECT_EQ(view->targetBar()->frame().title, QStringLiteral("RECUPERACIÓN"));
    EXPECT_EQ(view->targetBar()->frame().target, QStringLiteral("Objetivo 100 W"));

    // The second step asks for a cadence, so the big cadence readout shows already on the first.
    const CentralReadoutsFrame& readouts = view->centralReadouts()->frame();
    EXPECT_EQ(readouts.power.value, QStringLiteral("104"));
    // The caption carries the distance from the target: 104 W ridden against 0.5 of 200 W gives
    // +4.
    EXPECT_EQ(readouts.power.caption, QStringLiteral("WATTS +4"));
    ASSERT_TRUE(readouts.cadence);
    EXPECT_EQ(readouts.cadence->caption, QStringLiteral("RPM"));
    // Cadence sits in one place at a time: while the big readout has it, the side panel leaves it
    // out.
    EXPECT_FALSE(view->sidePanel()->frame().cadence);
    EXPECT_EQ(view->sidePanel()->frame().heartRate, QStringLiteral("131 bpm"));
}

// The counterpart of the test above: no step asks for a cadence, so the big readout drops it and
// the side panel takes it over.
TEST_F(RideViewTest, WithoutCadenceStepsTheCadenceSitsInTheSidePanel)
{
    make(Workout{.name = QStringLiteral("plain"), .intervals = {step(60s, 0.5), step(60s, 0.9)}});
    view->resize(540, 700);
    start();
    EXPECT_FALSE(view->centralReadouts()->frame().cadence);
    EXPECT_EQ(view->sidePanel()->frame().cadence, QStringLiteral("88 rpm"));
}

// The trainer sends no new metrics after the pause, so its last values are still 30 km/h and 88
// rpm. The zeros must therefore come from the runner's state.
TEST_F(RideViewTest, TheSceneGetsTheRidersSpeedOnlyWhileRunning)
{
    make();
    EXPECT_EQ(view->scene()->inputs().speedKmh, 0.0);
    start();
    EXPECT_EQ(view->scene()->inputs().speedKmh, 30.0);
    EXPECT_EQ(view->scene()->inputs().cadence, 88);
    EXPECT_TRUE(view->scene()->inputs().video);
    runner->pause();
    redraw();
    EXPECT_EQ(view->scene()->inputs().speedKmh, 0.0);
    EXPECT_EQ(view->scene()->inputs().cadence, 0);
}

TEST_F(RideViewTest, GaugesClusterAndOverlay)
{
    make(Workout{.name = QStringLiteral("w"), .intervals = {step(10s, 0.0), step(60s, 0.9, 95), step(30s, 0.75)}});
    start();
    // A step at 0 % of FTP has no gauges.
    EXPECT_FALSE(view->gauges()->isVisibleTo(view.get()));
    // One second into the second step, whose target is 0.9 of FTP.
    scheduler.advance(11s);
    redraw();
    EXPECT_TRUE(view->gauges()->isVisibleTo(view.get()));
    EXPECT_EQ(view->gauges()->geometry().top(), 124);
    // QRect::right() is one less than left plus width, hence the + 1 to get the real edge.
    EXPECT_EQ(view->gauges()->geometry().right() + 1, 1280 - 12);
    EXPECT_TRUE(view->shade()->isVisibleTo(view.get()));

    // The zero counts in the average: (100 + 0 + 101) / 3 = 67. Without it the result would be
    // 100.5. Heart rate gets a single value on purpose, too few for a line.
    page.trace = {{.elapsed = 1s, .power = 100}, {.elapsed = 2s, .power = 0}, {.elapsed = 3s, .power = 101}};
    page.selected = {MetricKey::HeartRate, MetricKey::Power};
    page.series = {{MetricKey::Power, {100, 0, 101}}, {MetricKey::HeartRate, {120}}};
    page.seriesX = {0.0, 0.5, 1.0};
    redraw();
    EXPECT_EQ(view->cluster()->readings().avgPower, 67);
    // 0.42 of 1280 is over the cap, so the cluster may take 280. A wider natural layout is shrunk
    // to that, a narrower one is not enlarged, and the 0.8 applies on top.
    EXPECT_EQ(view->cluster()->drawScale(),
              0.8
                  * std::min(1.0, 280.0
                                      / broadcastClusterLayout(broadcastClusterFrame(view->cluster()->readings()),
                                                               test::appFontsTheme())
                                            .size.width()));
    // Only the series with two values or more are drawn, in the order chosen.
    ASSERT_EQ(view->graphStrip()->overlay().series.size(), 1u);
    EXPECT_EQ(view->graphStrip()->overlay().series[0].color, QColor::fromRgba(0xFFF97316));
    EXPECT_EQ(view->cluster()->geometry().bottom() + 1, 800 - 14);
    EXPECT_EQ(view->cluster()->geometry().left(), 16);

    // The point is in the cluster's own coordinates for both calls. Asking keyAt first spares the
    // test from fixing which metric lies there.
    const auto key = view->cluster()->keyAt(QPointF(20, 20));
    QTest::mouseClick(view->cluster(), Qt::LeftButton, {}, QPoint(20, 20));
    if (key) {
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ(selected[0], *key);
    }
}

// Selecting Power raises the opacity of the power block from 0.96 to 1, and selecting another
// metric grows its underline. The tests look at 80 ms, when both must be under way, and at 280 ms,
// when both must have ended.
TEST_F(RideViewTest, TheClusterFadesThePowerBlockAndGrowsUnderlinesOnTheInjectedClock)
{
    make();
    start();
    BroadcastCluster* cluster = view->cluster();
    EXPECT_FALSE(cluster->isAnimating());
    EXPECT_EQ(cluster->frame().powerOpacity, 0.96);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    // Paints once at rest, so that the first picture exists before the draws are counted.
    view->render(&image);

    // Speed, heart rate, cadence: the heart rate's underline grows.
    page.selected = {MetricKey::Power, MetricKey::HeartRate};
    redraw();
    EXPECT_TRUE(cluster->isAnimating());
    scheduler.advance(80ms);
    BroadcastClusterFrame midway = cluster->frame();
    EXPECT_GT(midway.powerOpacity, 0.96);
    EXPECT_LT(midway.powerOpacity, 1.0);
    EXPECT_GT(midway.stats[1].underline, 0.0);
    EXPECT_LT(midway.stats[1].underline, BroadcastCluster::kUnderlineWidth);
    EXPECT_EQ(midway.stats[0].underline, 0.0);
    int draws = cluster->pictureDraws();
    view->render(&image);
    // A frame in the middle of the animation costs exactly one new picture.
    EXPECT_EQ(cluster->pictureDraws(), draws + 1);

    scheduler.advance(200ms);
    EXPECT_FALSE(cluster->isAnimating());
    EXPECT_EQ(cluster->frame().powerOpacity, 1.0);
    EXPECT_EQ(cluster->frame().stats[1].underline, BroadcastCluster::kUnderlineWidth);
    view->render(&image);
    draws = cluster->pictureDraws();
    // At rest its picture is kept and no timer runs.
    scheduler.advance(1s);
    view->render(&image);
    EXPECT_EQ(cluster->pictureDraws(), draws);

    // Clearing the selection runs the same animation backwards, so the underline must pass through
    // values in between and not jump to 0.
    page.selected = {};
    redraw();
    scheduler.advance(80ms);
    EXPECT_GT(cluster->frame().stats[1].underline, 0.0);
    EXPECT_LT(cluster->frame().stats[1].underline, BroadcastCluster::kUnderlineWidth);
    scheduler.advance(200ms);
    EXPECT_EQ(cluster->frame().powerOpacity, 0.96);
    EXPECT_EQ(cluster->frame().stats[1].underline, 0.0);
}

// No time is advanced after the selection, so the full underline has to be there straight after
// the redraw.
TEST_F(RideViewTest, WithReducedMotionTheClusterSettlesAtOnce)
{
    motion.setReducedMotion(true);
    make();
    page.selected = {MetricKey::Cadence};
    redraw();
    EXPECT_FALSE(view->cluster()->isAnimating());
    EXPECT_EQ(view->cluster()->frame().stats[2].underline, BroadcastCluster::kUnderlineWidth);
}

TEST_F(RideViewTest, FocusModeHasNoShadeAndCentresTheGauges)
{
    make();
    // Set before start(), whose redraw then carries it to the view.
    page.focusMode = true;
    start();
    EXPECT_FALSE(view->shade()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->scene()->inputs().focusMode);
    // Half of 1280, give or take the pixel lost by rounding to whole coordinates.
    EXPECT_NEAR(view->gauges()->geometry().center().x(), 640, 1);
}

// There is no redraw in this test: the notice has to follow the trainer's state by itself. The
// cockpit hides it even while the connection is down, and going back to the scene must bring it
// back.
TEST_F(RideViewTest, TheConnectionNoticeShowsOnlyWhileTheTrainerIsLost)
{
    make();
    EXPECT_FALSE(view->connectionNotice()->isVisibleTo(view.get()));
    trainer.setConnectionState(TrainerConnectionState::Connecting);
    EXPECT_TRUE(view->connectionNotice()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->connectionNotice()->text());
    view->resize(540, 700);
    EXPECT_FALSE(view->connectionNotice()->isVisibleTo(view.get()));
    view->resize(1280, 800);
    EXPECT_TRUE(view->connectionNotice()->isVisibleTo(view.get()));
    trainer.setConnectionState(TrainerConnectionState::Connected);
    EXPECT_FALSE(view->connectionNotice()->isVisibleTo(view.get()));
}

TEST_F(RideViewTest, TheHeaderOfTheStepsListOpensTheSummary)
{
    make();
    // The header is a painted area of the list and not a widget, so the click aims at the centre
    // of its rectangle.
    QTest::mouseClick(view->stepsList(), Qt::LeftButton, {}, view->stepsList()->headerRect().center().toPoint());
    EXPECT_EQ(summaries, 1);
}

TEST_F(RideViewTest, WithoutItsOwnActionTheHeaderOpensTheSummarySheetOverTheWindow)
{
    ownSummary = false;
    make();
    EXPECT_EQ(view->findChild<WorkoutSummarySheet*>(), nullptr);
    QTest::mouseClick(view->stepsList(), Qt::LeftButton, {}, view->stepsList()->headerRect().center().toPoint());
    // The search starts at the window because the sheet opens over it.
    auto* sheet = view->window()->findChild<WorkoutSummarySheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->graph()->inputs().workout, runner->workout());
    EXPECT_EQ(sheet->graph()->inputs().ftp, kFtp);
    EXPECT_EQ(summaries, 0);
    auto* overlay = view->window()->findChild<Overlay*>();
    ASSERT_NE(overlay, nullptr);
    overlay->dismiss();
    // The sheet is deleted later through a posted event, and no event loop runs here to deliver
    // it. Without this line the sheet would still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->window()->findChild<WorkoutSummarySheet*>(), nullptr);
}

// The scene moves in every frame, while the displays over it keep their pictures until their data
// changes. The counter covers all those displays together.
TEST_F(RideViewTest, AFrameInWhichOnlyTheSceneMovedRedrawsNoDisplay)
{
    make();
    start();
    scheduler.advance(56500ms);
    redraw();
    // Brings the ride to 56.9 s. The three frames below end at 56.948 s, so neither the clock
    // texts nor the countdown's 4 change during them.
    scheduler.advance(400ms);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&image);
    const int draws = view->displayPictureDraws();
    // Makes sure something was drawn at all; otherwise the equality below could hold with 0 on
    // both sides.
    EXPECT_GT(draws, 0);
    for (int i = 0; i < 3; ++i) {
        scheduler.advance(16ms);
        view->render(&image);
    }
    EXPECT_EQ(view->displayPictureDraws(), draws);
    test::saveRender(image, QStringLiteral("workout_ride_view_scene"));
    EXPECT_FALSE(view->connectionNotice()->text());

    // A new second of data redraws what changed, not everything.
    scheduler.advance(1s);
    redraw();
    view->render(&image);
    EXPECT_GT(view->displayPictureDraws(), draws);
}

// Saves the cockpit in its tall, short and paused forms. Only the layout is asserted; the pictures
// themselves are not compared with anything. A height of 500 is under the 560 limit and gives the
// short form, 760 the tall one.
TEST_F(RideViewTest, CockpitRenders)
{
    make();
    start();
    scheduler.advance(20s);
    trainer.emitMetrics({.power = 131, .cadence = 84, .speedKmh = 31.2, .heartRate = 142});
    redraw();
    for (const QSize size : {QSize(540, 760), QSize(540, 500)}) {
        view->resize(size);
        ASSERT_EQ(view->layoutMode(), RideLayout::Cockpit);
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        view->render(&image);
        test::saveRender(image, QStringLiteral("workout_ride_view_cockpit_%1x%2").arg(size.width()).arg(size.height()));
    }
    runner->pause();
    redraw();
    view->resize(540, 760);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&image);
    test::saveRender(image, QStringLiteral("workout_ride_view_cockpit_paused"));
}

} // namespace

namespace {

// The notice follows page.medal: it shows while a grant is set and hides after the reset, each
// time through a redraw.
TEST_F(RideViewTest, TheMedalNoticeShowsWhileAGrantIsShownAndKeepsOnlyItsBox)
{
    make();
    EXPECT_FALSE(view->medalNotice()->isVisibleTo(view.get()));
    page.medal = MedalGrant{.medalId = QStringLiteral("sessions"), .tier = 1, .unlockedAt = clock.now()};
    redraw();
    ASSERT_TRUE(view->medalNotice()->isVisibleTo(view.get()));
    ASSERT_TRUE(view->medalNotice()->frame());
    EXPECT_EQ(view->medalNotice()->frame()->medalId, QStringLiteral("sessions"));
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&image);
    view->render(&image);
    // Two renders, one draw: the second render reuses the kept picture.
    EXPECT_EQ(view->medalNotice()->pictureDraws(), 1);
    test::saveRender(image, QStringLiteral("workout_ride_view_scene_medal"));
    page.medal.reset();
    redraw();
    EXPECT_FALSE(view->medalNotice()->isVisibleTo(view.get()));
}

} // namespace
