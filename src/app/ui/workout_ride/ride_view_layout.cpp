/*
 * Computes both layouts' measures from the view's size alone, plus focus mode and the gauges'
 * width for the scene. The functions keep no state, so equal arguments give equal results.
 */
#include "ui/workout_ride/ride_view_layout.h"

#include <algorithm>

namespace kestrovel {

RideLayout rideLayoutFor(QSizeF available)
{
    return available.width() >= kSceneMinWidth && available.height() >= kSceneMinHeight ? RideLayout::Scene
                                                                                        : RideLayout::Cockpit;
}

SceneGeometry sceneGeometry(QSizeF size, bool focusMode, double gaugesWidth)
{
    const double w = size.width();
    const double h = size.height();
    SceneGeometry g;
    // At 1000 x 700 the graph is 112 high and the cluster at most 280 wide. Scaled by 0.8 that is
    // 224, so the graph starts at x 256, is 736 wide and has its top at y 576.
    g.graphHeight = std::clamp(0.16 * h, 72.0, 120.0);
    g.clusterWidth = std::clamp(0.42 * w, 0.0, 280.0);
    g.clusterAnchor = {16.0, h - 14.0};
    const double graphLeft = kClusterScale * g.clusterWidth + 32.0;
    g.graph = QRectF(graphLeft, h - 12.0 - g.graphHeight, std::max(0.0, w - 8.0 - graphLeft), g.graphHeight);
    const double signWidth = std::clamp(w - 400.0, 0.0, kSignMaxWidth);
    g.sign = QRectF((w - signWidth) / 2.0, 10.0, signWidth, kSignHeight);
    // Runs from y 124 to 8 above the graph: 444 high at 1000 x 700, ending at 568.
    const double band = std::max(0.0, h - 124.0 - (g.graphHeight + 12.0 + 8.0));
    const double gaugesLeft = focusMode ? (w - gaugesWidth) / 2.0 : w - 12.0 - gaugesWidth;
    g.gauges = QRectF(gaugesLeft, 124.0, gaugesWidth, band);
    if (!focusMode)
        g.shade = QRectF(0.0, h * (1.0 - 0.34), w, h * 0.34);
    g.stepsList = {8.0, 8.0};
    g.controlsTopRight = {w - 8.0, 8.0};
    return g;
}

// The inset keeps its default in both forms. A height of exactly 560 is not short.
CockpitGeometry cockpitGeometry(QSizeF size)
{
    CockpitGeometry g;
    g.isShort = size.height() < 560.0;
    g.gap = g.isShort ? 6.0 : 12.0;
    g.graphHeight = g.isShort ? 72.0 : 100.0;
    g.telemetry = !g.isShort;
    return g;
}

} // namespace kestrovel
