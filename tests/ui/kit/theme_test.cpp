/*
 * Checks the colours, fonts and application-wide settings that widgets draw with. The font tests
 * pass the family names returned by loadAppFonts to appTheme, then ask Qt which family a font
 * really resolved to, because Qt silently substitutes another family for a missing one. Where a
 * family name proves too little, glyphs are measured, or drawn into an image and counted. The
 * fonts come from a setup script, so the tests that measure them stop early with a hint when they
 * are absent.
 */
#include "ui/kit/fonts.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(Theme, ColoursAreTheDarkSchemeOfTheApp)
{
    const Theme theme;
    struct Case {
        const char* role;
        QColor actual;
        QRgb expected;
    };
    // rgba() packs a colour as 0xAARRGGBB, so the leading FF of each expected value also checks
    // that the role is fully opaque.
    const Case cases[] = {
        {"primary", theme.primary, 0xFFF97316},
        {"on primary", theme.onPrimary, 0xFF1A0E04},
        {"secondary", theme.secondary, 0xFFF97316},
        {"on secondary", theme.onSecondary, 0xFF1A0E04},
        {"primary container", theme.primaryContainer, 0xFFF97316},
        {"on primary container", theme.onPrimaryContainer, 0xFF1A0E04},
        {"tertiary", theme.tertiary, 0xFFF97316},
        {"on tertiary", theme.onTertiary, 0xFF1A0E04},
        {"error", theme.error, 0xFFE74C3C},
        {"on error", theme.onError, 0xFF000000},
        {"surface", theme.surface, 0xFF16191F},
        {"on surface", theme.onSurface, 0xFFECEEF1},
        {"highest container", theme.surfaceContainerHighest, 0xFF20242B},
        {"on surface variant", theme.onSurfaceVariant, 0xFF8B9199},
        {"outline", theme.outline, 0xFF2A2E36},
        {"outline variant", theme.outlineVariant, 0xFF23272E},
        {"background", theme.background, 0xFF121212},
        {"page", theme.pageBackground, 0xFF0C0E12},
        {"app bar", theme.appBarBackground, 0xFF0C0E12},
        {"card", theme.card, 0xFF16191F},
        {"sheet", theme.sheetBackground, 0xFF16191F},
        {"dialog", theme.dialogBackground, 0xFF16191F},
        {"reference line", theme.referenceLine, 0xFF38BDF8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual.rgba(), c.expected) << c.role;
}

TEST(Theme, WithOpacityReplacesTheAlphaRounded)
{
    // 0.92 * 255 is 234.6, which rounds up to 235 where truncation would give 234; 0.26 * 255 is
    // 66.3 and rounds down to 66.
    EXPECT_EQ(withOpacity(QColor(10, 20, 30), 0.92).alpha(), 235);
    EXPECT_EQ(withOpacity(QColor(10, 20, 30), 0.26).alpha(), 66);
    // The old alpha of 100 is replaced, not multiplied: scaling it by 1.0 would leave 100.
    EXPECT_EQ(withOpacity(QColor(10, 20, 30, 100), 1.0).alpha(), 255);
    // Opacities outside 0 to 1 are held to the nearest end, so 1.7 gives 255 and -1 gives 0.
    EXPECT_EQ(withOpacity(QColor(10, 20, 30), 1.7).alpha(), 255);
    EXPECT_EQ(withOpacity(QColor(10, 20, 30), -1).alpha(), 0);
}

TEST(Fonts, TheFetchedFamiliesLoadAndReadoutDigitsAreTabular)
{
    const FontFamilies families = loadAppFonts(defaultFontsDir());
    // Fatal, because the measurements below would otherwise be taken on substitute fonts and fail
    // for a misleading reason.
    ASSERT_EQ(families, (FontFamilies{kTextFamily, kTabularFamily, kCondensedFamily}))
        << "run scripts/setup.sh to fetch the fonts";
    EXPECT_EQ(loadAppFonts(defaultFontsDir()), families) << "loading again changes nothing";

    const Theme theme = appTheme(families);
    // QFontInfo reports the font that was matched, whereas QFont::family() only repeats the name
    // asked for.
    EXPECT_EQ(QFontInfo(theme.font(20)).family(), kTextFamily);
    EXPECT_EQ(QFontInfo(theme.readoutFont(20)).family(), kTabularFamily);
    EXPECT_EQ(QFontInfo(theme.condensedFont(20)).family(), kCondensedFamily);

    for (QFont::Weight weight : {QFont::Thin, QFont::Normal, QFont::Medium, QFont::Bold}) {
        SCOPED_TRACE(int(weight));
        const QFontMetricsF readout(theme.readoutFont(40, weight));
        // The 1 is the reference because it is the digit that proportional figures make narrower;
        // equal advances keep a readout from shifting as its value changes.
        const double one = readout.horizontalAdvance(QLatin1Char('1'));
        for (QChar digit : QStringLiteral("0234567890"))
            EXPECT_DOUBLE_EQ(readout.horizontalAdvance(digit), one) << digit.toLatin1();
        const QFontMetricsF text(theme.font(40, weight));
        EXPECT_LT(text.horizontalAdvance(QLatin1Char('1')), text.horizontalAdvance(QLatin1Char('0')))
            << "the text face keeps its proportional figures";
    }
}

// Runs of inked columns across the middle of `text` drawn in `font`.
int inkRuns(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    // The spare 8 by 4 pixels leave room for the drawing offset of 4 and 2 below and for soft
    // edges on the far side.
    QImage image(QSize(int(metrics.horizontalAdvance(text)) + 8, int(metrics.height()) + 4),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, which would otherwise be counted as ink.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // drawText() takes the baseline, so the ascent is added to the top margin.
        painter.drawText(QPointF(4, 2 + metrics.ascent()), text);
    }
    int runs = 0;
    bool inked = false;
    for (int x = 0; x < image.width(); ++x) {
        bool column = false;
        // One pixel with alpha above 96 marks the column as inked and ends its scan; fainter
        // antialiasing counts as a gap, so soft edges do not bridge two dashes.
        for (int y = 0; y < image.height() && !column; ++y)
            column = qAlpha(image.pixel(x, y)) > 96;
        // A run is counted at its first column: blank, ink, ink, blank, ink gives 2.
        runs += column && !inked ? 1 : 0;
        inked = column;
    }
    return runs;
}

TEST(Fonts, AMissingReadingShowsTwoDashesInEveryReadoutWeight)
{
    const Theme theme = appTheme(loadAppFonts(defaultFontsDir()));
    ASSERT_EQ(QFontInfo(theme.readoutFont(20)).family(), kTabularFamily) << "run scripts/setup.sh to fetch the fonts";
    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
        SCOPED_TRACE(int(weight));
        EXPECT_EQ(inkRuns(QStringLiteral("--"), theme.readoutFont(28, weight)), 2) << "the dashes join into one";
        // The strokes of the W overlap column by column, so it adds one run to the two dashes.
        EXPECT_EQ(inkRuns(QStringLiteral("-- W"), theme.readoutFont(28, weight)), 3);
    }
}

TEST(Fonts, AMissingFolderLeavesTheFamiliesEmptyAndTheThemeFallsBack)
{
    const FontFamilies none = loadAppFonts(QStringLiteral("/nonexistent/fonts"));
    EXPECT_EQ(none, FontFamilies{});
    const Theme theme = appTheme(none);
    EXPECT_EQ(theme.textFamily, kTextFamily);
    // Without a loaded tabular family, readouts use the text family rather than a name that is not
    // installed.
    EXPECT_EQ(theme.tabularFamily, kTextFamily);
}

TEST(Theme, ApplyingSetsThePaletteAndTheDefaultFont)
{
    const Theme theme = appTheme(loadAppFonts(defaultFontsDir()));
    // The palette and font belong to the application and would carry over into later tests in this
    // process.
    const QPalette before = QApplication::palette();
    const QFont fontBefore = QApplication::font();
    applyTheme(*qApp, theme);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme.pageBackground);
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), theme.onSurface);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), theme.primary);
    EXPECT_EQ(QApplication::font().family(), kTextFamily);
    // The checks above are EXPECT, not ASSERT, so this restore is reached even when one of them
    // fails.
    QApplication::setPalette(before);
    QApplication::setFont(fontBefore);
}

} // namespace
