// Draws our mark and the desktop icons under the given assets folder:  make_brand_assets <assets folder>
#include "brand/brand_art.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

using namespace kestrovel;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <assets folder>\n", argv[0]);
        return 2;
    }
    const QDir assets(QString::fromLocal8Bit(argv[1]));
    for (const tools::BrandFile& file : tools::brandFiles()) {
        const QString path = assets.filePath(file.relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.png) != file.png.size() || !out.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
