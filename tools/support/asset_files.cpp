/*
 * Writes the given files in list order and stops at the first failure, leaving those already
 * written in place.
 */
#include "support/asset_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace kestrovel::tools {

int writeAssetFiles(int argc, char** argv, const std::vector<AssetFile>& files)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <assets folder>\n", argv[0]);
        return 2;
    }
    const QDir assets(QString::fromLocal8Bit(argv[1]));
    for (const AssetFile& file : files) {
        const QString path = assets.filePath(file.relativePath);
        // Opening a file does not create its folders.
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile out(path);
        // Until commit() the bytes sit in a temporary file, so a short write leaves any earlier
        // file as it was.
        if (!out.open(QIODevice::WriteOnly) || out.write(file.png) != file.png.size() || !out.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}

} // namespace kestrovel::tools
