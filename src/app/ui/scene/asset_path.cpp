/*
 * Turns asset keys into resource names or into files found on disk.
 */
#include "ui/scene/asset_path.h"

#include "core/assets.h"

#include <QDir>
#include <QFileInfo>

namespace kestrovel {

QString assetPath(const QString& key)
{
    if (key.startsWith(QLatin1Char(':')) || QDir::isAbsolutePath(key))
        return key;
    // "assets/a.json" becomes ":/assets/a.json".
    return QStringLiteral(":/") + key;
}

QString assetFile(const QString& key)
{
    // An absolute path is never searched for elsewhere.
    if (QDir::isAbsolutePath(key))
        return QFileInfo::exists(key) ? key : QString();
    QString relative = key;
    // The search takes names without the leading folder: "assets/a.mp4" is looked up as "a.mp4".
    if (relative.startsWith(QLatin1String("assets/")))
        relative.remove(0, int(qstrlen("assets/")));
    const QString found = findAsset(relative);
    if (!found.isEmpty())
        return found;
    // Generated assets too large to commit land in the build tree.
    return findAsset(relative, AssetRoots{.overrideDir = QStringLiteral(KESTROVEL_BUILD_ASSETS_DIR)});
}

} // namespace kestrovel
