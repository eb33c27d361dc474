#pragma once

#include "support/asset_files.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

namespace kestrovel::tools {

// Our rider seen from behind, drawn from code: 30 pictures of one crank revolution (frame 0 has the right crank
// straight up), the tyre touching the bottom row at the centre, 280 x 360 pixels (width to height 0.78).
constexpr int kRiderFrames = 30;
constexpr int kRiderWidth = 280;
constexpr int kRiderHeight = 360;

enum class RiderKit {
    // The own rider: the jersey is the neutral grey of its jersey layer, which the app tints with the kit colour.
    Own,
    // The other riders: one team kit painted in.
    Team,
};

QImage drawRiderFrame(int frame, RiderKit kit);
// Greyscale inside the visible jersey, transparent elsewhere.
QImage drawJerseyLayer(int frame);

// PNG bytes, compressed as far as PNG goes; the same image gives the same bytes.
QByteArray encodePng(const QImage& image);

// The three frame sets: the own rider's frames and jersey layers, and the other riders' frames.
std::vector<AssetFile> riderSpriteFiles();

} // namespace kestrovel::tools
