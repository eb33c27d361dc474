#pragma once

#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/frame_ticker.h"

#include <QWidget>

namespace kestrovel {

// A cyclist sprite as a widget (the kit preview, or a rider over the scene): its own ticker animates it, and after
// each frame whose height asks for it the pictures are decoded again at that height.
class CyclistSpriteView : public QWidget {
    Q_OBJECT
public:
    CyclistSpriteView(CyclistSpriteConfig config, const Clock& clock, Scheduler& scheduler, QWidget* parent = nullptr);

    void setConfig(CyclistSpriteConfig config);
    const CyclistSprite& sprite() const { return m_sprite; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onTick(double elapsedSeconds);

    CyclistSprite m_sprite;
    Scheduler& m_scheduler;
    FrameTicker m_ticker;
    TimerHandle m_afterFrame;
};

} // namespace kestrovel
