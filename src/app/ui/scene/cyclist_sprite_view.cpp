#include "ui/scene/cyclist_sprite_view.h"

#include "core/log.h"

#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace kestrovel {

namespace {

// The last references to pictures no longer shown, let go on the pool.
void releaseOnPool(std::vector<QImage> pictures)
{
    if (pictures.empty())
        return;
    QThreadPool::globalInstance()->start([pictures = std::move(pictures)]() mutable { pictures.clear(); });
}

} // namespace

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
    std::optional<SpriteDecodeRequest> request = m_sprite.requestDecode(CyclistSprite::layoutHeight(height()),
                                                                        devicePixelRatioF());
    if (request)
        decode(std::move(*request));
}

QCoro::Task<> CyclistSpriteView::decode(SpriteDecodeRequest request)
{
    QPointer<CyclistSpriteView> self = this;
    // The pool gets copies of the decoder and the request; the pictures come back as values.
    QFuture<SpritePictures> decoding = QtConcurrent::run(m_decoder, std::move(request));
    SpritePictures pictures;
    try {
        pictures = co_await decoding;
    } catch (...) {
        // Nobody awaits this task: nothing may escape it. The old pictures keep showing.
        logLine(QStringLiteral("CyclistSpriteView: decoding the pictures failed"));
        co_return;
    }
    if (!self)
        co_return;
    std::vector<QImage> replaced;
    if (m_sprite.install(std::move(pictures), &replaced))
        update();
    releaseOnPool(std::move(replaced));
}

} // namespace kestrovel
