/*
 * Stacks the lockup over the ring and keeps the pair centred with equal stretches above and below,
 * over a background filled at each paint.
 */
#include "app/splash_screen.h"

#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/progress_ring.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kestrovel {

// The lockup and ring read m_theme, not the parameter, which has been moved from; m_theme must
// stay declared before both.
SplashScreen::SplashScreen(const Clock& clock, Scheduler& scheduler, Theme theme, QWidget* parent) :
    Page(parent),
    m_theme(std::move(theme)),
    m_lockup(new KestrovelLockup(kLockupSize, m_theme, this)),
    m_ring(new ProgressRing(clock, scheduler, {.diameter = kRingDiameter, .strokeWidth = kRingStroke}, m_theme, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(m_lockup, 0, Qt::AlignHCenter);
    layout->addSpacing(kGap);
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_theme.pageBackground);
}

} // namespace kestrovel
