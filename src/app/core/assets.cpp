/*
 * Locates asset files by trying candidate folders in priority order. assetSearchDirs only builds
 * the list; findAsset and assetsDir check the disk, on every call.
 */
#include "core/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kestrovel {

AssetRoots defaultAssetRoots()
{
    // applicationDirPath needs an application object, hence the empty fallback.
    return AssetRoots{
        .overrideDir = qEnvironmentVariable("KESTROVEL_ASSETS_DIR"),
        .executableDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString(),
        .sourceDir = QStringLiteral(KESTROVEL_SOURCE_ASSETS_DIR),
    };
}

QStringList assetSearchDirs(const AssetRoots& roots)
{
    QStringList dirs;
    if (!roots.overrideDir.isEmpty())
        dirs.append(QDir::cleanPath(roots.overrideDir));
    if (!roots.executableDir.isEmpty())
        dirs.append(QDir::cleanPath(roots.executableDir + QStringLiteral("/../share/kestrovel/assets")));
    if (!roots.sourceDir.isEmpty())
        dirs.append(QDir::cleanPath(roots.sourceDir));
    return dirs;
}

QString findAsset(const QString& relative, const AssetRoots& roots)
{
    // Each asset is looked up on its own, so an override folder holding a single file replaces
    // just that one. assetsDir instead stops at the first existing folder, whatever it contains.
    for (const QString& dir : assetSearchDirs(roots)) {
        const QString path = QDir(dir).filePath(relative);
        if (QFileInfo::exists(path))
            return QDir::cleanPath(path);
    }
    return {};
}

QString assetsDir(const AssetRoots& roots)
{
    for (const QString& dir : assetSearchDirs(roots)) {
        if (QFileInfo(dir).isDir())
            return dir;
    }
    return {};
}

} // namespace kestrovel
