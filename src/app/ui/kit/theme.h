#pragma once

#include "ui/kit/fonts.h"

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

namespace kestrovel {

// The app's one look: dark, orange primary, Barlow. A default-constructed Theme holds the colours; appTheme()
// also names the font families that were actually loaded.
struct Theme {
    QColor primary = QColor::fromRgba(0xFFF97316);
    QColor onPrimary = QColor::fromRgba(0xFF1A0E04);
    QColor secondary = QColor::fromRgba(0xFFF97316);
    QColor onSecondary = QColor::fromRgba(0xFF1A0E04);
    // The design names no container or tertiary colours; like its design system, a missing container takes the
    // primary colour and a missing tertiary the secondary, each with its "on" colour.
    QColor primaryContainer = QColor::fromRgba(0xFFF97316);
    QColor onPrimaryContainer = QColor::fromRgba(0xFF1A0E04);
    QColor tertiary = QColor::fromRgba(0xFFF97316);
    QColor onTertiary = QColor::fromRgba(0xFF1A0E04);
    QColor error = QColor::fromRgba(0xFFE74C3C);
    QColor onError = QColor::fromRgba(0xFF000000);
    QColor surface = QColor::fromRgba(0xFF16191F);
    QColor onSurface = QColor::fromRgba(0xFFECEEF1);
    QColor surfaceContainerHighest = QColor::fromRgba(0xFF20242B);
    // Secondary (muted) text.
    QColor onSurfaceVariant = QColor::fromRgba(0xFF8B9199);
    QColor outline = QColor::fromRgba(0xFF2A2E36);
    QColor outlineVariant = QColor::fromRgba(0xFF23272E);
    QColor background = QColor::fromRgba(0xFF121212);
    QColor onBackground = QColor::fromRgba(0xFFFFFFFF);
    QColor pageBackground = QColor::fromRgba(0xFF0C0E12);
    QColor appBarBackground = QColor::fromRgba(0xFF0C0E12);
    QColor card = QColor::fromRgba(0xFF16191F);
    QColor sheetBackground = QColor::fromRgba(0xFF16191F);
    QColor dialogBackground = QColor::fromRgba(0xFF16191F);
    // Snack bars stand out in the inverse of the surface.
    QColor inverseSurface = QColor::fromRgba(0xFFECEEF1);
    QColor onInverseSurface = QColor::fromRgba(0xFF16191F);
    // Behind sheets and dialogs.
    QColor scrim = QColor::fromRgba(0x8A000000);
    // Reference lines drawn over a chart, such as the FTP across a ride's power. The design names no tertiary
    // colour and `tertiary` above falls back to the orange of the chart's own line, so this one is ours: a cool
    // blue that stays apart from the orange and from the dark surface.
    QColor referenceLine = QColor::fromRgba(0xFF38BDF8);

    QString textFamily = kTextFamily;
    QString tabularFamily = kTabularFamily;
    QString condensedFamily = kCondensedFamily;

    QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal) const;
    // Readouts: digits of equal width so a changing figure does not jitter.
    QFont readoutFont(qreal pixelSize, QFont::Weight weight = QFont::Normal) const;
    QFont condensedFont(qreal pixelSize, QFont::Weight weight = QFont::Bold) const;

    bool operator==(const Theme&) const = default;
};

// The theme with the families of `loaded`; a family that did not load falls back to Barlow, then to the system's.
Theme appTheme(const FontFamilies& loaded);

QPalette themePalette(const Theme& theme);
// Sets the style, palette and default font of the application.
void applyTheme(QApplication& app, const Theme& theme);

// `color` with its alpha set to `opacity` (0..1 of full), rounded to the nearest step.
QColor withOpacity(QColor color, double opacity);

} // namespace kestrovel
