#pragma once

#include <QString>
#include <QStringList>

namespace kestrovel {

inline const QString kTextFamily = QStringLiteral("Barlow");
// Barlow with the digits mapped to its tabular figures (made by the set-up script), for readouts.
inline const QString kTabularFamily = QStringLiteral("Barlow Tabular");
// Only the wordmark uses it.
inline const QString kCondensedFamily = QStringLiteral("Barlow Condensed");

// The families that are available after loading; a family whose files were missing is empty.
struct FontFamilies {
    QString text;
    QString tabular;
    QString condensed;
    // The icon font's family (see icon.h); loadAppFonts(dir) leaves it empty.
    QString icons;

    bool operator==(const FontFamilies&) const = default;
};

// Registers every TTF in `dir` with the application's font database (a QGuiApplication must exist). Loading the
// same folder again registers nothing twice.
FontFamilies loadAppFonts(const QString& dir);

// The fonts folder of the assets (see findAsset()): beside an installed app, else where the set-up script puts
// them in the source tree.
QString defaultFontsDir();

// The files the icon font may be loaded from, in order: a copy among the assets, then the system's data folders
// (Debian installs it under /usr/share/fonts/truetype).
QStringList iconFontFiles();

// Registers the icon font from the first of `files` that loads (each file once per process); when none does, takes
// the family from the font database if the system has it. Returns the family, or an empty text without the font.
QString loadIconFont(const QStringList& files = iconFontFiles());

// The fonts of this run: those of defaultFontsDir() and the icon font.
FontFamilies loadAppFonts();

} // namespace kestrovel
