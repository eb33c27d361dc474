/*
 * Checks the brand mark and the lockup that sets it beside a two-coloured wordmark. The fonts are
 * loaded once for the suite and each test builds its theme from the families found. Layout numbers
 * are tested directly; drawing is tested by rendering a widget at its size hint and counting
 * pixels near an expected colour within the rectangles the layout reports. The last test reads the
 * lockup through Qt's accessibility interface.
 */
#include "render_output.h"
#include "ui/kit/fonts.h"
#include "ui/kit/kestrovel_mark.h"

#include <QAccessible>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// The image has `ratio` times the widget's pixels and carries that ratio, so the widget still
// paints in its own units: a mark of 32 at ratio 2 fills 64 by 64 pixels. It also resizes the
// widget to its size hint.
QImage renderWidget(QWidget& widget, qreal ratio = 1.0)
{
    widget.resize(widget.sizeHint());
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Theme{}.pageBackground);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// How many pixels inside `box` are within `tolerance` of `colour`.
int countNear(const QImage& image, const QRectF& box, const QColor& colour, int tolerance = 24)
{
    int count = 0;
    // Rounds the box outwards to whole pixels and cuts it to the image, so a box reaching past the
    // edge is not read out of bounds. The box is in image pixels, not in widget units, which
    // matters for renders at ratio 2.
    const QRect pixels = box.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            // Red, green and blue must each be within the tolerance; alpha is not looked at.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

class KestrovelMarkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { families = loadAppFonts(defaultFontsDir()); }
    // Filled in SetUpTestSuite, before a test object exists. The `theme` member below reads it
    // when each test object is built, so every test gets a theme with the loaded families.
    static inline FontFamilies families;
    Theme theme = appTheme(families);
};

TEST_F(KestrovelMarkTest, MarkAssetIsEmbedded)
{
    const QImage& mark = brandMarkImage();
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.width(), mark.height()) << "a square mark";
    EXPECT_DOUBLE_EQ(brandMarkWidth(44), 44);
}

TEST_F(KestrovelMarkTest, WordmarkSizeFollowsTheLockupSize)
{
    struct Case {
        qreal size;
        qreal wordmark;
    };
    // The step lies exactly at 44: a lockup of 43.9 still has the wordmark of 22, and from 44 on
    // it is 32 and no longer grows.
    for (const Case c : {Case{20, 22}, Case{43.9, 22}, Case{44, 32}, Case{48, 32}, Case{72, 32}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(wordmarkPixelSize(c.size), c.wordmark);
        KestrovelLockup lockup(c.size, theme);
        EXPECT_EQ(lockup.layout().font.pixelSize(), int(c.wordmark));
        // The taller of the mark and the wordmark's line decides the height, rounded up so that a
        // fractional size such as 43.9 is not cut off.
        EXPECT_EQ(lockup.sizeHint().height(), int(std::ceil(std::max(c.size, c.wordmark * kWordmarkLineHeight))));
    }
}

TEST_F(KestrovelMarkTest, WordmarkUsesTheRealItalicFace)
{
    ASSERT_FALSE(families.condensed.isEmpty()) << "Barlow Condensed is fetched by scripts/setup.sh";
    const QFont font = wordmarkFont(theme, 32);
    // QFontInfo describes the font Qt actually matched, while QFont would just repeat what was
    // asked for, so a substituted family or weight shows up here.
    const QFontInfo info(font);
    EXPECT_EQ(info.family(), kCondensedFamily);
    EXPECT_TRUE(info.italic());
    EXPECT_EQ(info.weight(), int(QFont::ExtraBold));
    EXPECT_EQ(info.styleName(), QStringLiteral("ExtraBold Italic")) << "not a slanted upright face";
    EXPECT_NEAR(font.letterSpacing(), kWordmarkLetterSpacing, 1.0 / 64) << "Qt keeps spacing in 1/64 px";
}

TEST_F(KestrovelMarkTest, LayoutPlacesMarkGapAndTwoRuns)
{
    const LockupLayout l = lockupLayout(44, theme);
    EXPECT_EQ(l.mark, QRectF(0, 0, 44, 44));
    // The pieces stand left to right: mark, gap, first run, then the second run directly after it
    // with no space, so the two read as one word.
    EXPECT_DOUBLE_EQ(l.lead.left(), 44 + kLockupGap);
    EXPECT_DOUBLE_EQ(l.tail.left(), l.lead.right());
    EXPECT_GT(l.lead.width(), l.tail.width()) << "five letters against four";
    EXPECT_NEAR(l.lead.height(), 32 * kWordmarkLineHeight, 1e-9);
}

TEST_F(KestrovelMarkTest, RendersTheRunsInTheirColours)
{
    // One size on each side of the wordmark's step at 44, and a large one.
    for (const qreal size : {43.9, 44.0, 72.0}) {
        SCOPED_TRACE(size);
        KestrovelLockup lockup(size, theme);
        const QImage image = renderWidget(lockup);
        test::saveRender(image, QStringLiteral("kestrovel_lockup_%1").arg(size));
        const LockupLayout l = lockup.layout();
        EXPECT_GT(countNear(image, l.lead, theme.onSurface), 20) << "KESTR in the on-surface colour";
        // Slanted letters can reach across the edge the two runs share, so the checks for a
        // foreign colour leave out 4 pixels on that side of each run.
        EXPECT_EQ(countNear(image, l.lead.adjusted(0, 0, -4, 0), theme.primary), 0) << "no primary in KESTR";
        EXPECT_GT(countNear(image, l.tail, theme.primary), 20) << "OVEL in the primary colour";
        EXPECT_EQ(countNear(image, l.tail.adjusted(4, 0, 0, 0), theme.onSurface), 0) << "no on-surface in OVEL";
        // The mark must put primary on more than a tenth of its square: at size 44 that is over
        // 193 of 1936 pixels.
        EXPECT_GT(countNear(image, l.mark, theme.primary), int(size * size / 10)) << "the mark in primary";
    }
}

TEST_F(KestrovelMarkTest, MarkStaysSharpOnHighDensityScreens)
{
    KestrovelMark mark(32);
    EXPECT_EQ(mark.sizeHint(), QSize(32, 32));
    const QImage single = renderWidget(mark, 1.0);
    const QImage twice = renderWidget(mark, 2.0);
    test::saveRender(twice, QStringLiteral("kestrovel_mark_32_at_2x"));
    EXPECT_EQ(twice.size(), QSize(64, 64));
    // Drawn from 64 device pixels, the doubled render has edge detail that a blown-up 32 px picture lacks.
    const QImage blownUp = single.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Both pictures are brought to the same format first, so the difference comes from the drawing
    // and not from how the pixels are stored.
    EXPECT_GT(test::maxDifference(twice.convertToFormat(QImage::Format_ARGB32),
                                  blownUp.convertToFormat(QImage::Format_ARGB32)),
              40);
    EXPECT_GT(countNear(twice, QRectF(0, 0, 64, 64), Theme{}.primary), 64 * 64 / 10);
}

TEST_F(KestrovelMarkTest, ScreenReadersHearTheName)
{
    KestrovelLockup lockup(44, theme);
    // Qt's accessibility cache owns this interface, so it is not deleted here.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&lockup);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Heading);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Kestrovel"));
    EXPECT_EQ(accessible->childCount(), 0) << "one header, not its parts";
}

} // namespace
