#include "ui/kit/fonts.h"

#include "core/log.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QSet>

namespace kestrovel {

FontFamilies loadAppFonts(const QString& dir)
{
    // The font database is process-wide, so the record of what was loaded is too.
    static QHash<QString, QSet<QString>> loadedByDir;
    const QString key = QDir(dir).absolutePath();
    auto it = loadedByDir.find(key);
    if (it == loadedByDir.end()) {
        QSet<QString> families;
        const QStringList files = QDir(key).entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            const int id = QFontDatabase::addApplicationFont(QDir(key).filePath(file));
            if (id < 0) {
                logLine(QStringLiteral("fonts: could not load ") + file);
                continue;
            }
            for (const QString& family : QFontDatabase::applicationFontFamilies(id))
                families.insert(family);
        }
        if (files.isEmpty())
            logLine(QStringLiteral("fonts: no fonts in ") + key + QStringLiteral("; run scripts/setup.sh"));
        it = loadedByDir.insert(key, families);
    }
    auto present = [&](const QString& family) { return it->contains(family) ? family : QString(); };
    return FontFamilies{
        .text = present(kTextFamily), .tabular = present(kTabularFamily), .condensed = present(kCondensedFamily)};
}

QString defaultFontsDir()
{
    return QStringLiteral(KESTROVEL_FONTS_DIR);
}

} // namespace kestrovel
