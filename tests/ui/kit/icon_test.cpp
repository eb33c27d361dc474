/*
 * Checks that each icon has its own glyph in the icon font and is drawn in the right place and
 * colour, both by paintIcon and by the widget. The suite loads the font once, then the tests
 * render icons to transparent images and probe single pixels on and off the ink. Other tests cover
 * an absent font, repeated loading and a sheet of the whole set.
 */
#include "render_output.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icon.h"
#include "ui/kit/theme.h"

#include <QFileInfo>
#include <QPainter>
#include <QRawFont>
#include <QSet>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

const QColor kInk(250, 120, 20);

// Casts 0 up to kIconCount - 1 to Icon, which relies on the enum values running without gaps from
// zero. An icon given a value outside that range would escape the tests that loop over the set.
std::vector<Icon> allIcons()
{
    std::vector<Icon> icons;
    for (int i = 0; i < kIconCount; ++i)
        icons.push_back(Icon(i));
    return icons;
}

// Loads the font once before the first test of the suite, because the tests below look glyphs up
// in it by family name.
class IconTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(loadIconFont(), kIconFamily) << "run scripts/setup.sh"; }
};

QImage renderIcon(Icon icon, QSizeF size, const QString& family = kIconFamily)
{
    return test::renderImage(size, [&](QPainter& p) { paintIcon(p, icon, QRectF(QPointF(), size), kInk, family); });
}

TEST_F(IconTest, EveryIconIsADistinctGlyphOfTheFont)
{
    // A raw font stands for one physical font with no fallback to others, so a glyph missing from
    // the icon font cannot be hidden by a substitute.
    const QRawFont raw = QRawFont::fromFont(iconFont(24));
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw.familyName(), kIconFamily);
    QSet<char32_t> seen;
    for (Icon icon : allIcons()) {
        const char32_t codepoint = iconCodepoint(icon);
        EXPECT_GE(codepoint, 0xE000u) << int(icon) << " lies in the private use area";
        EXPECT_LE(codepoint, 0xF8FFu) << int(icon);
        EXPECT_TRUE(raw.supportsCharacter(uint(codepoint))) << int(icon);
        EXPECT_FALSE(seen.contains(codepoint)) << int(icon) << " shares its glyph";
        seen.insert(codepoint);
        EXPECT_FALSE(test::isBlank(renderIcon(icon, {32, 32}))) << int(icon);
    }
}

TEST_F(IconTest, GlyphsFillTheirSquareWhereTheyAreDrawn)
{
    // Points on the font's 24-unit design grid: one on the glyph's ink, one off it.
    struct Case {
        Icon icon;
        QPointF inside;
        QPointF outside;
    };
    const Case cases[] = {
        {Icon::Stop, {12, 12}, {3, 3}},   // a square from 6 to 18
        {Icon::Pause, {8, 12}, {12, 12}}, // two bars around a gap
        {Icon::Add, {12, 7}, {7, 7}},     // a plus: on its arm, between its arms
        {Icon::Remove, {12, 12}, {12, 7}}, {Icon::Play, {10, 12}, {18, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.icon));
        // A wide box draws the glyph in the square at its centre.
        const QImage image = renderIcon(c.icon, {96, 48});
        // In a box of 96 by 48 the square is 48 wide and starts at x = 24, and one grid unit is 2
        // pixels. The inner point (12, 12) of Stop is thus probed at (48, 24) and the outer point
        // (3, 3) at (30, 6).
        const QPointF origin(24, 0);
        EXPECT_TRUE(test::near(test::probe(image, origin + c.inside * 2), kInk, 8));
        EXPECT_EQ(test::probe(image, origin + c.outside * 2).alpha(), 0);
        EXPECT_EQ(test::probe(image, {4, 24}).alpha(), 0) << "nothing left of the square";
        EXPECT_EQ(test::probe(image, {92, 24}).alpha(), 0) << "nothing right of the square";
    }
}

TEST_F(IconTest, AMissingFontDrawsNothing)
{
    // Qt normally answers an unknown family with some other font, which would draw wrong glyphs or
    // placeholder boxes; the blank renders show that paintIcon does not let that happen.
    const QString absent = QStringLiteral("Kestrovel Absent Icons");
    EXPECT_FALSE(iconFontAvailable(absent));
    EXPECT_TRUE(iconFontAvailable());
    for (Icon icon : {Icon::Stop, Icon::Bolt, Icon::Heart})
        EXPECT_TRUE(test::isBlank(renderIcon(icon, {48, 48}, absent))) << int(icon);
    EXPECT_TRUE(test::isBlank(renderIcon(Icon::Stop, {0, 48}))) << "an empty box draws nothing";
}

TEST_F(IconTest, TheWidgetDrawsItsIconInItsColour)
{
    IconWidget widget(Icon::Stop, 40, kInk);
    EXPECT_EQ(widget.size(), QSize(40, 40));
    EXPECT_EQ(widget.sizeHint(), QSize(40, 40));
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the widget's background out, so pixels off
    // the ink stay transparent and can be told apart.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_TRUE(test::near(test::probe(image, {20, 20}), kInk, 8));
    EXPECT_EQ(test::probe(image, {4, 4}).alpha(), 0);

    widget.setIcon(Icon::Pause);
    widget.setColor(Qt::white);
    EXPECT_EQ(widget.icon(), Icon::Pause);
    // render() draws over what is there, so the ink of Stop would otherwise still fill the centre,
    // where the gap of Pause is expected.
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    EXPECT_EQ(test::probe(image, {20, 20}).alpha(), 0) << "the gap between the bars";
    // Pixel 13 of 40 is about 8 on the 24-unit grid, inside the left bar.
    EXPECT_TRUE(test::near(test::probe(image, {13, 20}), Qt::white, 8));
}

TEST_F(IconTest, TheIconFontLoadsFromTheSystemAndWithTheAppFonts)
{
    const QStringList files = iconFontFiles();
    ASSERT_FALSE(files.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(files.front()));
    EXPECT_EQ(loadIconFont(files), kIconFamily);
    EXPECT_EQ(loadIconFont(files), kIconFamily) << "loading again is harmless";
    // The order matters: this path holds no font, so the call can succeed because the loads before
    // it have registered the family.
    EXPECT_EQ(loadIconFont({QStringLiteral("/nonexistent/MaterialIcons-Regular.ttf")}), kIconFamily)
        << "the family registered before is still found in the font database";
    EXPECT_EQ(loadAppFonts().icons, kIconFamily);
    EXPECT_EQ(loadAppFonts().text, kTextFamily);
}

TEST_F(IconTest, TheWholeSetRendersForALook)
{
    const Theme theme;
    constexpr int kColumns = 9;
    constexpr int kCell = 44;
    // Rounds up so that a last, partly filled row gets its space: 10 icons in 9 columns need 2
    // rows.
    const int rows = (kIconCount + kColumns - 1) / kColumns;
    const QImage image = test::renderImage(
        QSizeF(kColumns * kCell, rows * kCell),
        [&](QPainter& p) {
            for (int i = 0; i < kIconCount; ++i) {
                const QRectF cell((i % kColumns) * kCell, (i / kColumns) * kCell, kCell, kCell);
                // Eight pixels off each side leave a square of 28 in the cell of 44, which keeps
                // neighbours apart. The colours alternate by index.
                paintIcon(p, Icon(i), cell.adjusted(8, 8, -8, -8), i % 2 ? theme.onSurface : theme.primary);
            }
        },
        theme.pageBackground);
    EXPECT_FALSE(test::isBlank(image));
    test::saveRender(image, QStringLiteral("icon_set"));
}

} // namespace
