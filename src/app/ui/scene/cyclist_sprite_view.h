#pragma once

#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/frame_ticker.h"
#include "ui/scene/sprite_decoding.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

namespace kestrovel {

// A cyclist sprite as a widget (the kit preview, or a rider over the scene): its own ticker animates it, and after
// each frame whose height asks for it the pictures are decoded again at that height on Qt's thread pool. The old
// pictures keep showing until the new ones arrive; a result that a newer size has overtaken is dropped, and one
// that arrives after the view has gone is let go.
class CyclistSpriteView : public QWidget {
    Q_OBJECT
public:
    // The work that decodes a request, run on the pool with its own copy of the request: it must not reach back
    // into the view.
    using Decoder = SpriteDecoder;

    CyclistSpriteView(CyclistSpriteConfig config, const Clock& clock, Scheduler& scheduler, QWidget* parent = nullptr);

    void setConfig(CyclistSpriteConfig config);
    const CyclistSprite& sprite() const { return m_sprite; }
    // decodeSpritePictures() unless replaced; tests replace it to hold a decode or see where it runs.
    void setDecoder(Decoder decoder);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onTick(double elapsedSeconds);
    void startDecode();
    QCoro::Task<> decode(SpriteDecodeRequest request);

    CyclistSprite m_sprite;
    Scheduler& m_scheduler;
    FrameTicker m_ticker;
    TimerHandle m_afterFrame;
    Decoder m_decoder = decodeSpritePictures;
};

} // namespace kestrovel
