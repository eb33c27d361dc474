/*
 * Ticks advance the sprite's phase and, once pictures are loaded, ask for a repaint. A paint draws
 * what the sprite holds, then queues a decode through a zero-delay timer if the height or frame
 * set calls for one. The request runs on the pool, and the coroutine resumes to install the result
 * and repaint.
 */
#include "ui/scene/cyclist_sprite_view.h"

#include <QPainter>
#include <QPointer>

namespace kestrovel {

CyclistSpriteView::CyclistSpriteView(CyclistSpriteConfig config, const Clock& clock, Scheduler& scheduler,
                                     QWidget* parent) :
    QWidget(parent),
    m_sprite(std::move(config)),
    m_scheduler(scheduler),
    m_ticker(clock, scheduler)
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_ticker, &FrameTicker::ticked, this, &CyclistSpriteView::onTick);
}

void CyclistSpriteView::setConfig(CyclistSpriteConfig config)
{
    m_sprite.setConfig(std::move(config));
    update();
}

void CyclistSpriteView::setDecoder(Decoder decoder)
{
    m_decoder = std::move(decoder);
}

void CyclistSpriteView::onTick(double elapsedSeconds)
{
    m_sprite.tick(elapsedSeconds);
    if (m_sprite.loaded())
        update();
}

void CyclistSpriteView::paintEvent(QPaintEvent*)
{
    const double h = CyclistSprite::layoutHeight(height());
    QPainter painter(this);
    m_sprite.paint(painter, QRectF(0, 0, width(), h));
    painter.end();

    // Decoding starts once this frame is on screen, so a new size never holds up the frame that shows it.
    if (m_sprite.needsDecode(h, devicePixelRatioF()) && !m_afterFrame.isActive())
        m_afterFrame = m_scheduler.singleShot(Millis{0}, [this] { startDecode(); });
}

void CyclistSpriteView::startDecode()
{
    // The height is read afresh, as the view may have been resized since the paint that queued
    // this; the request comes back empty if no decode is needed any more.
    std::optional<SpriteDecodeRequest> request = m_sprite.requestDecode(CyclistSprite::layoutHeight(height()),
                                                                        devicePixelRatioF());
    if (request)
        decode(std::move(*request));
}

QCoro::Task<> CyclistSpriteView::decode(SpriteDecodeRequest request)
{
    QPointer<CyclistSpriteView> self = this;
    // Named, not a temporary: GCC 12 can destroy a temporary inside a co_await expression twice.
    QCoro::Task<std::optional<SpritePictures>> decoding = decodeOnPool(
        m_decoder, std::move(request), QStringLiteral("CyclistSpriteView: decoding the pictures failed"));
    std::optional<SpritePictures> pictures = co_await std::move(decoding);
    // The view may be gone by now, so the pointer is tested before any member is touched. Without
    // pictures the requested height still stands: after asking for 400 pixels, 430 starts no new
    // decode, 470 does.
    if (!self || !pictures)
        co_return;
    if (installDecoded(m_sprite, std::move(*pictures)))
        update();
}

} // namespace kestrovel
