/*
 * Registers the text and icon fonts with Qt and reports which expected families turned up. Each
 * loader keeps a function-local static record, one by folder and one by file, so repeated calls
 * answer from the record instead of registering again. A missing font is logged and yields an
 * empty family name rather than an error.
 */
#include "ui/kit/fonts.h"

#include "core/assets.h"
#include "core/log.h"
#include "ui/kit/icon.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

namespace kestrovel {

FontFamilies loadAppFonts(const QString& dir)
{
    // The font database is process-wide, so the record of what was loaded is too.
    static QHash<QString, QSet<QString>> loadedByDir;
    // The absolute path makes a relative and an absolute spelling of one folder share an entry.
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
        // An empty result is recorded too, so fonts added to the folder later are not picked up in
        // this process.
        it = loadedByDir.insert(key, families);
    }
    // Looks only at families that came from this folder: a copy installed on the system does not
    // count.
    auto present = [&](const QString& family) { return it->contains(family) ? family : QString(); };
    return FontFamilies{
        .text = present(kTextFamily), .tabular = present(kTabularFamily), .condensed = present(kCondensedFamily)};
}

QString defaultFontsDir()
{
    const QString found = findAsset(QStringLiteral("fonts"));
    // Never an empty path, which would read as the working folder.
    return found.isEmpty() ? QDir(defaultAssetRoots().sourceDir).filePath(QStringLiteral("fonts")) : found;
}

QStringList iconFontFiles()
{
    const QString name = QStringLiteral("MaterialIcons-Regular.ttf");
    QStringList files;
    if (const QString bundled = findAsset(QStringLiteral("fonts/") + name); !bundled.isEmpty())
        files.append(bundled);
    files.append(QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                           QStringLiteral("fonts/truetype/material-design-icons-iconfont/") + name));
    return files;
}

QString loadIconFont(const QStringList& files)
{
    static QHash<QString, QStringList> familiesByFile;
    for (const QString& file : files) {
        auto it = familiesByFile.find(file);
        if (it == familiesByFile.end()) {
            const int id = QFontDatabase::addApplicationFont(file);
            // A failed file is stored as an empty list, which keeps it from being tried again on
            // the next call.
            it = familiesByFile.insert(file, id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id));
        }
        if (it->contains(kIconFamily))
            return kIconFamily;
    }
    // The database also lists application fonts, so this finds the family if an earlier call
    // registered it from another file.
    if (QFontDatabase::families().contains(kIconFamily))
        return kIconFamily;
    logLine(QStringLiteral("fonts: no icon font; install fonts-material-design-icons-iconfont (scripts/setup.sh)"));
    return {};
}

FontFamilies loadAppFonts()
{
    FontFamilies families = loadAppFonts(defaultFontsDir());
    families.icons = loadIconFont();
    return families;
}

} // namespace kestrovel
