/*
 * Checks the power chart in three ways: the buckets that powerCurveBuckets() gathers, single
 * pixels of what paintPowerCurve() draws, and a golden picture of a whole ride. The helpers turn a
 * list of powers into samples, add fixed colours and draw them into an image, which is then probed
 * at places worked out from the scale of the chart. The last test checks that PowerCurveView keeps
 * its picture between paints.
 */
#include "render_output.h"
#include "ui/history/power_curve.h"
#include "ui/kit/theme.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

// The top of the chart stands for 1.1 times the peak, so a power P lies at y = 180 - P * 180 /
// (1.1 * peak). With a peak of 300 W, 100 W lies at 125.5.
constexpr double kHeight = 180.0;
const QColor kLine = QColor::fromRgba(0xFFF97316);
const QColor kBase = QColor::fromRgba(0xFF23272E);
const QColor kFtp = QColor::fromRgba(0xFF38BDF8);

std::vector<RecordedSample> samplesOf(const std::vector<std::optional<int>>& powers)
{
    std::vector<RecordedSample> out;
    out.reserve(powers.size());
    for (const auto& p : powers)
        out.push_back({.power = p});
    return out;
}

// The samples move into a shared constant list held by the inputs, so they live as long as the
// inputs do.
PowerCurveInputs inputsOf(std::vector<RecordedSample> samples, std::optional<int> ftp = std::nullopt)
{
    return {.samples = std::make_shared<const std::vector<RecordedSample>>(std::move(samples)),
            .ftpWatts = ftp,
            .lineColor = kLine,
            .baseColor = kBase,
            .ftpColor = kFtp};
}

QImage draw(const PowerCurveInputs& inputs, QSizeF size = {300.0, kHeight})
{
    return renderImage(size, [&](QPainter& p) { paintPowerCurve(p, size, inputs); });
}

// Mostly 100 W with one 300 W second in the middle: the line lies low, the peak stands at a tenth below the top.
std::vector<RecordedSample> spikeRide(int seconds = 600)
{
    std::vector<std::optional<int>> powers(std::size_t(seconds), 100);
    powers[std::size_t(seconds / 2)] = 300;
    return samplesOf(powers);
}

// Tells the FTP line from the other colours: it has 248 blue against 56 red, while the base has 46
// against 35, well under the margin of 40, and the curve has more red than blue. Transparent
// pixels do not count.
bool bluish(const QColor& c)
{
    return c.alpha() > 0 && c.blue() > c.red() + 40;
}

TEST(PowerCurveBuckets, OneBucketPerSampleOrPerPixelWithTheLargestPower)
{
    struct Case {
        int samples;
        double width;
        std::size_t buckets;
        int perBucket; // samples in each bucket
    };
    // No bucket is narrower than a pixel: 10 samples keep one each, 3600 on 300 px go 12 to a
    // bucket, and 300.9 px counts as 300. 14,400 samples do not divide evenly by 1880, so a
    // perBucket of 0 skips the check of single buckets.
    const Case cases[] = {
        {10, 300.0, 10, 1},
        {3600, 300.0, 300, 12},
        {3600, 300.9, 300, 12},
        {14'400, 1880.0, 1880, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        std::vector<std::optional<int>> powers;
        // Powers rise with the index, so the largest of a bucket is its last: with 12 to a bucket,
        // the first holds 0 to 11 and gives 11, the second gives 23.
        for (int i = 0; i < c.samples; ++i)
            powers.push_back(i);
        const PowerCurveBuckets b = powerCurveBuckets(samplesOf(powers), c.width);
        ASSERT_EQ(b.maxima.size(), c.buckets);
        EXPECT_EQ(b.peak, c.samples - 1);
        if (c.perBucket > 0) {
            for (std::size_t i = 0; i < b.maxima.size(); ++i)
                ASSERT_EQ(b.maxima[i], int(i) * c.perBucket + c.perBucket - 1) << "bucket " << i;
        }
    }
    EXPECT_TRUE(powerCurveBuckets({}, 300.0).maxima.empty());
    EXPECT_TRUE(powerCurveBuckets(samplesOf({100, 200}), 0.0).maxima.empty());
    EXPECT_TRUE(powerCurveBuckets(samplesOf({100, 200}), 0.5).maxima.empty()) << "under one whole pixel";
    EXPECT_EQ(powerCurveBuckets(samplesOf({std::nullopt, 50, std::nullopt}), 300.0).maxima,
              (std::vector<int>{0, 50, 0}))
        << "an absent power counts 0";
}

TEST(PowerCurve, DrawsNothingWithoutSamplesWidthOrPower)
{
    struct Case {
        const char* label;
        PowerCurveInputs inputs;
        QSizeF size;
    };
    // The two cases without power carry an FTP of 250 W, so they also show that no FTP line is
    // drawn without a curve.
    const Case cases[] = {
        {"no samples", inputsOf({}), {300.0, kHeight}},
        {"no sample list", PowerCurveInputs{.lineColor = kLine}, {300.0, kHeight}},
        {"no width", inputsOf(spikeRide()), {0.0, kHeight}},
        {"no power at all", inputsOf(samplesOf({std::nullopt, std::nullopt, std::nullopt}), 250), {300.0, kHeight}},
        {"only zeros", inputsOf(samplesOf({0, 0, 0}), 250), {300.0, kHeight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An image needs at least one pixel, so the case without width gets an image 1 px wide
        // while the chart is still told 0.
        const QSizeF size(std::max(1.0, c.size.width()), c.size.height());
        const QImage image = renderImage(size, [&](QPainter& p) { paintPowerCurve(p, c.size, c.inputs); });
        EXPECT_TRUE(isBlank(image));
    }
}

TEST(PowerCurve, ThePeakStandsATenthBelowTheTopOverAFadingAreaAndABase)
{
    const QImage image = draw(inputsOf(spikeRide()));
    // 600 samples on 300 px: the spike's bucket is 150, at x = 150 * 300 / 299.
    const double peakX = 150.0 * 300.0 / 299.0;
    // 180 - 180 / 1.1 = 16.4, the height of 300 W under a top of 330 W.
    const double peakY = kHeight - kHeight / 1.1;
    EXPECT_TRUE(near(probe(image, {peakX, peakY}), kLine, 60)) << "the line at the peak";
    EXPECT_EQ(probe(image, {peakX, peakY - 5.0}).alpha(), 0) << "head-room above the peak";

    // x = 60 is far from the spike near 150.5, so only the flat 100 W stretch is probed here.
    const double lowY = kHeight - 100.0 * kHeight / 330.0;
    EXPECT_TRUE(near(probe(image, {60.0, lowY}), kLine, 60)) << "the line over the 100 W stretch";
    const QColor upper = probe(image, {60.0, lowY + 6.0});
    const QColor lower = probe(image, {60.0, kHeight - 4.0});
    EXPECT_GT(upper.alpha(), lower.alpha()) << "the area fades downwards";
    // The opacity falls evenly from 0.45 at the top of the chart to 0.05 at its foot. The probed
    // pixel has its middle near y = 132, which gives 255 * (0.45 - 0.40 * 0.733), about 40.
    EXPECT_NEAR(upper.alpha(), 255 * (0.45 - 0.40 * (lowY + 6.5) / kHeight), 6);
    EXPECT_GT(lower.alpha(), 0);
    EXPECT_EQ(probe(image, {60.0, lowY - 6.0}).alpha(), 0) << "nothing above the line";
    EXPECT_TRUE(near(probe(image, {299.0, kHeight - 0.5}), kBase, 3)) << "the base on the last row";
}

TEST(PowerCurve, TheFtpLineIsDrawnOnlyWhenItFitsUnderTheTop)
{
    struct Case {
        std::optional<int> ftp;
        bool drawn;
    };
    // Peak 300 W: the top of the chart stands for 330 W.
    const Case cases[] = {{250, true}, {329, true}, {330, false}, {400, false}, {0, false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ftp.value_or(-1));
        const QImage image = draw(inputsOf(spikeRide(), c.ftp));
        // Scans one column clear of the spike from top to bottom, so a stray or thicker line would
        // raise the count.
        int bluishRows = 0;
        for (int y = 0; y < int(kHeight); ++y)
            bluishRows += bluish(probe(image, {40.5, y + 0.5})) ? 1 : 0;
        if (c.drawn) {
            // For 250 W this is floor(43.6) = 43; the half added below aims at the middle of that
            // pixel row.
            const double y = std::floor(kHeight - *c.ftp * kHeight / 330.0);
            EXPECT_TRUE(bluish(probe(image, {40.5, y + 0.5}))) << "at y " << y;
            EXPECT_TRUE(bluish(probe(image, {299.5, y + 0.5}))) << "across the whole width";
            EXPECT_EQ(bluishRows, 1) << "one pixel high";
        } else {
            EXPECT_EQ(bluishRows, 0);
        }
    }
}

TEST(PowerCurve, MatchesItsGolden)
{
    std::vector<std::optional<int>> powers;
    for (int i = 0; i < 3600; ++i) {
        const double wave = 200.0 + 80.0 * std::sin(i / 120.0) + 40.0 * std::sin(i / 17.0);
        // The first 20 seconds of each 900 have no power and count as 0 W, so the picture holds
        // four drops. Elsewhere the two waves stay between 80 and 320 W.
        powers.push_back(i % 900 < 20 ? std::nullopt : std::optional<int>(int(wave)));
    }
    const PowerCurveInputs inputs = inputsOf(samplesOf(powers), 250);
    const QSizeF size(600.0, kHeight);
    const QImage image = renderImage(
        size, [&](QPainter& p) { paintPowerCurve(p, size, inputs); }, Theme{}.pageBackground);
    // Saved before the comparison, so the picture is there to look at when the comparison fails.
    saveRender(image, QStringLiteral("power_curve"));
    const QString failure = compareWithGolden(image, QStringLiteral("power_curve"));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
}

TEST(PowerCurveView, KeepsItsPictureUntilTheInputsChange)
{
    PowerCurveView view;
    view.resize(400, PowerCurveView::kHeight);
    const auto samples = std::make_shared<const std::vector<RecordedSample>>(spikeRide());
    PowerCurveInputs inputs{
        .samples = samples, .ftpWatts = 250, .lineColor = kLine, .baseColor = kBase, .ftpColor = kFtp};
    view.setInputs(inputs);
    QImage screen(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&screen);
    // The second paint must reuse the picture of the first. Below, a new FTP with the same sample
    // list is enough to draw another.
    view.render(&screen);
    EXPECT_EQ(view.pictureDraws(), 1);
    inputs.ftpWatts = 200;
    view.setInputs(inputs);
    view.render(&screen);
    EXPECT_EQ(view.pictureDraws(), 2);
    EXPECT_EQ(view.height(), 180);
}

} // namespace
