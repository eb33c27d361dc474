#pragma once

#include "ui/kit/page.h"
#include "ui/kit/theme.h"

namespace kestrovel {

class Clock;
class KestrovelLockup;
class ProgressRing;
class Scheduler;

// The root screen while the app starts: the lockup at size 72, a 20 px gap and a 22 px ring, centred on the page
// background. It asks nothing of the store, so it paints while the database worker opens the file.
class SplashScreen final : public Page {
    Q_OBJECT
public:
    static constexpr qreal kLockupSize = 72.0;
    static constexpr int kGap = 20;
    static constexpr qreal kRingDiameter = 22.0;
    static constexpr qreal kRingStroke = 2.0;

    // The clock and scheduler drive the ring and must outlive the screen.
    SplashScreen(const Clock& clock, Scheduler& scheduler, Theme theme = {}, QWidget* parent = nullptr);

    KestrovelLockup* lockup() const { return m_lockup; }
    ProgressRing* ring() const { return m_ring; }

    bool allowsBack() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme m_theme;
    KestrovelLockup* m_lockup;
    ProgressRing* m_ring;
};

} // namespace kestrovel
