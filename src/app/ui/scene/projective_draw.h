#pragma once

#include <QImage>
#include <QTransform>

#include <span>
#include <vector>

namespace kestrovel {

// The columns of one picture row that are not transparent: [left, right), none when right <= left.
struct OpaqueRow {
    int left = 0;
    int right = 0;

    bool operator==(const OpaqueRow&) const = default;
};

// Per row of a premultiplied picture, the columns from its first to its last pixel that is not transparent.
std::vector<OpaqueRow> opaqueRows(const QImage& picture);

// Draws `source` into `out` (both premultiplied ARGB; every pixel of `out` is replaced) through a projective
// `sourceToOut` from source to out pixels, filtered bilinearly in 1/256 texel steps. Only positions whose four
// neighbouring texels lie in the picture are sampled, so `source` needs a transparent outer ring to show all of
// itself; a picture over 32000 texels wide or high is not drawn. Given `rows` (opaqueRows of `source`), out pixels that
// can only see transparent texels are cleared without sampling, with the same result.
//
// Far cheaper than the painter's projective image draw, which is what makes a sprite turning every frame affordable.
void drawProjected(QImage& out, const QImage& source, const QTransform& sourceToOut,
                   std::span<const OpaqueRow> rows = {});

} // namespace kestrovel
