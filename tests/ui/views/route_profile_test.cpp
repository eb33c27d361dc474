/*
 * Renders the route profile into images and compares single pixels with positions worked out by
 * hand from one hill-shaped route. The paint function called without kept layers is the reference:
 * the kept layers and the widget must both give the picture that a fresh paint of the same inputs
 * gives. The layers and the widget carry state from one step to the next, so the order of paints
 * and setter calls in their tests matters.
 */
#include "render_output.h"
#include "ui/views/route_profile.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// 2 km: flat at 100 m for 600 m, up to 200 m at 1 km, flat on top to 1.4 km, down to 100 m at the end.
// At 400 px across, 1 m is 0.2 px: the low flat runs to x = 120, the top from x = 200 to x = 280.
CourseRoute hill()
{
    return {.name = QStringLiteral("Colina"), .points = {{0, 100}, {600, 100}, {1000, 200}, {1400, 200}, {2000, 100}}};
}

const QColor kColor = Theme{}.primary;

// With layers left null nothing is carried over from an earlier call, which is what makes the
// result usable as a reference for the kept layers.
QImage render(const RouteProfileInputs& inputs, QSizeF size, RouteProfileLayers* layers = nullptr)
{
    return test::renderImage(size, [&](QPainter& p) { paintRouteProfile(p, size, inputs, layers); });
}

TEST(RouteProfile, TallProfilesAreLightAndShortOnesStrong)
{
    struct Case {
        double height;
        RouteProfileStyle style;
    };
    // The change of style lies exactly at 90 px: 90 still gets the light style, 89.9 already the
    // strong one.
    const Case cases[]
        = {{100, {0.10, 2.0, 0.70}}, {90, {0.10, 2.0, 0.70}}, {89.9, {0.38, 2.4, 1.0}}, {56, {0.38, 2.4, 1.0}}};
    for (const Case& c : cases)
        EXPECT_EQ(routeProfileStyle(c.height), c.style) << c.height;
}

TEST(RouteProfile, TheRangeIsAtLeastTwentyMetres)
{
    EXPECT_DOUBLE_EQ(routeProfileRange(hill()), 100);
    // A climb of 5 m is raised to 20, and so is the climb of 0 below. The range divides the
    // elevations when they are turned into y, so it must not reach zero.
    EXPECT_DOUBLE_EQ(routeProfileRange({.points = {{0, 50}, {100, 55}}}), 20);
    EXPECT_DOUBLE_EQ(routeProfileRange({.points = {{0, 50}, {100, 50}}}), 20);
}

TEST(RouteProfile, TheSilhouetteAndItsLineAtComputedPoints)
{
    // H = 100: y(e) = 100 - (e - 100) / 100 * 90 - 5, so the top at 200 m stands at y = 5, the low flat at y = 95.
    const QImage tall = render({.route = hill(), .color = kColor}, {400, 100});
    test::saveRender(tall, QStringLiteral("route_profile_tall"));
    const QColor area = withOpacity(kColor, 0.10);
    // x = 240 is 1,200 m, on the top flat, and x = 60 is 300 m, on the low one. The low flat
    // stands at y = 95, so y = 98 lies in the 5 px strip that stays filled even under the lowest
    // point.
    EXPECT_TRUE(test::near(test::probe(tall, {240, 50}), area));
    EXPECT_TRUE(test::near(test::probe(tall, {60, 98}), area));
    EXPECT_EQ(test::probe(tall, {240, 2}).alpha(), 0);
    EXPECT_EQ(test::probe(tall, {60, 90}).alpha(), 0);
    // The 2 px line over the top flat covers rows 4 and 5; row 5 also has the area under it.
    EXPECT_TRUE(test::near(test::probe(tall, {240, 4.5}), withOpacity(kColor, 0.70)));
    EXPECT_TRUE(test::near(test::probe(tall, {240, 5.5}), test::over(withOpacity(kColor, 0.70), area), 3));

    // H = 56: the top at y = 56 - 0.9 * 56 - 2.8 = 2.8; stronger fill, opaque line.
    const QImage low = render({.route = hill(), .color = kColor}, {400, 56});
    test::saveRender(low, QStringLiteral("route_profile_short"));
    EXPECT_TRUE(test::near(test::probe(low, {240, 30}), withOpacity(kColor, 0.38)));
    // The 2.4 px line centred on y = 2.8 covers 1.6 to 4.0, so row 2 is covered in full and shows
    // the pure colour.
    EXPECT_TRUE(test::near(test::probe(low, {240, 2.5}), kColor, 3));
}

TEST(RouteProfile, TheRiddenPartIsShadedAndTheRiderMarked)
{
    const QImage none = render({.route = hill(), .progress = 0, .color = kColor}, {400, 100});
    EXPECT_EQ(none, render({.route = hill(), .color = kColor}, {400, 100})) << "progress 0: no shading, no line";

    const QImage half = render({.route = hill(), .progress = 0.5, .color = kColor}, {400, 100});
    test::saveRender(half, QStringLiteral("route_profile_half"));
    const QColor area = withOpacity(kColor, 0.10);
    // The rider stands at x = 200, so x = 100 has the ridden shade of 0.30 over the area's 0.10,
    // and x = 300 has the area alone.
    EXPECT_TRUE(test::near(test::probe(half, {100, 98}), test::over(withOpacity(kColor, 0.30), area), 3));
    EXPECT_TRUE(test::near(test::probe(half, {300, 80}), area));
    EXPECT_EQ(test::probe(half, {100, 90}).alpha(), 0) << "above the low flat";
    EXPECT_EQ(test::probe(half, {100, 2}).alpha(), 0) << "only the area is shaded";
    // The rider's line is 2 px wide and centred on x = 200, so it fills columns 199 and 200. At y
    // = 2 the probe is above the silhouette and its line, where nothing else is drawn.
    EXPECT_TRUE(test::near(test::probe(half, {199.5, 2}), kColor)) << "the rider's line at W * 0.5";
    EXPECT_TRUE(test::near(test::probe(half, {200.5, 2}), kColor));
    EXPECT_EQ(test::probe(half, {203, 2}).alpha(), 0);

    // Progress is clamped to 0..1 before it is drawn: 1.3 paints as 1.0, and -0.2 paints as 0,
    // without shading or line.
    EXPECT_EQ(render({.route = hill(), .progress = 1.3, .color = kColor}, {400, 100}),
              render({.route = hill(), .progress = 1.0, .color = kColor}, {400, 100}));
    EXPECT_EQ(render({.route = hill(), .progress = -0.2, .color = kColor}, {400, 100}), none);
}

TEST(RouteProfile, ANearlyFlatRouteStaysLow)
{
    // 5 m of climbing over a 20 m range: the highest point at y = 100 - 5 / 20 * 90 - 5 = 72.5.
    const QImage image = render({.route = {.points = {{0, 300}, {500, 305}, {1000, 300}}}, .color = kColor},
                                {400, 100});
    // Scaled to its own 5 m, the route would peak at y = 5 and fill this pixel. With the 20 m
    // minimum the line starts near y = 71, so y = 68 stays empty.
    EXPECT_EQ(test::probe(image, {200, 68}).alpha(), 0);
    EXPECT_GT(test::probe(image, {200, 80}).alpha(), 0);
}

TEST(RouteProfile, NothingIsDrawnWithoutTwoPointsOrALength)
{
    // No points, one point, and two points at the same distance: the last has no length to spread
    // over the width. Progress is 0.5 so that a rider's line drawn on its own would show up too.
    EXPECT_TRUE(test::isBlank(render({.route = {}, .progress = 0.5}, {400, 100})));
    EXPECT_TRUE(test::isBlank(render({.route = {.points = {{0, 100}}}, .progress = 0.5}, {400, 100})));
    EXPECT_TRUE(test::isBlank(render({.route = {.points = {{0, 100}, {0, 120}}}, .progress = 0.5}, {400, 100})));
}

TEST(RouteProfile, KeptLayersDrawWhatAFreshPaintDrawsAndOnlyOnce)
{
    RouteProfileLayers layers;
    for (double progress : {0.0, 0.1234, 0.5, 0.77777, 1.0}) {
        const RouteProfileInputs inputs{.route = hill(), .progress = progress, .color = kColor};
        EXPECT_EQ(render(inputs, {400, 100}, &layers), render(inputs, {400, 100})) << progress;
    }
    // Five paints at five places cost one drawing of each layer, so neither kept picture may
    // depend on the progress.
    EXPECT_EQ(layers.base.draws(), 1);
    EXPECT_EQ(layers.ridden.draws(), 1);
    CourseRoute other = hill();
    // The number of points and the distances stay the same here; a change of one elevation alone
    // must be enough to draw the base again.
    other.points.back().elevationMeters = 150;
    render({.route = other, .progress = 0.5, .color = kColor}, {400, 100}, &layers);
    EXPECT_EQ(layers.base.draws(), 2);
}

TEST(RouteProfile, TheSameRouteDrawsTheSamePicture)
{
    const RouteProfileInputs inputs{.route = buildDemoCircuit(), .progress = 0.37, .color = kColor};
    for (double height : {56.0, 100.0}) {
        const QImage image = render(inputs, {480, height});
        EXPECT_EQ(image, render(inputs, {480, height}));
        const QString name = QStringLiteral("route_profile_demo_%1").arg(int(height));
        test::saveRender(image, name);
        // An empty string means that the picture matches the stored one; otherwise the text says
        // what differs.
        const QString failure = test::compareWithGolden(image, name);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
}

TEST(RouteProfile, TheWidgetDrawsThroughThePainter)
{
    RouteProfile profile(56);
    profile.resize(400, 56);
    profile.setRoute(hill());
    profile.setProgress(0.4);
    EXPECT_EQ(profile.height(), 56);
    QImage shown(profile.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the image transparent where the profile draws
    // nothing, as in render().
    profile.render(&shown, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(shown, render(profile.inputs(), {400, 56}));
}

TEST(RouteProfile, TheWidgetRepaintsOnlyWhereTheRiderMovedAndTheScreenHoldsTheWholePicture)
{
    RouteProfile profile(56);
    profile.resize(400, 56);
    profile.show();
    profile.setRoute(hill());
    EXPECT_EQ(profile.scheduledRepaint(), QRegion(profile.rect()));
    // This image keeps the pixels of earlier repaints. If a scheduled region is too small, old
    // pixels stay behind and the comparison below finds them.
    QImage screen(400, 56, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::transparent);
    auto paintScheduled = [&] { test::paintRegion(profile, profile.scheduledRepaint(), screen); };
    paintScheduled();
    // The steps cover moves of about one pixel or less (0.0013 is 0.52 px), a small step back, a
    // value past the end and jumps over most of the width.
    for (double progress : {0.0, 0.0013, 0.2, 0.2031, 0.5, 0.49, 1.0, 1.4, 0.0, 0.75}) {
        profile.setProgress(progress);
        paintScheduled();
        EXPECT_EQ(test::maxDifference(screen, render(profile.inputs(), {400, 56})), 0) << progress;
    }
    // From 0.75 to 0.7504 the line moves 0.16 px, so the region needs to hold little more than the
    // line's own width.
    profile.setProgress(0.7504);
    EXPECT_LE(profile.scheduledRepaint().boundingRect().width(), 5);
    // The region read below belongs to the latest setter call. 1.5 has already put the rider at
    // the end, and 1.2 is clamped to the same place, so the second call has nothing to schedule.
    profile.setProgress(1.5);
    profile.setProgress(1.2);
    EXPECT_TRUE(profile.scheduledRepaint().isEmpty()) << "past the end the picture stays";
}

} // namespace
