/*
 * Tests the workout graph from its plain functions up to the widget: zones and scale on values,
 * painted pixels at computed places, then kept layers and widget repaints against a fresh paint of
 * the same inputs. Most tests share one three-step workout on a 300 x 120 px picture, so x is time
 * and y is watts on a scale set by the plan and the trace together. The kept layers remember what
 * they drew last, and their counters add up over a test, so there each paint depends on the ones
 * before it.
 */
#include "render_output.h"
#include "ui/views/workout_graph.h"
#include "ui/views/workout_zone.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

constexpr QSizeF kSize{300, 120};
// Turns the shares of a plan into watts: 0.5 is 100 W, and the peak of 1.2 is 240 W.
constexpr int kFtp = 200;

WorkoutInterval steady(Micros d, double ftp)
{
    return {.duration = d, .startFtp = ftp, .endFtp = ftp};
}

// Three minutes: one easy minute (grey), a ramp 0.6 -> 0.9 (amber by its larger end), a step of no duration that
// is skipped, and a minute at 1.2 (red). At 300 px each minute is 100 px wide.
Workout sample()
{
    return {.name = QStringLiteral("Muestra"),
            .intervals
            = {steady(60s, 0.5), {.duration = 60s, .startFtp = 0.6, .endFtp = 0.9}, steady(0s, 1.0), steady(60s, 1.2)}};
}

QImage render(const WorkoutGraphInputs& inputs, QSizeF size = kSize)
{
    return test::renderImage(size, [&](QPainter& p) { paintWorkoutGraph(p, size, inputs); });
}

// Both ends are included, so the trace has seconds + 1 points; steadyTrace(1, 0) is the shortest
// one that makes a line.
std::vector<TracePoint> steadyTrace(int seconds, int watts)
{
    std::vector<TracePoint> trace;
    for (int s = 0; s <= seconds; ++s)
        trace.push_back({.elapsed = std::chrono::seconds(s), .power = watts});
    return trace;
}

TEST(WorkoutGraph, ZonesFollowTheLargerIntensityOfAStep)
{
    struct Case {
        double start, end;
        int zone;
        QRgb color;
        const char* name;
    };
    // 0.55 is the last value of the lowest zone and 0.56 already belongs to the next. The ramps
    // count by their larger end in either direction: 0.40 to 0.76 by its end, 0.95 to 0.60 by its
    // start.
    const Case cases[] = {
        {0.55, 0.55, 0, 0xFF9E9E9E, "Recuperación"}, {0.56, 0.56, 1, 0xFF3498DB, "Resistencia"},
        {0.40, 0.76, 2, 0xFF2ECC71, "Tempo"},        {0.95, 0.60, 3, 0xFFFFD166, "Umbral"},
        {1.05, 1.05, 4, 0xFFE74C3C, "VO2máx"},       {0.0, 0.0, 0, 0xFF9E9E9E, "Recuperación"},
    };
    for (const Case& c : cases) {
        const int zone = workoutZoneOfStep({.duration = 60s, .startFtp = c.start, .endFtp = c.end});
        EXPECT_EQ(zone, c.zone) << c.start << " " << c.end;
        EXPECT_EQ(workoutZoneColor(zone).rgba(), c.color);
        EXPECT_EQ(workoutZoneName(zone), QString::fromUtf8(c.name));
    }
    EXPECT_EQ(workoutZoneColor(9), workoutZoneColor(4)) << "out of range is clamped";
}

TEST(WorkoutGraph, TheScaleTopLeavesRoomAboveThePlanAndTheRide)
{
    struct Case {
        const char* name;
        Workout workout;
        int ftp;
        std::vector<TracePoint> trace;
        double top;
    };
    const Workout peak12{.intervals = {steady(60s, 1.2)}};
    // The top is 1.12 times the larger of the plan's peak and the ride's peak: 240 W gives 268.8,
    // and 300 W ridden gives 336. When both are zero the peak counts as 1 W, so the top is 1.12
    // and the scale never divides by zero.
    const Case cases[] = {
        {"plan only", peak12, 200, {}, 240 * 1.12},
        {"ridden above the plan", peak12, 200, steadyTrace(3, 300), 336},
        {"ridden below the plan", peak12, 200, steadyTrace(3, 100), 240 * 1.12},
        {"zero plan, no trace", Workout{.intervals = {steady(60s, 0.0)}}, 200, {}, 1.12},
        {"points without power count as 0",
         Workout{.intervals = {steady(60s, 0.0)}},
         200,
         {{.elapsed = 0s}, {.elapsed = 1s}},
         1.12},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(workoutGraphTop(c.workout, c.ftp, c.trace), c.top) << c.name;
}

TEST(WorkoutGraph, APreviewDrawsEveryBlockAtNinetyTwoPercent)
{
    // Without a trace and without a cursor the graph is a preview, and no step is treated as the
    // current one.
    const QImage image = render({.workout = sample(), .ftp = kFtp});
    test::saveRender(image, QStringLiteral("workout_graph_preview"));
    const double top = 240 * 1.12;
    // With the top at 268.8 W, 100 W stands at y = 75.4, 150 W at y = 53.0 and the 240 W peak at y
    // = 12.9. The probes sit 2 or 3 px to either side of these edges to keep clear of smoothed
    // pixels.
    auto y = [&](double watts) { return (1 - watts / top) * kSize.height(); };

    // Grey step: 100 W tall.
    EXPECT_TRUE(test::near(test::probe(image, {50, 110}), withOpacity(workoutZoneColor(0), 0.92)));
    EXPECT_EQ(test::probe(image, {50, y(100) - 3}).alpha(), 0);
    // The ramp is amber and, at its middle, 150 W tall.
    EXPECT_TRUE(test::near(test::probe(image, {150, y(150) + 3}), withOpacity(workoutZoneColor(3), 0.92)));
    EXPECT_EQ(test::probe(image, {150, y(150) - 3}).alpha(), 0);
    // The ramp rises: near its start it is lower than near its end.
    EXPECT_EQ(test::probe(image, {105, y(130)}).alpha(), 0);
    // At x = 195 the ramp has reached 0.6 + 0.95 * 0.3 = 0.885, or 177 W, so 175 W is just inside
    // it. At x = 105 it is at 0.615, or 123 W, so the probe at 130 W above was outside.
    EXPECT_GT(test::probe(image, {195, y(175)}).alpha(), 0);
    // The red step reaches the top of the plan; the zero-length step left no gap.
    EXPECT_TRUE(test::near(test::probe(image, {201, 60}), withOpacity(workoutZoneColor(4), 0.92)));
    EXPECT_TRUE(test::near(test::probe(image, {250, y(240) + 2}), withOpacity(workoutZoneColor(4), 0.92)));
    EXPECT_EQ(test::probe(image, {250, y(240) - 3}).alpha(), 0);
    EXPECT_EQ(test::probe(image, {150, 2}).alpha(), 0) << "no cursor in a preview";
}

TEST(WorkoutGraph, LiveTheCurrentStepStandsOutAndTheCursorMarksTheClock)
{
    // x(t) = t / 180 s * 300 px: 90.3 s puts the 1.5 px cursor over the whole of pixel column 150.
    const WorkoutGraphInputs inputs{.workout = sample(), .ftp = kFtp, .elapsed = 90300ms, .showCursor = true};
    const QImage image = render(inputs);
    test::saveRender(image, QStringLiteral("workout_graph_live"));
    // Once live, the step that holds the clock is painted at 0.58 and the others at 0.26. 90.3 s
    // falls in the ramp, which runs from 60 s to 120 s; its probe at x = 130 keeps away from the
    // cursor.
    EXPECT_TRUE(test::near(test::probe(image, {50, 110}), withOpacity(workoutZoneColor(0), 0.26)));
    EXPECT_TRUE(test::near(test::probe(image, {130, 110}), withOpacity(workoutZoneColor(3), 0.58)));
    EXPECT_TRUE(test::near(test::probe(image, {250, 110}), withOpacity(workoutZoneColor(4), 0.26)));
    // y = 5 is above the plan's peak at y = 12.9, so the cursor is the only thing drawn in this
    // row. It spans x = 149.75 to 151.25, which leaves the columns 3 px to each side empty.
    EXPECT_TRUE(test::near(test::probe(image, {150, 5}), withOpacity(inputs.ink, 0.55)));
    EXPECT_EQ(test::probe(image, {147, 5}).alpha(), 0);
    EXPECT_EQ(test::probe(image, {153, 5}).alpha(), 0);
}

TEST(WorkoutGraph, ATraceAloneMakesTheGraphLiveAndTheCursorStaysInsidePastTheEnd)
{
    // Two points at 0 W are enough to make the graph live, and their short line stays in the
    // bottom left corner, away from the probes. 500 s is well past the workout's 180 s.
    WorkoutGraphInputs inputs{.workout = sample(), .ftp = kFtp, .elapsed = 500s, .trace = steadyTrace(1, 0)};
    const QImage noCursor = render(inputs);
    EXPECT_TRUE(test::near(test::probe(noCursor, {50, 110}), withOpacity(workoutZoneColor(0), 0.26)))
        << "past the end no step is current";
    inputs.showCursor = true;
    const QImage image = render(inputs);
    // The cursor may cover this last column only in part, so its opacity is left open. The colour
    // is compared without its alpha and must still be the ink's.
    const QColor edge = test::probe(image, {299.5, 5});
    EXPECT_GT(edge.alpha(), 0);
    EXPECT_TRUE(test::near(QColor(edge.rgb()), inputs.ink, 1));
}

TEST(WorkoutGraph, ARiderAboveThePlanStretchesTheScaleAndTheLineStaysInside)
{
    // 300 W ridden for the first minute: top = 336 W, the line at y = (1 - 300/336) * 120 = 12.86.
    const WorkoutGraphInputs inputs{
        .workout = sample(), .ftp = kFtp, .elapsed = 60s, .trace = steadyTrace(60, 300), .showCursor = true};
    const QImage image = render(inputs);
    test::saveRender(image, QStringLiteral("workout_graph_above_plan"));
    // The easy step below is 100 W tall and ends far under this point, so the line is seen here
    // without a block behind it.
    const QColor line = test::probe(image, {50, 12.86});
    EXPECT_GT(line.alpha(), 150);
    EXPECT_TRUE(test::near(QColor(line.rgb()), inputs.ink, 1));
    EXPECT_EQ(test::probe(image, {50, 9}).alpha(), 0);
    // The red block is now 240 of 336 W tall.
    const double redTop = (1 - 240.0 / 336) * 120;
    EXPECT_EQ(test::probe(image, {250, redTop - 3}).alpha(), 0);
    EXPECT_GT(test::probe(image, {250, redTop + 3}).alpha(), 0);
}

TEST(WorkoutGraph, ALineNeedsTwoPointsAndPassesOverPointsWithoutPower)
{
    // A plan at zero has no blocks, so any alpha found at the probes comes from the line.
    const Workout flat{.intervals = {steady(60s, 0.0)}};
    // Top = 200 * 1.12 = 224 W over 120 px; 0 s at 200 W, 30 s without power, 60 s at 100 W.
    auto y = [](double watts) { return (1 - watts / 224.0) * 120; };
    const WorkoutGraphInputs one{.workout = flat, .ftp = kFtp, .trace = {{.elapsed = 0s, .power = 200}}};
    const QImage single = render(one);
    // The only point lies at x = 0 and 200 W, so a dot or a stub drawn for it would show up right
    // here.
    EXPECT_EQ(test::probe(single, {1, y(200)}).alpha(), 0);

    const WorkoutGraphInputs gap{
        .workout = flat,
        .ftp = kFtp,
        .trace = {{.elapsed = 0s, .power = 200}, {.elapsed = 30s}, {.elapsed = 60s, .power = 100}}};
    const QImage joined = render(gap);
    test::saveRender(joined, QStringLiteral("workout_graph_gap"));
    // The point at 30 s is left out, so halfway along, at x = 150, the line is halfway between y =
    // 12.9 and y = 66.4, at about y = 39.6.
    EXPECT_GT(test::probe(joined, {150, (y(200) + y(100)) / 2}).alpha(), 150) << "straight from 200 W to 100 W";
    EXPECT_EQ(test::probe(joined, {150, 110}).alpha(), 0) << "the point without power is not a fall to zero";
}

TEST(WorkoutGraph, AZeroPlanHasNoBlocksButKeepsItsBaseline)
{
    const WorkoutGraphInputs inputs{.workout = {.intervals = {steady(60s, 0.0)}}, .ftp = kFtp};
    const QImage image = render(inputs);
    // The baseline is one pixel high: it fills the bottom row, and the row above is already empty.
    EXPECT_TRUE(test::near(test::probe(image, {150, 119}), withOpacity(inputs.ink, 0.18)));
    EXPECT_EQ(test::probe(image, {150, 118}).alpha(), 0);
}

TEST(WorkoutGraph, NothingIsDrawnWithoutDuration)
{
    // A workout without steps and one whose steps all last 0 s have no total time to place x by.
    // The trace and the cursor are set so that they too are shown to stay away.
    for (const Workout& workout : {Workout{}, Workout{.intervals = {steady(0s, 1.0), steady(0s, 0.5)}}})
        EXPECT_TRUE(
            test::isBlank(render({.workout = workout, .ftp = kFtp, .trace = steadyTrace(5, 200), .showCursor = true})));
}

TEST(WorkoutGraph, TheSameInputsDrawTheSamePicture)
{
    // 75 s lies in the ramp and puts the cursor at x = 125, where the line of the ride also ends.
    const WorkoutGraphInputs inputs{
        .workout = sample(), .ftp = kFtp, .elapsed = 75s, .trace = steadyTrace(75, 180), .showCursor = true};
    EXPECT_EQ(render(inputs), render(inputs));
    const QString failure = test::compareWithGolden(render(inputs), QStringLiteral("workout_graph_live"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString preview = test::compareWithGolden(render({.workout = sample(), .ftp = kFtp}),
                                                    QStringLiteral("workout_graph_preview"));
    EXPECT_TRUE(preview.isEmpty()) << preview.toStdString();
}

TEST(WorkoutGraph, OnlyTheClockTheTraceLengthTheWorkoutOrTheFtpRepaint)
{
    const WorkoutGraphInputs base{.workout = sample(), .ftp = kFtp, .elapsed = 10s, .trace = steadyTrace(10, 150)};
    struct Case {
        const char* name;
        std::function<void(WorkoutGraphInputs&)> change;
        bool repaint;
    };
    // The trace is compared by its length and not by its powers. Whoever rewrites a point in place
    // gets no repaint from that alone; points have to be added for the change to be noticed.
    const Case cases[] = {
        {"nothing", [](auto&) {}, false},
        {"same length, other powers", [](auto& i) { i.trace.back().power = 400; }, false},
        {"clock", [](auto& i) { i.elapsed += 1s; }, true},
        {"one more point", [](auto& i) { i.trace.push_back({.elapsed = 11s, .power = 150}); }, true},
        {"ftp", [](auto& i) { i.ftp = 250; }, true},
        {"workout", [](auto& i) { i.workout.intervals[0].endFtp = 0.7; }, true},
    };
    for (const Case& c : cases) {
        // Every case starts from a new copy of the base, so the changes do not add up.
        WorkoutGraphInputs next = base;
        c.change(next);
        EXPECT_EQ(workoutGraphNeedsRepaint(base, next), c.repaint) << c.name;
    }
}

// A ride as the page feeds the graph: the clock every 500 ms, a point every second, power wobbling; a skip back
// that sends the clock (and the line) backwards, points without power, and a sprint that raises the scale.
TEST(WorkoutGraph, KeptLayersDrawWhatAFreshPaintDraws)
{
    WorkoutGraphLayers layers;
    WorkoutGraphInputs inputs{.workout = sample(), .ftp = kFtp, .showCursor = true};
    auto fresh = [&] { return render(inputs); };
    // Paints through the same layers each time, so every call builds on what the previous ones
    // left in them.
    auto kept = [&] {
        return test::renderImage(kSize, [&](QPainter& p) { paintWorkoutGraph(p, kSize, inputs, &layers); });
    };
    int worst = 0;
    for (int halfSeconds = 0; halfSeconds < 300; ++halfSeconds) {
        inputs.elapsed = inputs.elapsed + 500ms;
        // The clock has reached 75 s by now and would go on to 75.5 s. It goes back to 40 s
        // instead, and since that is a whole second a point is added at once, which lies earlier
        // than the one before it.
        if (halfSeconds == 150)
            inputs.elapsed = 40s; // skipped back
        // Points arrive at whole seconds, so every other step moves the clock alone, as between
        // two readings of a ride.
        if (inputs.elapsed % 1s == Micros{0}) {
            const int s = int(std::chrono::duration_cast<std::chrono::seconds>(inputs.elapsed).count());
            // The remainder swings between 0 and 40, which keeps the power between 130 and 170 W,
            // below the plan's 240 W, so the ordinary points leave the scale alone.
            std::optional<int> power = 150 + (s * 37) % 41 - 20;
            if (s % 17 == 0)
                power.reset();
            // This step is at 95 s. 400 W moves the top from 268.8 to 448 W, so everything drawn
            // so far has to be redrawn on the new scale.
            if (halfSeconds == 260)
                power = 400;
            inputs.trace.push_back({.elapsed = inputs.elapsed, .power = power});
        }
        // The layers are painted at every step, so that each new point passes through them on its
        // own. The fresh picture is needed only for the comparison at every tenth step.
        if (halfSeconds % 10 == 0)
            worst = std::max(worst, test::maxDifference(kept(), fresh()));
        else
            kept();
    }
    EXPECT_LE(worst, 2);
    test::saveRender(kept(), QStringLiteral("workout_graph_ride"));
}

TEST(WorkoutGraph, ADenseTraceDrawsWhatOneStrokeOfEveryPointDraws)
{
    // 3,000 seconds across 300 px: ten points in every column of pixels, swinging by up to 130 W. The plan is at
    // 0 % so that only the line shows.
    WorkoutGraphInputs inputs{.workout = {.name = QStringLiteral("w"), .intervals = {steady(3000s, 0.0)}},
                              .ftp = kFtp,
                              .elapsed = 3000s,
                              .ink = Qt::white};
    for (int s = 0; s <= 3000; ++s) {
        // The fast wave repeats about every 23 s, a little over two columns of pixels, so the line
        // goes up and down almost within a column. The slow wave moves the peaks by up to 5 W.
        const int watts = int(std::lround(150 + 60 * std::sin(s / 3.7) + 5 * std::sin(s / 130.0)));
        inputs.trace.push_back({.elapsed = std::chrono::seconds(s), .power = watts});
    }
    // The scale is taken from the graph's own function, so that the reference stroke and the
    // layers place the same watts at the same height.
    const double top = workoutGraphTop(inputs.workout, kFtp, inputs.trace);
    QPolygonF every;
    for (const TracePoint& point : inputs.trace)
        every << QPointF(std::chrono::duration<double, std::milli>(point.elapsed).count() / 3'000'000.0 * kSize.width(),
                         (1.0 - *point.power / top) * kSize.height());
    // The reference is a single polyline: a translucent pen then paints its overlaps once, where
    // separate segments would darken each other at the joints.
    const QImage stroke = test::renderImage(kSize, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(Qt::white, 0.92), 1.8, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.drawPolyline(every);
    });
    // Drawn second by second, as a ride adds them, and drawn at once.
    WorkoutGraphLayers layers;
    // The trace grows from its first point of 150 W to peaks near 215 W, so on the way the layers
    // meet higher scales as well as added points.
    WorkoutGraphInputs growing = inputs;
    growing.trace.clear();
    for (const TracePoint& point : inputs.trace) {
        growing.trace.push_back(point);
        layers.update(growing, kSize, 1.0);
    }
    WorkoutGraphLayers atOnce;
    atOnce.update(inputs, kSize, 1.0);
    // No tolerance here: the final picture must not depend on the number of steps in which the
    // trace arrived.
    EXPECT_EQ(test::maxDifference(layers.picture(), atOnce.picture()), 0);

    // Edge pixels may differ a little in their smoothing; no pixel of the line is missing or added.
    int differing = 0;
    int drawn = 0;
    for (int y = 0; y < stroke.height(); ++y) {
        for (int x = 0; x < stroke.width(); ++x) {
            // The ink is white on a transparent ground, so the alpha alone tells how much of the
            // line covers a pixel.
            const int expected = qAlpha(stroke.pixel(x, y));
            const int actual = qAlpha(layers.picture().pixel(x, y));
            drawn += expected > 0 ? 1 : 0;
            // A pixel counts as different when its alpha is off by more than 96 of 255. Smoothing
            // at an edge may stay below that, while a pixel fully missing from the line would not.
            differing += std::abs(expected - actual) > 96 ? 1 : 0;
        }
    }
    // Makes sure that the reference holds a real line; with an almost empty picture the share of
    // differing pixels below would say nothing.
    EXPECT_GT(drawn, 3000);
    EXPECT_LT(differing, drawn / 100) << differing << " of " << drawn;
}

TEST(WorkoutGraph, KeptLayersRedrawOnlyWhatChanged)
{
    WorkoutGraphLayers layers;
    WorkoutGraphInputs inputs{
        .workout = sample(), .ftp = kFtp, .elapsed = 10s, .trace = steadyTrace(10, 150), .showCursor = true};
    // The image is thrown away, because the counters of the layers are what this test looks at.
    auto paint = [&] { test::renderImage(kSize, [&](QPainter& p) { paintWorkoutGraph(p, kSize, inputs, &layers); }); };
    paint();
    EXPECT_EQ(layers.blockDraws(), 1);
    EXPECT_EQ(layers.lineDraws(), 1);

    // The clock is still inside the first step, which ends at 60 s, so the highlighting of the
    // blocks does not change.
    inputs.elapsed = 10500ms;
    paint();
    EXPECT_EQ(layers.blockDraws(), 1) << "the clock alone moves only the cursor";
    EXPECT_EQ(layers.lineDraws(), 1);
    EXPECT_EQ(layers.lineAdditions(), 0);

    inputs.elapsed = 11s;
    inputs.trace.push_back({.elapsed = 11s, .power = 160});
    paint();
    EXPECT_EQ(layers.lineDraws(), 1);
    EXPECT_EQ(layers.lineAdditions(), 1) << "a new point is added to the line";

    // At 61 s the ramp becomes the current step. Blocks carry the highlighting and have to be
    // drawn again, while the line does not depend on it.
    inputs.elapsed = 61s;
    paint();
    EXPECT_EQ(layers.blockDraws(), 2) << "a new current step";

    // 500 W lifts the top from 268.8 to 560 W. Blocks and line share this scale, so both are drawn
    // anew instead of the point being added.
    inputs.trace.push_back({.elapsed = 61s, .power = 500});
    paint();
    EXPECT_EQ(layers.blockDraws(), 3) << "a sprint raises the scale";
    EXPECT_EQ(layers.lineDraws(), 2);

    inputs.trace.back().power = 100;
    paint();
    EXPECT_EQ(layers.lineDraws(), 3) << "a trace that is not an extension of the drawn one is drawn anew";
}

TEST(WorkoutGraph, AHighDensityScreenDrawsTheSameColoursAtTheSamePlaces)
{
    const WorkoutGraphInputs inputs{.workout = sample(), .ftp = kFtp, .elapsed = 90300ms, .showCursor = true};
    // At a density of 2 the image has twice the pixels each way, while the probes below still use
    // the 300 x 120 coordinates.
    const QImage image = test::renderImage(
        kSize, [&](QPainter& p) { paintWorkoutGraph(p, kSize, inputs); }, Qt::transparent, 2.0);
    EXPECT_EQ(image.size(), QSize(600, 240));
    EXPECT_TRUE(test::near(test::probe(image, {50, 110}), withOpacity(workoutZoneColor(0), 0.26)));
    EXPECT_TRUE(test::near(test::probe(image, {130, 110}), withOpacity(workoutZoneColor(3), 0.58)));
    // The cursor covers x = 149.75 to 151.25, which is 299.5 to 302.5 in device pixels. x = 150.2
    // falls into device pixel 300, one that is covered in full.
    EXPECT_TRUE(test::near(test::probe(image, {150.2, 5}), withOpacity(inputs.ink, 0.55)));
}

TEST(WorkoutGraph, TheWidgetTakesItsHeightAndDrawsThroughThePainter)
{
    WorkoutGraph graph(56);
    graph.resize(300, 56);
    EXPECT_EQ(graph.height(), 56);
    graph.setInputs({.workout = sample(), .ftp = kFtp});
    QImage shown(graph.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    // Draws without the window background, so the places the graph leaves empty stay transparent
    // and can equal those of a direct paint.
    graph.render(&shown, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(shown, render(graph.inputs(), QSizeF(300, 56)));
}

// On screen the widget paints again only what changed: the image that keeps each repaint, as a window's backing
// store does, always holds the whole new picture, and a frame of a ride repaints a small part of it.
TEST(WorkoutGraph, TheWidgetRepaintsOnlyWhatChangedAndTheScreenHoldsTheWholePicture)
{
    WorkoutGraph graph(120);
    graph.resize(300, 120);
    graph.show();
    WorkoutGraphInputs inputs{
        .workout = sample(), .ftp = kFtp, .elapsed = 10s, .trace = steadyTrace(10, 150), .showCursor = true};
    QImage screen(300, 120, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::transparent);
    auto paintScheduled = [&] { test::paintRegion(graph, graph.scheduledRepaint(), screen); };
    graph.setInputs(inputs);
    // The first inputs change everything, so the whole widget is due and the screen starts from a
    // complete picture.
    EXPECT_EQ(graph.scheduledRepaint(), QRegion(graph.rect()));
    paintScheduled();
    // Goes on from the 10 s painted above, at 10.5 s, and ends at 99.5 s. On the way the clock
    // enters the ramp at 60 s, so a change of the current step is among the repaints.
    for (int halfSeconds = 21; halfSeconds < 200; ++halfSeconds) {
        inputs.elapsed = std::chrono::milliseconds(500 * halfSeconds);
        if (halfSeconds % 2 == 0)
            inputs.trace.push_back({.elapsed = inputs.elapsed, .power = 150 + (halfSeconds * 37) % 41 - 20});
        graph.setInputs(inputs);
        paintScheduled();
        // 35 s is an ordinary frame: the clock moves on by half a second and one point is added,
        // with no new step and no new scale.
        if (halfSeconds == 70) {
            EXPECT_LT(graph.scheduledRepaint().boundingRect().width(), 40) << "a frame repaints a narrow strip";
        }
        // Pixels missed by an earlier repaint stay on the screen, so a look at every 15th step
        // still finds them. The 120th, where the current step changes, is one of these.
        if (halfSeconds % 15 == 0) {
            EXPECT_LE(test::maxDifference(screen, render(inputs)), 2) << halfSeconds;
        }
    }
    test::saveRender(screen, QStringLiteral("workout_graph_repainted"));
}

} // namespace
