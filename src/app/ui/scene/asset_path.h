#pragma once

#include <QString>

namespace kestrovel {

// Where an app asset such as "assets/route/route_profile.json" is read from: the assets are compiled into the
// library as resources. Absolute paths and resource paths are returned unchanged, so tests can point at their own
// files.
QString assetPath(const QString& key);

} // namespace kestrovel
