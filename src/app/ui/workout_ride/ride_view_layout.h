#pragma once

#include <QRectF>
#include <QSizeF>

namespace kestrovel {

enum class RideLayout { Scene, Cockpit };

// The scene layout needs a window of at least 560 x 460; smaller ones get the cockpit.
inline constexpr double kSceneMinWidth = 560.0;
inline constexpr double kSceneMinHeight = 460.0;
RideLayout rideLayoutFor(QSizeF available);

// Where the scene layout's displays stand in a view of `size` (the scene fills it all).
struct SceneGeometry {
    double graphHeight = 0.0;
    // The widest the broadcast cluster may be before it is drawn at 80 %.
    double clusterWidth = 0.0;
    // The cluster's bottom-left corner.
    QPointF clusterAnchor;
    QRectF graph;
    QRectF sign;
    // The band the target gauges take; their own width is placed inside it.
    QRectF gauges;
    // The darkening behind the bottom displays; empty in focus mode.
    QRectF shade;
    QPointF stepsList;
    // The top-right corner of the top controls.
    QPointF controlsTopRight;

    bool operator==(const SceneGeometry&) const = default;
};

inline constexpr double kSignMaxWidth = 460.0;
inline constexpr double kSignHeight = 88.0;
inline constexpr double kClusterScale = 0.8;
inline constexpr double kGraphOpacity = 0.9;

// `gaugesWidth` is how wide the gauges are (one or two of them).
SceneGeometry sceneGeometry(QSizeF size, bool focusMode, double gaugesWidth);

// The cockpit's spacing: short below 560 px of height, with tighter gaps, a lower graph and no telemetry strip.
struct CockpitGeometry {
    bool isShort = false;
    double gap = 12.0;
    double graphHeight = 100.0;
    bool telemetry = true;
    double inset = 20.0;

    bool operator==(const CockpitGeometry&) const = default;
};
CockpitGeometry cockpitGeometry(QSizeF size);

} // namespace kestrovel
