#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>

class QPainter;

namespace kestrovel {

// The signal strength of a found device as four bars, weakest first.
struct SignalBarsFrame {
    // The bottom-left corner of the first bar; the bars stand on this line.
    QPointF origin;
    // Full bars, 0..4 (PairingModel::signalLevel).
    int level = 0;
    QColor color;
};

inline constexpr qreal kSignalBarWidth = 3.0;
inline constexpr qreal kSignalBarGap = 2.0;
inline constexpr qreal kSignalBarHeights[4] = {4.0, 7.0, 10.0, 13.0};
// The faded bars above the level.
inline constexpr double kSignalBarFadedOpacity = 0.25;

// 18 x 13: the box the bars fill.
QSizeF signalBarsSize();
// Bar i from the left is drawn full when i < level, else faded.
void paintSignalBars(QPainter& painter, const SignalBarsFrame& frame);

} // namespace kestrovel
