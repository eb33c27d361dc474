#pragma once

#include "ui/scene/projective_draw.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kestrovel {

// What a sprite asks to have decoded: its asset keys and the device-pixel height to decode them at (their own size
// at 0). The ticket tells a sprite's requests apart, so that a result a newer request has overtaken is recognised.
struct SpriteDecodeRequest {
    std::uint64_t ticket = 0;
    QStringList framePaths;
    QStringList jerseyPaths; // empty without the jersey layer
    int height = 0;
    QColor tint; // what the jersey layer is multiplied by

    bool operator==(const SpriteDecodeRequest&) const = default;
};

// One frame made ready to draw: the jersey layer laid on, cut to what is not transparent.
struct SpritePicture {
    QImage image;                // the cut
    QPoint offset;               // of the cut within the frame, in decoded pixels
    std::vector<OpaqueRow> rows; // of the cut
};

// The pictures of one request, in its order, premultiplied; a picture that cannot be read is null and draws
// nothing. `composed` holds each frame made ready with the request's tint.
struct SpritePictures {
    std::uint64_t ticket = 0;
    int height = 0;
    QColor tint;
    std::vector<QImage> frames;
    std::vector<QImage> jersey;
    std::vector<SpritePicture> composed;
};

// Decodes every picture of a request and makes each frame ready to draw. Pure work on values, safe on any thread:
// CyclistSpriteView runs it on Qt's thread pool. It touches no QObject, no QPixmap and no cache.
SpritePictures decodeSpritePictures(const SpriteDecodeRequest& request);

// The frame with the jersey layer (unless null) multiplied by `tint` laid over it, cut to what is not transparent
// with a transparent texel kept round. Empty for a null frame.
SpritePicture composeSpritePicture(const QImage& frame, const QImage& jersey, const QColor& tint);

// A layer multiplied by a colour: each colour channel scaled by the colour's, transparency kept as it was, so only
// the layer's own pixels take the tint.
QImage multiplyTint(const QImage& layer, const QColor& colour);

} // namespace kestrovel
