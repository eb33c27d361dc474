/*
 * Turns the theme's colours and family names into Qt fonts and a palette, and installs them for
 * the whole application. The three font methods share one helper and differ in the family they ask
 * for and the one they fall back to. appTheme settles the family names, and applyTheme puts the
 * result of themePalette and the default font in force.
 */
#include "ui/kit/theme.h"

#include "core/numbers.h"

#include <QApplication>
#include <QStyleFactory>

#include <algorithm>

namespace kestrovel {

namespace {

// Qt tries the families in list order. The fallback is left out when it is empty or repeats the
// first, as happens once appTheme has given a readout family the text family's name.
QFont familyFont(const QString& family, const QString& fallback, qreal pixelSize, QFont::Weight weight)
{
    QFont font;
    QStringList families{family};
    if (!fallback.isEmpty() && fallback != family)
        families << fallback;
    font.setFamilies(families);
    // QFont takes only pixel sizes above zero, so a tiny request such as 0.3 becomes 1 instead of
    // 0.
    font.setPixelSize(std::max(1, roundToInt(pixelSize)));
    font.setWeight(weight);
    return font;
}

} // namespace

QFont Theme::font(qreal pixelSize, QFont::Weight weight) const
{
    return familyFont(textFamily, {}, pixelSize, weight);
}

QFont Theme::readoutFont(qreal pixelSize, QFont::Weight weight) const
{
    return familyFont(tabularFamily, textFamily, pixelSize, weight);
}

QFont Theme::condensedFont(qreal pixelSize, QFont::Weight weight) const
{
    return familyFont(condensedFamily, textFamily, pixelSize, weight);
}

Theme appTheme(const FontFamilies& loaded)
{
    Theme theme;
    // Settled first, because the other two families fall back to this result; with only the text
    // family loaded, all three end up the same.
    theme.textFamily = loaded.text.isEmpty() ? kTextFamily : loaded.text;
    theme.tabularFamily = loaded.tabular.isEmpty() ? theme.textFamily : loaded.tabular;
    theme.condensedFamily = loaded.condensed.isEmpty() ? theme.textFamily : loaded.condensed;
    return theme;
}

QPalette themePalette(const Theme& theme)
{
    QPalette p;
    p.setColor(QPalette::Window, theme.pageBackground);
    p.setColor(QPalette::WindowText, theme.onSurface);
    p.setColor(QPalette::Base, theme.surface);
    p.setColor(QPalette::AlternateBase, theme.surfaceContainerHighest);
    p.setColor(QPalette::Text, theme.onSurface);
    p.setColor(QPalette::PlaceholderText, theme.onSurfaceVariant);
    p.setColor(QPalette::Button, theme.surfaceContainerHighest);
    p.setColor(QPalette::ButtonText, theme.onSurface);
    p.setColor(QPalette::BrightText, theme.onError);
    p.setColor(QPalette::Highlight, theme.primary);
    p.setColor(QPalette::HighlightedText, theme.onPrimary);
    p.setColor(QPalette::Link, theme.primary);
    p.setColor(QPalette::ToolTipBase, theme.surfaceContainerHighest);
    p.setColor(QPalette::ToolTipText, theme.onSurface);
    p.setColor(QPalette::Light, theme.outline);
    p.setColor(QPalette::Midlight, theme.outline);
    p.setColor(QPalette::Mid, theme.outlineVariant);
    p.setColor(QPalette::Dark, theme.background);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // Must follow the calls above: setColor without a group writes every group, Disabled included,
    // and would overwrite these muted colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, theme.onSurfaceVariant);
    return p;
}

void applyTheme(QApplication& app, const Theme& theme)
{
    // Fusion honours the palette everywhere; the platform styles may not.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    // Set after the style, since a change of style can reset the application's palette.
    QApplication::setPalette(themePalette(theme));
    app.setFont(theme.font(14));
}

QColor withOpacity(QColor color, double opacity)
{
    // The alpha is replaced, not scaled, so a half-transparent colour at 1.0 becomes opaque. An
    // opacity of 0.2 gives 51, and values outside 0..1 are clamped to the nearer end.
    color.setAlpha(roundToInt(std::clamp(opacity, 0.0, 1.0) * 255.0, 0, 255));
    return color;
}

} // namespace kestrovel
