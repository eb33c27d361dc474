/*
 * Draws the signal bars upwards from a shared baseline; a level of 0 fades all four.
 */
#include "ui/pairing/signal_bars.h"

#include <QPainter>

namespace kestrovel {

QSizeF signalBarsSize()
{
    return {4 * kSignalBarWidth + 3 * kSignalBarGap, kSignalBarHeights[3]};
}

void paintSignalBars(QPainter& painter, const SignalBarsFrame& frame)
{
    QColor faded = frame.color;
    // Scales the colour's own alpha: 0.8 becomes 0.2, so a translucent colour fades too.
    faded.setAlphaF(frame.color.alphaF() * kSignalBarFadedOpacity);
    for (int i = 0; i < 4; ++i) {
        const qreal height = kSignalBarHeights[i];
        const QRectF bar(frame.origin.x() + i * (kSignalBarWidth + kSignalBarGap), frame.origin.y() - height,
                         kSignalBarWidth, height);
        painter.fillRect(bar, i < frame.level ? frame.color : faded);
    }
}

} // namespace kestrovel
