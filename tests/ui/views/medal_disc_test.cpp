/*
 * Checks the round medal drawn for an achievement: its colour set per tier, its toothed outline,
 * its glyph per id and the widget that shows it. Colours and the outline are tested as values. The
 * picture is rendered into an image and probed where gradients start, where a gap between teeth
 * shows the glow, and on the ring around the core. A tier of 0 or less is the locked look, and the
 * expected values change with it. The blur cache is optional and may save work but must not change
 * a pixel.
 */
#include "render_output.h"
#include "ui/kit/theme.h"
#include "ui/views/medal_disc.h"
#include "ui/views/tier_colors.h"

#include <QPainter>
#include <QtMath>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;

namespace {

// Side of the square box for most drawings, in logical pixels; the probe points below are
// fractions of it.
constexpr double kSide = 88;
// The ids that have a glyph of their own. Their order also sets the rows of the sheet drawn at the
// end.
const QStringList kMedalIds{QStringLiteral("distance"),  QStringLiteral("sessions"), QStringLiteral("hours"),
                            QStringLiteral("tss-total"), QStringLiteral("longest"),  QStringLiteral("epic-tss"),
                            QStringLiteral("streak"),    QStringLiteral("ftp-test")};

QImage renderDisc(const MedalDiscInputs& inputs, QSizeF size = {kSide, kSide}, BlurCache* cache = nullptr)
{
    return test::renderImage(size, [&](QPainter& p) { paintMedalDisc(p, size, inputs, cache); });
}

// The box of 100 x 100 makes glyph coordinates and pixels the same, so the probes below can name
// points of the glyph directly. White on an empty image lets them look at the alpha alone.
QImage renderGlyph(const QString& id)
{
    return test::renderImage({100, 100}, [&](QPainter& p) { paintMedalGlyph(p, id, Qt::white); });
}

TEST(TierColors, EachTierHasItsColourAndHighTiersRepeatFiveToEight)
{
    struct Case {
        int tier;
        QRgb color;
    };
    // Above 8 the colours go round in fours from 5, as 5 + (tier - 5) % 4: tier 10 gives 5 + 1 = 6
    // and tier 13 gives 5 + 0 = 5. Tiers below 1 share one dark grey.
    const Case cases[] = {
        {-1, 0xFF3A3F47}, {0, 0xFF3A3F47},  {1, 0xFFCD7F32},  {2, 0xFFC7CCD1},  {3, 0xFFF6C453},
        {4, 0xFF67E8F0},  {5, 0xFFC4A0FF},  {6, 0xFFFF7A9A},  {7, 0xFF7DFFB2},  {8, 0xFF7EB8FF},
        {9, 0xFFC4A0FF},  {10, 0xFFFF7A9A}, {12, 0xFF7EB8FF}, {13, 0xFFC4A0FF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tierColor(c.tier).rgba(), c.color) << c.tier;
}

TEST(MedalDisc, MetalsPerTier)
{
    struct Case {
        int tier;
        QRgb highlight, rim, coreDark, coreLight, glyph;
    };
    // The last two rows are the locked metal, which tier 0 and a negative tier must share.
    const Case cases[] = {
        {1, 0xFFE0A05A, 0xFF6F4518, 0xFF3A2410, 0xFF5A3818, 0xFFF3D5A8},
        {2, 0xFFE8EDF2, 0xFF6D7784, 0xFF2A3038, 0xFF3A4450, 0xFFF4F7FA},
        {3, 0xFFFFD56A, 0xFF8A6410, 0xFF3A2E0C, 0xFF5A4814, 0xFFFFF4C8},
        {4, 0xFFB8F4FA, 0xFF1F6B76, 0xFF0E2A30, 0xFF164850, 0xFFE8FFFF},
        {5, 0xFFE0C8FF, 0xFF5A3A8A, 0xFF241438, 0xFF3A2460, 0xFFF4EAFF},
        {6, 0xFFFFB0C4, 0xFF8A2848, 0xFF3A1020, 0xFF5A1830, 0xFFFFE0E8},
        {7, 0xFFB0FFD0, 0xFF1A6A40, 0xFF0C2A18, 0xFF184830, 0xFFE0FFE8},
        {8, 0xFFB0D4FF, 0xFF1A4A8A, 0xFF0C1C38, 0xFF183060, 0xFFE0F0FF},
        {0, 0xFF5A616C, 0xFF1C2026, 0xFF14171C, 0xFF1C2128, 0xFF6B717A},
        {-1, 0xFF5A616C, 0xFF1C2026, 0xFF14171C, 0xFF1C2128, 0xFF6B717A},
    };
    for (const Case& c : cases) {
        const MedalMetal m = medalMetal(c.tier);
        EXPECT_EQ(m.highlight.rgba(), c.highlight) << c.tier;
        EXPECT_EQ(m.rim.rgba(), c.rim) << c.tier;
        EXPECT_EQ(m.coreDark.rgba(), c.coreDark) << c.tier;
        EXPECT_EQ(m.coreLight.rgba(), c.coreLight) << c.tier;
        EXPECT_EQ(m.glyph.rgba(), c.glyph) << c.tier;
    }
    // Metals follow the same cycle as the tier colours: 9 and 13 come back to 5, and 12 to 8. The
    // two have to stay in step, or a medal and its tier would disagree.
    EXPECT_EQ(medalMetal(9), medalMetal(5));
    EXPECT_EQ(medalMetal(12), medalMetal(8));
    EXPECT_EQ(medalMetal(13), medalMetal(5));
}

TEST(MedalDisc, TheChainringHasTwelveFlatTeethWithTheFirstOnTop)
{
    const QPainterPath ring = chainringPath({100, 100}, 50, 40);
    // The count fits one starting point, four points for each tooth and one closing line, 50 in
    // all. Flat teeth need no curves, which would add more elements.
    EXPECT_EQ(ring.elementCount(), 1 + 12 * 4 + 1);
    // Tooth 0 spans -90 + 7.2 to -90 + 22.8 degrees; the gaps lie between teeth.
    auto at = [](double radius, double degrees) {
        // Angles are in degrees from the right and y grows downwards, so -90 is the top: at(50,
        // -90) is (100, 50).
        return QPointF(100 + radius * std::cos(qDegreesToRadians(degrees)),
                       100 + radius * std::sin(qDegreesToRadians(degrees)));
    };
    // Teeth repeat every 30 degrees, with centres at -75, -45 and so on and gaps at -90 and -60.
    // Radii 45 and 48 lie between the root at 40 and the tip at 50, where only a tooth can contain
    // the point; at 39 the body is solid even below a gap.
    EXPECT_TRUE(ring.contains(at(48, -75)));
    EXPECT_FALSE(ring.contains(at(48, -90)));
    EXPECT_FALSE(ring.contains(at(45, -60)));
    EXPECT_TRUE(ring.contains(at(45, -45)));
    EXPECT_TRUE(ring.contains(at(39, -60)));
}

// Probes at computed points: where the body gradient starts its colour is exactly `highlight` (under the 16 %
// white shine when earned), where the core gradient starts it is `coreLight`, and a gap between two teeth holds
// only the glow.
TEST(MedalDisc, MetalColoursAppearAtTheGradientCentresAndOnlyEarnedMedalsGlowAndShine)
{
    const double w = kSide;
    // For a side of 88 this is (28.6, 26.4), above and to the left of the middle (44, 44), where
    // the light seems to come from.
    const QPointF bodyCentre(w / 2 - 0.35 * w / 2, w / 2 - 0.4 * w / 2);
    // The core's radius is 0.242 of the side, 21.3 px here, and its gradient starts up and to the
    // left as well, at about (38.7, 36.5).
    const QPointF coreCentre(w / 2 - 0.25 * 0.242 * w, w / 2 - 0.35 * 0.242 * w);
    // At -60 degrees and 0.44 * 88 = 38.7 px from the middle, which is about (63.4, 10.5). This is
    // the angle of a gap in the outline, so the metal does not cover the glow there.
    const QPointF gap(w / 2 + 0.44 * w * std::cos(qDegreesToRadians(-60.0)),
                      w / 2 + 0.44 * w * std::sin(qDegreesToRadians(-60.0)));
    const QColor shine = QColor::fromRgba(0x29FFFFFF);
    // Tier 0 stands for the locked look, and 9 for the tiers whose metal is repeated.
    for (int tier : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        SCOPED_TRACE(tier);
        const MedalMetal metal = medalMetal(tier);
        const bool earned = tier > 0;
        const QImage image = renderDisc({QStringLiteral("streak"), tier});
        // The shine lies on top of the metal, so an earned medal never shows its bare highlight
        // here; a locked one does.
        const QColor body = earned ? test::over(shine, metal.highlight) : metal.highlight;
        const QColor core = earned ? test::over(shine, metal.coreLight) : metal.coreLight;
        EXPECT_TRUE(test::near(test::probe(image, bodyCentre), body, 4))
            << test::probe(image, bodyCentre).name().toStdString() << " " << body.name().toStdString();
        EXPECT_TRUE(test::near(test::probe(image, coreCentre), core, 4))
            << test::probe(image, coreCentre).name().toStdString() << " " << core.name().toStdString();
        const QColor glow = test::probe(image, gap);
        if (earned) {
            EXPECT_GT(glow.alpha(), 20);
            // 40 % of 255 is 102, so 103 is the first alpha that is too strong. The lower limit
            // makes sure that the glow can be seen at all.
            EXPECT_LT(glow.alpha(), 103) << "the glow is at most 40 % of the highlight";
            // rgb() gives the colour as opaque, so the glow's tint is compared apart from its
            // strength.
            EXPECT_TRUE(test::near(QColor(glow.rgb()), metal.highlight, 8));
        } else {
            EXPECT_EQ(glow.alpha(), 0) << "no glow without a tier";
        }
    }
}

TEST(MedalDisc, TheLockedCoreRingIsDimmerThanTheEarnedOne)
{
    // On the core ring straight below the centre, away from every glyph, the highlight ring lies over the core.
    const QPointF onRing(kSide / 2, kSide / 2 + 0.242 * kSide);
    auto ringAlphaShare = [&](int tier) {
        const MedalMetal m = medalMetal(tier);
        const QColor seen = test::probe(renderDisc({QStringLiteral("streak"), tier}), onRing);
        // Solves seen = share * highlight + (1 - share) * coreDark for the share. For tier 1 the
        // reds are 224 and 58, so a seen red of 141 gives 83 / 166 = 0.5. The red of the two
        // colours must differ, or this would divide by zero.
        return (seen.redF() - m.coreDark.redF()) / (m.highlight.redF() - m.coreDark.redF());
    };
    // Tier 1 and the locked metal both have a highlight much brighter than the core in red.
    EXPECT_GT(ringAlphaShare(1), 0.40);
    // The limits leave a space between 0.30 and 0.40, so the two looks are plainly apart and not
    // just unequal.
    EXPECT_LT(ringAlphaShare(0), 0.30);
}

TEST(MedalDisc, EveryKnownIdHasItsOwnGlyphAndAnUnknownIdDrawsAPlainCircle)
{
    std::vector<QImage> glyphs;
    for (const QString& id : kMedalIds)
        glyphs.push_back(renderGlyph(id));
    // Compares each pair once, 28 for the eight ids. The high limit asks for a clear difference
    // somewhere in the picture, so two ids mapped to one glyph would fail.
    for (size_t i = 0; i < glyphs.size(); ++i)
        for (size_t j = i + 1; j < glyphs.size(); ++j)
            EXPECT_GT(test::maxDifference(glyphs[i], glyphs[j]), 100)
                << kMedalIds[int(i)].toStdString() << " vs " << kMedalIds[int(j)].toStdString();

    const QImage unknown = renderGlyph(QStringLiteral("no-such-medal"));
    // An empty id is treated like an unknown one.
    EXPECT_EQ(unknown, renderGlyph(QString()));
    EXPECT_EQ(test::probe(unknown, {60.5, 50}).alpha(), 255) << "on the circle of radius 10";
    // The middle is empty, so the circle is an outline and not a filled disc, and 14 px from the
    // middle it has already ended.
    EXPECT_EQ(test::probe(unknown, {50, 50}).alpha(), 0);
    EXPECT_EQ(test::probe(unknown, {64, 50}).alpha(), 0);
}

TEST(MedalDisc, TheFtpTestGaugeIsOpenAtTheBottom)
{
    const QImage gauge = renderGlyph(QStringLiteral("ftp-test"));
    // The circle of diameter 34 around (50, 52): its top and sides are drawn, its bottom is not.
    EXPECT_EQ(test::probe(gauge, {50, 35}).alpha(), 255);
    EXPECT_EQ(test::probe(gauge, {33, 52}).alpha(), 255);
    EXPECT_EQ(test::probe(gauge, {67, 52}).alpha(), 255);
    // 69 = 52 + 17 is the lowest point of the circle and would be white if the arc were closed.
    EXPECT_EQ(test::probe(gauge, {50, 69}).alpha(), 0);
}

TEST(MedalDisc, ABoxTallerThanWideKeepsTheMedalCentred)
{
    const QImage square = renderDisc({QStringLiteral("hours"), 3});
    const QImage tall = renderDisc({QStringLiteral("hours"), 3}, {kSide, kSide + 40});
    // The extra 40 px of height are shared out as 20 above and 20 below, so the copy starts at y =
    // 20. A difference of one step per colour is accepted.
    EXPECT_LE(test::maxDifference(tall.copy(0, 20, int(kSide), int(kSide)), square), 1);
}

TEST(MedalDisc, TheSameMedalDrawsTheSamePictureWithOrWithoutTheGlowCache)
{
    BlurCache cache;
    const MedalDiscInputs inputs{QStringLiteral("epic-tss"), 6};
    const QImage plain = renderDisc(inputs);
    // The first drawing with the cache has to fill it, the second one finds the glow there. One
    // miss after both shows this, and both must equal the drawing without a cache.
    EXPECT_EQ(renderDisc(inputs, {kSide, kSide}, &cache), plain);
    EXPECT_EQ(renderDisc(inputs, {kSide, kSide}, &cache), plain);
    EXPECT_EQ(cache.misses(), 1);
    // One golden for the locked look and three for earned ones. An empty text means that the
    // picture matched.
    for (int tier : {0, 1, 4, 8}) {
        const QString name = QStringLiteral("medal_disc_tier%1").arg(tier);
        const QString failure = test::compareWithGolden(renderDisc({QStringLiteral("sessions"), tier}), name);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
}

TEST(MedalDisc, NothingIsDrawnInAnEmptyBox)
{
    const QImage image = test::renderImage({10, 10}, [](QPainter& p) {
        // Each side is tried at 0 on its own, since the medal is sized from the box and either one
        // leaves no room.
        paintMedalDisc(p, {0, 10}, {QStringLiteral("streak"), 3});
        paintMedalDisc(p, {10, 0}, {QStringLiteral("streak"), 3});
    });
    EXPECT_EQ(image, test::renderImage({10, 10}, [](QPainter&) {}));
}

TEST(MedalDisc, TheWidgetIsSquareRepaintsOnlyOnAChangeAndMatchesThePainter)
{
    MedalDisc disc(QStringLiteral("distance"), 2, 44);
    EXPECT_EQ(disc.size(), QSize(44, 44));
    // Renders the widget as it is at the time of the call, onto a transparent image, so one lambda
    // serves before and after the change of tier.
    auto shown = [&disc] {
        QImage image(disc.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        disc.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    EXPECT_EQ(shown(), renderDisc({QStringLiteral("distance"), 2}, {44, 44}));
    // The id stays and only the tier changes, which alone must be enough to change the picture.
    disc.setMedal(QStringLiteral("distance"), 7);
    EXPECT_EQ(shown(), renderDisc({QStringLiteral("distance"), 7}, {44, 44}));
}

// All medals in all looks on one sheet, for a person to look at.
TEST(MedalDisc, RenderSheet)
{
    const double cell = 88;
    const QImage sheet = test::renderImage({cell * 10, cell * kMedalIds.size()}, [&](QPainter& p) {
        BlurCache cache;
        for (int row = 0; row < kMedalIds.size(); ++row) {
            for (int tier = 0; tier <= 9; ++tier) {
                // The shift to a cell must be undone after each medal, or the shifts would add up
                // and later medals would leave the sheet.
                p.save();
                p.translate(tier * cell, row * cell);
                paintMedalDisc(p, {cell, cell}, {kMedalIds[row], tier}, &cache);
                p.restore();
            }
        }
    });
    test::saveRender(sheet, QStringLiteral("medal_discs"));
    // Three times the usual side, to show details that are too fine at 88 px.
    const QImage large = renderDisc({QStringLiteral("ftp-test"), 3}, {264, 264});
    test::saveRender(large, QStringLiteral("medal_disc_large"));
    EXPECT_FALSE(sheet.isNull());
}

} // namespace
