/*
 * Exercises the lookup of asset files across an override folder, an installed prefix and a source
 * tree, in that order of priority. Layout builds the three paths inside a temporary folder, and
 * touch creates files there, so the search runs against a real file system. The first two tests
 * pass explicit AssetRoots to the search functions; the last one checks how defaultAssetRoots
 * fills them from the running process.
 */
#include "core/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// Opening for writing is enough to create an empty file, but the parent folders have to exist
// first. A failed ASSERT leaves only this helper, so the calling test carries on with the failure
// recorded.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Three candidate places laid out as they would be: an override folder, an installed prefix and a source tree.
struct Layout {
    // Members are initialised in the order of declaration, and each path is built from those above
    // it, so root has to stay first and roots last. The temporary folder and its contents are
    // removed with the Layout. None of the three candidate folders exists until a test creates it.
    QTemporaryDir root;
    QString overrideDir = root.filePath(QStringLiteral("override"));
    QString prefix = root.filePath(QStringLiteral("prefix"));
    // The installed folder is derived from the executable's: prefix/bin leads to
    // prefix/share/kestrovel/assets.
    QString installed = prefix + QStringLiteral("/share/kestrovel/assets");
    QString source = root.filePath(QStringLiteral("source/assets"));
    AssetRoots roots{.overrideDir = overrideDir, .executableDir = prefix + QStringLiteral("/bin"), .sourceDir = source};
};

} // namespace

TEST(Assets, SearchesTheOverrideThenTheInstalledPrefixThenTheSourceTree)
{
    Layout layout;
    ASSERT_TRUE(layout.root.isValid());
    // The list names candidates without checking the disk, as none of these folders exists yet.
    EXPECT_EQ(assetSearchDirs(layout.roots), (QStringList{layout.overrideDir, layout.installed, layout.source}));

    struct Case {
        const char* name;
        bool inOverride;
        bool inInstalled;
        bool inSource;
        QString expectedDir;
    };
    const Case cases[] = {
        {"everywhere", true, true, true, layout.overrideDir},
        {"installed and source", false, true, true, layout.installed},
        {"override and source", true, false, true, layout.overrideDir},
        {"source only", false, false, true, layout.source},
        {"installed only", false, true, false, layout.installed},
        {"nowhere", false, false, false, QString()},
    };
    for (const Case& c : cases) {
        // Each case has a file name of its own, so files left by earlier cases in the shared
        // layout cannot satisfy a later one.
        const QString relative = QStringLiteral("fonts/") + QString::fromLatin1(c.name) + QStringLiteral(".ttf");
        if (c.inOverride)
            touch(layout.overrideDir + u'/' + relative);
        if (c.inInstalled)
            touch(layout.installed + u'/' + relative);
        if (c.inSource)
            touch(layout.source + u'/' + relative);
        // A file found nowhere must give an empty string, not a path that does not exist.
        const QString expected = c.expectedDir.isEmpty() ? QString() : c.expectedDir + u'/' + relative;
        EXPECT_EQ(findAsset(relative, layout.roots), expected) << c.name;
    }
    EXPECT_EQ(findAsset(QStringLiteral("fonts"), layout.roots), layout.overrideDir + QStringLiteral("/fonts"))
        << "folders are found like files";
}

TEST(Assets, EmptyRootsAreSkippedAndTheFolderIsTheFirstThatExists)
{
    Layout layout;
    ASSERT_TRUE(layout.root.isValid());
    // The folders are created from the lowest priority to the highest, so each new one has to take
    // over the answer from the one before.
    EXPECT_TRUE(assetsDir(layout.roots).isEmpty());
    QDir().mkpath(layout.source);
    EXPECT_EQ(assetsDir(layout.roots), layout.source);
    QDir().mkpath(layout.installed);
    EXPECT_EQ(assetsDir(layout.roots), layout.installed);
    QDir().mkpath(layout.overrideDir);
    EXPECT_EQ(assetsDir(layout.roots), layout.overrideDir);

    // An unset root adds no entry at all; with every root empty there is nowhere to search, and
    // the lookup finds nothing.
    EXPECT_EQ(assetSearchDirs(AssetRoots{.sourceDir = layout.source}), QStringList{layout.source});
    EXPECT_TRUE(assetSearchDirs(AssetRoots{}).isEmpty());
    EXPECT_TRUE(findAsset(QStringLiteral("fonts"), AssetRoots{}).isEmpty());
}

TEST(Assets, TheRunsRootsComeFromTheEnvironmentTheExecutableAndTheSourceTree)
{
    // The variable belongs to the whole process, so its value is kept and put back for later
    // tests. A null array means it was not set, in which case it stays unset.
    const QByteArray before = qgetenv("KESTROVEL_ASSETS_DIR");
    qputenv("KESTROVEL_ASSETS_DIR", "/somewhere/assets");
    // The roots are read while the variable is set and keep that override after it is removed, so
    // the checks at the end can still use them.
    const AssetRoots roots = defaultAssetRoots();
    EXPECT_EQ(roots.overrideDir, QStringLiteral("/somewhere/assets"));
    qunsetenv("KESTROVEL_ASSETS_DIR");
    EXPECT_TRUE(defaultAssetRoots().overrideDir.isEmpty());
    if (!before.isNull())
        qputenv("KESTROVEL_ASSETS_DIR", before);

    EXPECT_EQ(roots.executableDir, QCoreApplication::applicationDirPath());
    // This looks for a real file, so the source tree has to be present where the test runs.
    EXPECT_TRUE(QFileInfo(roots.sourceDir + QStringLiteral("/fonts/make_tabular.py")).exists())
        << roots.sourceDir.toStdString();
}
