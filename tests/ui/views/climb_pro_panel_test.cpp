/*
 * Checks how a climb is shown to the rider: the colour of a grade, the texts, the elevation
 * profile, the whole panel and the widget around it. Colours and texts come from plain functions
 * and are compared as values. Drawing goes through a painter into an image, which is then probed
 * at points worked out by hand from the climb's shape, or compared with a second drawing. Two
 * fixed climbs carry most of this: one whose profile falls on round pixel positions, and one with
 * uneven parts for the texts and the full panel.
 */
#include "render_output.h"
#include "ui/views/climb_pro_panel.h"
#include "ui/kit/fonts.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// 1,170 m from 1 km into the route, gaining 90 m: 40 m over the first 500 m, 50 m over the last 670 m.
Climb longClimb()
{
    return {.points = {{1000, 500}, {1500, 540}, {2170, 590}}};
}

// 1 km in two halves: 4 % (green), then 10 % (orange). In a 200 x 54 box: x = d / 5, y = (1 - e / 70) * 44 + 8.
Climb twoBands()
{
    return {.points = {{0, 0}, {500, 20}, {1000, 70}}};
}

const QColor kInk = Theme{}.onSurface;

// The default box makes 1 px equal to 5 m for a climb of 1 km, which the hand-computed probe
// points below depend on. A distance before the foot or past the summit is allowed.
QImage renderProfile(const Climb& climb, double distance, QSizeF size = {200, 54})
{
    return test::renderImage(size, [&](QPainter& p) { paintClimbProfile(p, size, {climb, distance, kInk}); });
}

TEST(ClimbProPanel, GradeBands)
{
    struct Case {
        double grade;
        QRgb color;
    };
    // The bands change at 3, 6, 9 and 12 %, and a limit belongs to the band above it: 0.0299 is
    // still grey while 0.03 is green. Descents share the grey of flat ground, and there is no
    // upper end, so 40 % is still red.
    const Case cases[] = {
        {-0.02, 0xFF9E9E9E}, {0.0299, 0xFF9E9E9E},    {0.03, 0xFF2ECC71},      {0.0599, 0xFF2ECC71},
        {0.06, 0xFFFFD166},  {8.9 / 100, 0xFFFFD166}, {9.0 / 100, 0xFFF39C12}, {0.1199, 0xFFF39C12},
        {0.12, 0xFFE74C3C},  {0.4, 0xFFE74C3C},
    };
    for (const Case& c : cases)
        EXPECT_EQ(climbGradeColor(Grade::fromFraction(c.grade)).rgba(), c.color) << c.grade;
    // A grade that is not a number falls back to the grey of flat ground instead of one of the
    // steep colours.
    EXPECT_EQ(climbGradeColor(Grade::fromFraction(std::nan(""))).rgba(), 0xFF9E9E9E);
}

TEST(ClimbProPanel, TextsOfTheWholeClimbAndOfWhatRemains)
{
    // 150 m before the foot: 1,320 m remain, the whole gain is still to climb.
    const ClimbPanelText before = climbPanelText(longClimb(), 850, Grade::fromPercent(1.5));
    // The length is 2170 - 1000 = 1170 m, rounded to 1.2 km, and the mean grade is 90 / 1170 =
    // 7.69 %, rounded to 7.7. The summary describes the whole climb, so the rider's position does
    // not enter into it.
    EXPECT_EQ(before.summary, QStringLiteral("1.2 km · 90 m · 7.7%"));
    EXPECT_EQ(before.remaining, (ClimbStat{QStringLiteral("RESTANTE"), QStringLiteral("1.3"), QStringLiteral("km")}));
    EXPECT_EQ(before.ascent, (ClimbStat{QStringLiteral("DESNIVEL"), QStringLiteral("90"), QStringLiteral("m")}));

    struct Case {
        double distance;
        const char* value;
        const char* unit;
    };
    // The unit changes at exactly 1,000 m: 999 m is written in metres, 1,000 m as 1.0 km. At the
    // summit and beyond it the remaining distance is 0 and does not turn negative, as 2170 - 2500
    // = -330 would.
    for (const Case& c :
         {Case{2170 - 999, "999", "m"}, Case{2170 - 1000, "1.0", "km"}, Case{2170, "0", "m"}, Case{2500, "0", "m"}}) {
        const ClimbStat remaining = climbPanelText(longClimb(), c.distance, Grade{}).remaining;
        EXPECT_EQ(remaining.value, QString::fromLatin1(c.value)) << c.distance;
        EXPECT_EQ(remaining.unit, QString::fromLatin1(c.unit)) << c.distance;
    }
    // Half-way up the first part, 20 m of the first 40 are done: 70 m remain.
    EXPECT_EQ(climbPanelText(longClimb(), 1250, Grade{}).ascent.value, QStringLiteral("70"));

    struct GradeCase {
        double percent;
        const char* value;
        QRgb color;
    };
    // 8.9 and 9.0 lie on the two sides of the limit between yellow and orange, so the text and its
    // colour must agree there. A descent keeps its minus sign and is grey.
    for (const GradeCase& c :
         {GradeCase{8.9, "8.9", 0xFFFFD166}, GradeCase{9.0, "9.0", 0xFFF39C12}, GradeCase{-2, "-2.0", 0xFF9E9E9E}}) {
        const ClimbStat grade = climbPanelText(longClimb(), 1200, Grade::fromPercent(c.percent)).grade;
        EXPECT_EQ(grade.label, QStringLiteral("PENDIENTE"));
        EXPECT_EQ(grade.value, QString::fromLatin1(c.value));
        EXPECT_EQ(grade.unit, QStringLiteral("%"));
        // An assertion that ends the test, because the next line reads through the optional.
        ASSERT_TRUE(grade.valueColor);
        EXPECT_EQ(grade.valueColor->rgba(), c.color) << c.percent;
    }
    // Only the grade is coloured by its value; the other two figures leave the colour unset.
    EXPECT_FALSE(before.remaining.valueColor);
    EXPECT_FALSE(before.ascent.valueColor);
}

TEST(ClimbProPanel, TheProfileIsColouredByTheGradeOfEachSegment)
{
    // Before the foot: no veil.
    const QImage image = renderProfile(twoBands(), -150);
    test::saveRender(image, QStringLiteral("climb_profile_foot"));
    // x = 50 is 250 m into the climb at 10 m, where the profile lies at y = (1 - 10 / 70) * 44 + 8
    // = 45.7, so y = 50 is inside the fill and y = 20 above it. At x = 150 the height is 45 m and
    // the profile lies at 23.7, which puts y = 40 inside as well.
    EXPECT_TRUE(test::near(test::probe(image, {50, 50}), QColor::fromRgba(0xFF2ECC71)));
    EXPECT_TRUE(test::near(test::probe(image, {150, 40}), QColor::fromRgba(0xFFF39C12)));
    EXPECT_TRUE(test::near(test::probe(image, {50, 20}), withOpacity(kInk, 0.06))) << "above the profile";
    // A rider 150 m before the foot is held at x = 0 instead of being placed outside the box. The
    // probe at y = 2 is above the 8 px headroom's end, so no fill can be mistaken for the line.
    EXPECT_TRUE(test::near(test::probe(image, {0.5, 2}), kInk)) << "the rider's line at the left edge";
}

TEST(ClimbProPanel, ThePartClimbedIsVeiledAndTheRiderMarked)
{
    // Half-way: x = 100, on the profile at y = (1 - 20 / 70) * 44 + 8 = 39.4.
    const QImage image = renderProfile(twoBands(), 500);
    test::saveRender(image, QStringLiteral("climb_profile_half"));
    // The veil covers the background above the profile as well as the fill, so both expected
    // colours are made by laying it over what was there before.
    const QColor veil = withOpacity(kInk, 0.14);
    EXPECT_TRUE(test::near(test::probe(image, {50, 50}), test::over(veil, QColor::fromRgba(0xFF2ECC71)), 3));
    EXPECT_TRUE(test::near(test::probe(image, {50, 20}), test::over(veil, withOpacity(kInk, 0.06)), 3));
    EXPECT_TRUE(test::near(test::probe(image, {150, 40}), QColor::fromRgba(0xFFF39C12))) << "not yet climbed";
    EXPECT_TRUE(test::near(test::probe(image, {100.5, 3}), kInk));
    // The probe is 2 px to the right of the rider's position, so it hits the dot beside the line.
    // The point (106, 30) is about 11 px from the dot's centre and still above the profile.
    EXPECT_TRUE(test::near(test::probe(image, {102, 39.4}), kInk)) << "the dot on the profile";
    EXPECT_FALSE(test::near(test::probe(image, {106, 30}), kInk)) << "the dot's radius is 4";

    // Past the summit the mark stays at the right edge, the whole profile veiled.
    const QImage past = renderProfile(twoBands(), 5000);
    // x = 150 was unveiled at 500 m and must be veiled now. The line is probed at 199.5 because it
    // has to stay within the 200 px box to be seen.
    EXPECT_TRUE(test::near(test::probe(past, {150, 50}), test::over(veil, QColor::fromRgba(0xFFF39C12)), 3));
    EXPECT_TRUE(test::near(test::probe(past, {199.5, 3}), kInk));
}

TEST(ClimbProPanel, ASmallGainIsDrawnOverARangeOfOneMetre)
{
    // 0.4 m over 1 km: the end of the profile at y = (1 - 0.4) * 44 + 8 = 34.4.
    const QImage image = renderProfile({.points = {{0, 10}, {1000, 10.4}}}, -100);
    // At x = 190 the height gained is 0.38 m, so the profile lies at (1 - 0.38) * 44 + 8 = 35.3,
    // between the two probes. Scaled to its own 0.4 m it would rise to about 10 there, and y = 30
    // would be filled: a nearly flat road would look like a wall.
    EXPECT_TRUE(test::near(test::probe(image, {190, 38}), QColor::fromRgba(0xFF9E9E9E)));
    EXPECT_TRUE(test::near(test::probe(image, {190, 30}), withOpacity(kInk, 0.06)));
}

TEST(ClimbProPanel, NothingIsDrawnForAClimbWithoutTwoPointsOrALength)
{
    const QImage empty = test::renderImage({200, 54}, [](QPainter&) {});
    EXPECT_EQ(renderProfile({.points = {{0, 10}}}, 0), empty);
    // Two points at the same distance give a climb 0 m long, which leaves nothing to spread over
    // the width even though it gains 20 m.
    EXPECT_EQ(renderProfile({.points = {{100, 10}, {100, 30}}}, 100), empty);
    // Without a climb the panel leaves out its box too, not just the profile.
    EXPECT_EQ(test::renderImage({280, 140},
                                [](QPainter& p) {
                                    paintClimbProPanel(p, {280, 140}, {}, Theme{});
                                }),
              test::renderImage({280, 140}, [](QPainter&) {}));
}

TEST(ClimbProPanel, TheSameClimbDrawsTheSameProfile)
{
    // The width is the one the profile gets inside the panel, 256 px, so the golden shows it at
    // its real size.
    const QImage image = renderProfile(longClimb(), 1400, {256, 54});
    EXPECT_EQ(image, renderProfile(longClimb(), 1400, {256, 54}));
    const QString failure = test::compareWithGolden(image, QStringLiteral("climb_profile"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

TEST(ClimbProPanel, ThePanelBoxHoldsTheProfileWhereItsLayoutSays)
{
    // The real fonts are loaded because the panel is sized from the theme.
    const Theme theme = appTheme(loadAppFonts(defaultFontsDir()));
    const QSizeF size = climbProPanelSize(theme);
    EXPECT_EQ(size.width(), 280);
    // The height is only bounded from below, by 84 px, as the rest depends on the theme.
    EXPECT_GT(size.height(), 8 + 6 + 54 + 6 + 2 + 8);
    const QRectF profile = climbProfileRect(size, theme);
    EXPECT_EQ(profile.left(), 12);
    EXPECT_EQ(profile.width(), 256);
    EXPECT_EQ(profile.height(), 54);

    // Shared by the calls of the lambda below, so that what was drawn for one position can be
    // reused for the next.
    ClimbPanelLayers layers;
    auto panel = [&](double distance, double gradePercent) {
        return test::renderImage(size, [&](QPainter& p) {
            paintClimbProPanel(p, size, {longClimb(), distance, Grade::fromPercent(gradePercent)}, theme, &layers);
        });
    };
    const QImage atFoot = panel(850, 1.5);
    const QImage higher = panel(1800, 9.5);
    test::saveRender(atFoot, QStringLiteral("climb_panel_foot"));
    test::saveRender(higher, QStringLiteral("climb_panel_high"));
    // Two positions and two grades have been drawn by now, yet the still layer was filled once, as
    // the climb, size and theme stayed the same.
    EXPECT_EQ(layers.still.draws(), 1) << "the box, summary, profile and labels are drawn once per climb";

    EXPECT_TRUE(test::near(test::probe(atFoot, {140, 4}), withOpacity(theme.surface, 0.92)));
    EXPECT_TRUE(test::near(test::probe(atFoot, {140, 0.5}), theme.outlineVariant, 3)) << "the 1 px border";
    EXPECT_EQ(test::probe(atFoot, {0.5, 0.5}).alpha(), 0) << "outside the rounded corner";
    // Within the profile, just right of its left edge near the top: veiled only once the rider is past it.
    const QPointF inProfile = profile.topLeft() + QPointF(20, 4);
    // One pixel stands for 1170 / 256 = 4.57 m, so the probe is about 91 m past the foot: ahead of
    // the rider at 850 m, behind at 1,800 m.
    EXPECT_NE(test::probe(atFoot, inProfile), test::probe(higher, inProfile));
    // Going back to the first position must leave no trace of the second one in the shared layers.
    EXPECT_EQ(panel(850, 1.5), atFoot) << "the same position draws the same panel";
}

TEST(ClimbProPanel, TheWidgetSizesToItsContentAndDrawsThroughThePainter)
{
    ClimbProPanel widget;
    widget.setClimb(longClimb());
    widget.setPosition(1200, Grade::fromPercent(6.4));
    EXPECT_EQ(widget.sizeHint(), climbProPanelSize(Theme{}).toSize());
    widget.resize(widget.sizeHint());
    QImage shown(widget.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    // Only children are asked for, not the window background, so the transparent fill remains
    // wherever the widget paints nothing and the pictures can be compared exactly.
    widget.render(&shown, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(shown, test::renderImage(widget.size(), [&](QPainter& p) {
                  paintClimbProPanel(p, widget.size(), widget.inputs(), Theme{});
              }));
}

} // namespace
