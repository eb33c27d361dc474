#pragma once

#include "support/asset_files.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace kestrovel::tools {

// Our mark drawn from code: a slanted "K" whose upper arm is a kestrel's swept wing, in the theme's primary colour
// on transparent, square. Every size is drawn from the same outline rather than scaled down, so the small icons
// stay crisp.
QImage drawBrandMark(int side);

// The in-app mark "brand/marca.png" and the desktop icons in the hicolor sizes.
std::vector<AssetFile> brandFiles();

} // namespace kestrovel::tools
