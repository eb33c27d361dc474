/*
 * Checks the desktop entry, the icon set and the layout that an install produces. The paths of the
 * sources, the build folder and the cmake program are macros set by the build. The first tests
 * read the source files directly; the last runs a real install into a temporary prefix, compares
 * it with those sources and then asks findAsset to find the assets from the installed bin folder
 * alone. It needs a configured and built tree, because the install step copies from there.
 */
#include "core/assets.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace kestrovel;

namespace {

// Reads just the keys of the [Desktop Entry] group, so a Name or Exec in another group cannot
// overwrite the main one. A repeated key keeps its last value. A file that cannot be opened gives
// an empty map, which fails the first key lookup in the test.
std::map<QString, QString> desktopEntry(const QString& path)
{
    std::map<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // A group header switches reading on or off for the lines after it. Other lines are split
        // at their first equals sign only, so "Exec=env A=1 app" would give the key "Exec" and the
        // value "env A=1 app".
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains(QLatin1Char('=')))
            keys[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
    }
    return keys;
}

// The icon sizes that the brand generator wrote, as "48x48" folder names.
QStringList iconSizes()
{
    return QDir(QStringLiteral(KESTROVEL_BRAND_DIR "/hicolor")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

TEST(DesktopFile, StartsTheProgramUnderItsNameWithItsIcon)
{
    const auto keys = desktopEntry(QStringLiteral(KESTROVEL_DESKTOP_FILE));
    const std::pair<const char*, const char*> expected[] = {
        {"Type", "Application"}, {"Name", "Kestrovel"}, {"Exec", "kestrovel"},
        {"Icon", "kestrovel"},   {"Terminal", "false"},
    };
    for (const auto& [key, value] : expected) {
        const auto found = keys.find(QString::fromLatin1(key));
        // Stops the test here, because the next check would otherwise dereference the end
        // iterator.
        ASSERT_NE(found, keys.end()) << key;
        EXPECT_EQ(found->second, QString::fromLatin1(value)) << key;
    }
    EXPECT_TRUE(keys.count(QStringLiteral("Categories")));
}

TEST(DesktopFile, TheIconExistsInEverySizeItsFolderNames)
{
    const QStringList sizes = iconSizes();
    // These two sizes also guard the loop below, which would pass without checking anything if the
    // icon folder were missing or empty.
    EXPECT_TRUE(sizes.contains(QStringLiteral("48x48")));
    EXPECT_TRUE(sizes.contains(QStringLiteral("256x256")));
    for (const QString& size : sizes) {
        const QImage icon(QStringLiteral(KESTROVEL_BRAND_DIR "/hicolor/%1/apps/kestrovel.png").arg(size));
        ASSERT_FALSE(icon.isNull()) << size.toStdString();
        // The picture's real size must match its folder: an icon in "48x48" has to measure 48 by
        // 48 pixels.
        EXPECT_EQ(QStringLiteral("%1x%2").arg(icon.width()).arg(icon.height()), size);
    }
}

QStringList filesUnder(const QString& path)
{
    QStringList files;
    // Hidden files are skipped by default, and the dotfile check in the install test would then
    // have nothing to find.
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Paths are given relative to the folder, so the name of the temporary prefix cannot influence
    // checks on the text of a path.
    while (it.hasNext())
        files << QDir(path).relativeFilePath(it.next());
    return files;
}

// An install into a fresh prefix lays out what the app's asset lookup and the desktop expect.
TEST(Install, LaysOutTheAssetsDesktopFileAndIconsWhereTheyAreLookedFor)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    // Error output is merged in so that a failed install prints its reason with the exit code
    // check.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(
        QStringLiteral(KESTROVEL_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(KESTROVEL_BUILD_DIR), QStringLiteral("--prefix"), prefix.path()});
    // False means that cmake did not start or took longer than two minutes. The exit code says
    // something only after this has passed.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QDir root(prefix.path());
    QFile installedDesktop(root.filePath(QStringLiteral("share/applications/kestrovel.desktop")));
    QFile sourceDesktop(QStringLiteral(KESTROVEL_DESKTOP_FILE));
    ASSERT_TRUE(installedDesktop.open(QIODevice::ReadOnly));
    ASSERT_TRUE(sourceDesktop.open(QIODevice::ReadOnly));
    EXPECT_EQ(installedDesktop.readAll(), sourceDesktop.readAll());
    for (const QString& size : iconSizes()) {
        EXPECT_TRUE(root.exists(QStringLiteral("share/icons/hicolor/%1/apps/kestrovel.png").arg(size)))
            << size.toStdString();
    }

    // As the installed program would look: from <prefix>/bin, with no override and no source tree.
    const AssetRoots installed{.executableDir = root.filePath(QStringLiteral("bin"))};
    // Seen from bin, this is ../share/kestrovel/assets. Comparing full paths shows that the lookup
    // found the installed copy and not the one in the source tree.
    const QString assets = root.filePath(QStringLiteral("share/kestrovel/assets"));
    EXPECT_EQ(findAsset(QStringLiteral("route/route_profile.json"), installed),
              assets + QStringLiteral("/route/route_profile.json"));
    EXPECT_EQ(findAsset(QStringLiteral("sprites_rear/cyclist_0001.png"), installed),
              assets + QStringLiteral("/sprites_rear/cyclist_0001.png"));
    EXPECT_EQ(findAsset(QStringLiteral("brand/marca.png"), installed), assets + QStringLiteral("/brand/marca.png"));
    // The list is taken from the source folder, so a font added there is covered without a change
    // here.
    const QStringList sourceFonts
        = QDir(QStringLiteral(KESTROVEL_BRAND_DIR "/../fonts")).entryList({QStringLiteral("*.ttf")}, QDir::Files);
    for (const QString& font : sourceFonts)
        EXPECT_FALSE(findAsset(QStringLiteral("fonts/") + font, installed).isEmpty()) << font.toStdString();

    // Only what the app reads: no generator scripts, no dotfiles, the icons only under share/icons.
    for (const QString& file : filesUnder(assets)) {
        EXPECT_FALSE(file.endsWith(QLatin1String(".py"))) << file.toStdString();
        EXPECT_FALSE(QFileInfo(file).fileName().startsWith(QLatin1Char('.'))) << file.toStdString();
        EXPECT_FALSE(file.contains(QLatin1String("hicolor"))) << file.toStdString();
    }

    // Once the host program exists, it finds the app library beside it.
    const QString program = root.filePath(QStringLiteral("bin/kestrovel"));
    // A build without the host program installs no such file, and the checks on its library are
    // then skipped.
    if (QFileInfo::exists(program)) {
        EXPECT_FALSE(QDir(root.filePath(QStringLiteral("lib")))
                         .entryList({QStringLiteral("libkestrovel_app.so*")}, QDir::Files)
                         .isEmpty());
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
        ASSERT_TRUE(readelf.waitForFinished(30000));
        // The loader replaces $ORIGIN with the program's own folder, so bin/kestrovel looks in
        // bin/../lib wherever the prefix lies. The brackets that readelf prints around the path
        // make sure that it is the whole entry and not one part of a longer list.
        EXPECT_TRUE(readelf.readAllStandardOutput().contains("[$ORIGIN/../lib]"));
    }
}

} // namespace
