#pragma once

#include <QString>

namespace kestrovel {

// Where an app asset such as "assets/route/route_profile.json" is read from: the assets are compiled into the
// library as resources. Absolute paths and resource paths are returned unchanged, so tests can point at their own
// files.
QString assetPath(const QString& key);

// The real file of an asset that is not compiled into the library (the circuit video, which the video player reads
// from disk): KESTROVEL_ASSETS_DIR, the assets installed beside the program, the build tree's generated assets, then
// the source tree. Empty when none has it.
QString assetFile(const QString& key);

} // namespace kestrovel
