#pragma once

#include <QString>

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

    bool operator==(const FontFamilies&) const = default;
};

// Registers every TTF in `dir` with the application's font database (a QGuiApplication must exist). Loading the
// same folder again registers nothing twice.
FontFamilies loadAppFonts(const QString& dir);

// Where the set-up script puts the fonts (assets/fonts of the source tree).
QString defaultFontsDir();

} // namespace kestrovel
