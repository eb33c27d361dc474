/*
 * Runs a sprite decoder on the thread pool, turning an exception into a log line and an empty
 * result, and installs decoded pictures in a sprite, leaving the pool to release the replaced
 * images.
 */
#include "ui/scene/sprite_decoding.h"

#include "core/log.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace kestrovel {

QCoro::Task<std::optional<SpritePictures>> decodeOnPool(SpriteDecoder decoder, SpriteDecodeRequest request,
                                                        QString failureLine)
{
    QFuture<SpritePictures> decoding = QtConcurrent::run(std::move(decoder), std::move(request));
    try {
        co_return co_await decoding;
    } catch (...) {
        // The future carries the decoder's exception, and co_await throws it again in this
        // coroutine.
        logLine(failureLine);
    }
    co_return std::nullopt;
}

bool installDecoded(CyclistSprite& sprite, SpritePictures pictures)
{
    std::vector<QImage> replaced;
    const bool installed = sprite.install(std::move(pictures), &replaced);
    // The last references to pictures no longer shown.
    if (!replaced.empty())
        QThreadPool::globalInstance()->start([replaced = std::move(replaced)]() mutable { replaced.clear(); });
    return installed;
}

} // namespace kestrovel
