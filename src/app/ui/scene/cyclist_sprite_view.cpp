#include "ui/scene/cyclist_sprite_view.h"

#include <QPainter>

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

    // Decoding waits until this frame is on screen, so a new size never holds up the frame that shows it.
    if (m_sprite.needsDecode(h, devicePixelRatioF()) && !m_afterFrame.isActive()) {
        m_afterFrame = m_scheduler.singleShot(Millis{0}, [this] {
            if (m_sprite.fitHeight(CyclistSprite::layoutHeight(height()), devicePixelRatioF()))
                update();
        });
    }
}

} // namespace kestrovel
