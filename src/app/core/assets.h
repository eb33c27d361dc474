#pragma once

#include <QString>
#include <QStringList>

namespace kestrovel {

// The places where the app's assets (fonts, images) may live, most specific first.
struct AssetRoots {
    // The folder named by KESTROVEL_ASSETS_DIR; empty when unset.
    QString overrideDir;
    // The folder of the running executable; empty without an application object.
    QString executableDir;
    // The source tree's assets folder, for runs from a build folder.
    QString sourceDir;

    bool operator==(const AssetRoots&) const = default;
};

// The roots of this run: the environment, the executable's folder and the source tree the build came from.
AssetRoots defaultAssetRoots();

// The folders searched, in order: the override, <prefix>/share/kestrovel/assets for an executable in <prefix>/bin,
// then the source tree. Empty roots are left out.
QStringList assetSearchDirs(const AssetRoots& roots);

// The path of `relative` (a file or a folder) in the first searched folder that has it; empty when none has.
QString findAsset(const QString& relative, const AssetRoots& roots = defaultAssetRoots());

// The first searched folder that exists; empty when none does.
QString assetsDir(const AssetRoots& roots = defaultAssetRoots());

} // namespace kestrovel
