#pragma once

#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/sprite_pictures.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace kestrovel {

// Decodes one request; run on the pool with its own copy of the request, so it must not reach back into a widget.
using SpriteDecoder = std::function<SpritePictures(const SpriteDecodeRequest&)>;

// Runs the decoder on Qt's thread pool. The callers fire and forget their tasks, so nothing may escape: a decoder
// that throws writes `failureLine` to the log and answers nothing, and the pictures shown stay.
QCoro::Task<std::optional<SpritePictures>> decodeOnPool(SpriteDecoder decoder, SpriteDecodeRequest request,
                                                        QString failureLine);

// Installs decoded pictures into the sprite and lets go of the ones they replace on the pool, so the UI thread never
// frees a set of frames. True when the sprite took them.
bool installDecoded(CyclistSprite& sprite, SpritePictures pictures);

} // namespace kestrovel
