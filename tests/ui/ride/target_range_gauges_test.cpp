/*
 * Checks the gauges that place a reading on a scale around its target, from the arithmetic up to
 * the pixels. TargetScale turns a target into a range with a band inside it, and setInputs on the
 * pair decides which gauges show and hands them their readings. Each gauge then exposes its
 * geometry as a track frame, which the tests use to choose where to probe the rendered image. The
 * last test paints a track from a frame filled in by hand and compares it with a stored picture.
 */
#include "render_output.h"
#include "ui/kit/theme.h"
#include "ui/ride/target_range_gauges.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

// At this height the 104 W range of a 200 W target takes 2.5 px per watt, which keeps the expected
// positions simple.
constexpr double kHeight = 260;

TEST(TargetRangeGauges, TheScaleOfTwoHundredWattsRunsFrom148To252WithTheBandFrom180To220)
{
    // The range is the target plus or minus 26 % and the band plus or minus 10 %: 200 * 0.74 = 148
    // and 200 * 1.1 = 220.
    const std::optional<TargetScale> scale = TargetScale::forTarget(200);
    ASSERT_TRUE(scale);
    EXPECT_DOUBLE_EQ(scale->min, 148);
    EXPECT_DOUBLE_EQ(scale->max, 252);
    EXPECT_DOUBLE_EQ(scale->lo, 180);
    EXPECT_DOUBLE_EQ(scale->hi, 220);
    // Pixels grow downwards, so the highest value sits at 0 and the lowest at the full height.
    EXPECT_DOUBLE_EQ(scale->y(252, kHeight), 0);
    EXPECT_DOUBLE_EQ(scale->y(148, kHeight), kHeight);
    EXPECT_DOUBLE_EQ(scale->y(400, kHeight), 0) << "pinned at the top";
    EXPECT_DOUBLE_EQ(scale->y(0, kHeight), kHeight) << "pinned at the bottom";
    // 220 W is 32 W below the top of a 104 W range, and 32 / 104 = 16 / 52, which gives 80 px
    // here.
    EXPECT_NEAR(scale->y(220, kHeight) - 0, kHeight * 16 / 52, 1e-9);
    // A target too small for a scale gives an empty optional, so callers have to test it before
    // use.
    EXPECT_FALSE(TargetScale::forTarget(0));
    EXPECT_FALSE(TargetScale::forTarget(0.5));

    const std::optional<TargetScale> cadence = TargetScale::forTarget(90);
    // The band of 90 runs from 81 to 99 and both ends belong to it.
    EXPECT_TRUE(cadence->contains(92));
    EXPECT_TRUE(cadence->contains(81));
    EXPECT_TRUE(cadence->contains(99));
    EXPECT_FALSE(cadence->contains(100));
}

// Holds a pair of gauges that is already shown, because a child's isVisible() is true only while
// its ancestors are visible too.
class GaugeTest : public ::testing::Test {
protected:
    GaugeTest()
    {
        gauges = std::make_unique<TargetRangeGauges>(test::appFontsTheme());
        gauges->resize(200, int(kHeight));
        gauges->show();
    }
    // Renders one gauge on a transparent image. Leaving out DrawWindowBackground keeps the
    // unpainted parts at alpha 0, which the chevron checks depend on, and the fill is needed
    // because a new QImage holds uninitialised pixels.
    QImage renderGauge(TargetRangeGauge* gauge)
    {
        QImage image(gauge->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        gauge->render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }

    std::unique_ptr<TargetRangeGauges> gauges;
};

TEST_F(GaugeTest, ThePowerIsInBandFrom180To220AndTheBandShowsIt)
{
    struct Case {
        std::optional<int> power;
        bool inBand;
        const char* label;
    };
    // The band's ends, 180 and 220, count as inside and 179 as outside. A missing reading is
    // outside too and shows a dash.
    const Case cases[] = {{180, true, "180"},  {215, true, "215"},  {220, true, "220"},
                          {179, false, "179"}, {225, false, "225"}, {std::nullopt, false, "–"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        gauges->setInputs({.power = c.power, .target = 200});
        TargetRangeGauge* gauge = gauges->powerGauge();
        ASSERT_TRUE(gauge->isVisible());
        EXPECT_EQ(gauge->objectName(), QStringLiteral("medidor-potencia"));
        EXPECT_EQ(gauge->width(), 68);
        EXPECT_EQ(gauge->height(), int(kHeight));
        EXPECT_EQ(gauge->inBand(), c.inBand);
        EXPECT_EQ(gauge->label(), QString::fromUtf8(c.label));
        const GaugeTrackFrame frame = gauge->trackFrame();
        EXPECT_EQ(frame.yValue.has_value(), c.power.has_value());

        // The band's colour beside the label, clear of the chevrons.
        const QImage image = renderGauge(gauge);
        // The band spans 80 to 180 px, so the probe sits at 110. The nearest reading is 215 W at
        // 92.5 px, far enough off for its chevrons to miss the point.
        const QColor band = test::probe(image, {10, (frame.yHi + frame.yLo) / 2 - 20});
        // The band keeps its green in both states and only the opacity tells them apart.
        EXPECT_TRUE(test::near(band, withOpacity(QColor::fromRgba(0xFF2ECC71), c.inBand ? 0.82 : 0.48), 3))
            << band.name(QColor::HexArgb).toStdString();
        if (c.power) {
            const double y = *frame.yValue;
            // The chevrons sit at the two edges of the 68 px wide gauge, at the height of the
            // reading.
            EXPECT_TRUE(test::near(test::probe(image, {1, y}), Qt::white, 40)) << "left chevron";
            EXPECT_TRUE(test::near(test::probe(image, {67, y}), Qt::white, 40)) << "right chevron";
        } else {
            EXPECT_EQ(test::probe(image, {1, kHeight / 2}).alpha(), 0) << "no chevrons";
        }
        if (c.power == 215)
            test::saveRender(image, QStringLiteral("ride_target_gauge_215"));
    }
}

TEST_F(GaugeTest, ThreeHundredWattsPutTheChevronsAtTheTop)
{
    gauges->setInputs({.power = 300, .target = 200});
    const GaugeTrackFrame frame = gauges->powerGauge()->trackFrame();
    ASSERT_TRUE(frame.yValue);
    // 300 W is beyond the scale's 252 W and is held at its top edge.
    EXPECT_DOUBLE_EQ(*frame.yValue, 0);
    const QImage image = renderGauge(gauges->powerGauge());
    EXPECT_TRUE(test::near(test::probe(image, {1, 1}), Qt::white, 60));
    // A little further down the same edge is empty, so the chevron really is at the top.
    EXPECT_EQ(test::probe(image, {1, 12}).alpha(), 0);
}

TEST_F(GaugeTest, WhichGaugesShowFollowsTheTargets)
{
    struct Case {
        const char* name;
        TargetRangeInputs inputs;
        bool power;
        bool cadence;
    };
    // The power target governs both gauges: without it the cadence gauge hides as well, even with
    // a target of its own. A missing reading hides nothing.
    const Case cases[] = {
        {"both", {.power = 200, .target = 200, .cadence = 92, .cadenceTarget = 90}, true, true},
        {"no power target", {.power = 200, .target = 0, .cadence = 92, .cadenceTarget = 90}, false, false},
        {"cadence target 0", {.power = 200, .target = 200, .cadence = 92, .cadenceTarget = 0}, true, false},
        {"no cadence target", {.power = 200, .target = 200, .cadence = 92}, true, false},
        {"no cadence reading", {.power = 200, .target = 200, .cadenceTarget = 90}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gauges->setInputs(c.inputs);
        EXPECT_EQ(gauges->powerGauge()->isVisible(), c.power);
        EXPECT_EQ(gauges->cadenceGauge()->isVisible(), c.cadence);
        if (c.power && c.cadence) {
            EXPECT_EQ(gauges->cadenceGauge()->objectName(), QStringLiteral("medidor-cadencia"));
            // QRect::right() is left + width - 1, so one more is taken off to get the true gap:
            // with the power gauge at 0 to 67 and the other at 82, 82 - 67 - 1 = 14.
            EXPECT_EQ(gauges->cadenceGauge()->x() - gauges->powerGauge()->geometry().right() - 1, 14);
            // A reading of 92 lies within 81 to 99, so in this table the gauge is in band exactly
            // when there is a reading.
            EXPECT_EQ(gauges->cadenceGauge()->inBand(), c.inputs.cadence.has_value());
        }
    }
    EXPECT_TRUE(gauges->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(gauges->powerGauge()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(GaugeTest, TheTrackIsDrawnAgainOnlyWhenItChanges)
{
    gauges->setInputs({.power = 200, .target = 200});
    TargetRangeGauge* gauge = gauges->powerGauge();
    renderGauge(gauge);
    // The count is taken after a first render, so drawing the track for the first time is not
    // mistaken for a redraw.
    const int draws = gauge->trackDraws();
    // Only the cadence differs, and the power gauge's track does not depend on it.
    gauges->setInputs({.power = 200, .target = 200, .cadence = 80});
    renderGauge(gauge);
    EXPECT_EQ(gauge->trackDraws(), draws);
    gauges->setInputs({.power = 201, .target = 200});
    renderGauge(gauge);
    EXPECT_EQ(gauge->trackDraws(), draws + 1);
}

TEST_F(GaugeTest, ASqueezedGaugeKeepsItsLabelInsideTheBand)
{
    // At 40 px the band is only 40 * 20 / 52, about 15 px high, and the label has four digits to
    // fit into it.
    gauges->resize(200, 40);
    gauges->setInputs({.power = 1234, .target = 1200});
    const GaugeTrackFrame frame = gauges->powerGauge()->trackFrame();
    const QImage image = renderGauge(gauges->powerGauge());
    // Above and below the band only the track's white shows: nothing as bright as the label.
    for (int y = 0; y < image.height(); ++y) {
        // One pixel more on each side leaves room for the band's antialiased edges.
        if (y >= frame.yHi - 1 && y <= frame.yLo + 1)
            continue;
        // These columns stay clear of the chevrons at the sides. The assertion is fatal so that a
        // failure reports one pixel and not hundreds.
        for (int x = 14; x < 54; ++x)
            ASSERT_LT(test::probe(image, {x + 0.5, y + 0.5}).alpha(), 160) << x << "," << y;
    }
}

TEST(GaugeTrack, MatchesItsGolden)
{
    // Filling the frame by hand keeps the picture independent of the widget and of the scale. The
    // band runs from about 61.5 to 138.5 px, so the chevrons at 90 fall inside it.
    const GaugeTrackFrame frame{
        .height = 200, .yHi = 200 * 16.0 / 52, .yLo = 200 * 36.0 / 52, .yValue = 90, .band = gaugeBandColor(true)};
    const QImage image = test::renderImage({68, 200}, [&](QPainter& p) { paintGaugeTrack(p, frame); });
    test::saveRender(image, QStringLiteral("ride_gauge_track"));
    const QString failure = test::compareWithGolden(image, QStringLiteral("ride_gauge_track"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

} // namespace
