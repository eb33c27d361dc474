#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace kestrovel::tools {

// One generated file, and where it goes under the assets folder.
struct AssetFile {
    QString relativePath; // e.g. "sprites_rear_giro/cyclist_0001.png"
    QByteArray png;
};

// The main of a generator: `<program> <assets folder>` writes every file under that folder, each replaced whole or
// not at all. Returns the process's exit code.
int writeAssetFiles(int argc, char** argv, const std::vector<AssetFile>& files);

} // namespace kestrovel::tools
