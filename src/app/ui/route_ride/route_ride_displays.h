#pragma once

#include "multiplayer/nearby_rider.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace kestrovel {

// Where the route ride view puts its parts in a view of `size`.
struct RouteRideGeometry {
    // S = clamp(0.1 H, 30, 68).
    double stripHeight = 0.0;
    // G = clamp(0.42 W, 0, 280): the widest the cluster may be.
    double clusterWidth = 0.0;
    QRectF strip;
    QRectF shade;
    // The right edge and top of the column of the nearby and climb panels.
    QPointF columnTopRight;
    QPointF chipTopLeft;
    // The cluster's bottom-left corner.
    QPointF clusterBottomLeft;

    bool operator==(const RouteRideGeometry&) const = default;
};
RouteRideGeometry routeRideGeometry(QSizeF size);

inline constexpr double kNearbyPanelMaxWidth = 236.0;
inline constexpr double kSideColumnMaxWidth = 280.0;
inline constexpr double kClimbPanelOpacity = 0.9;
inline constexpr double kStripOpacity = 0.45;
inline constexpr QRgb kAheadBlue = 0xFF3498DB;
inline constexpr QRgb kBehindAmber = 0xFFFFD166;

// One rider of "CERCA" as drawn.
struct NearbyRowFrame {
    bool ahead = true;
    // "+12 m", "-4 m".
    QString gap;
    QString name;
    std::optional<QString> watts;

    bool operator==(const NearbyRowFrame&) const = default;
};
NearbyRowFrame nearbyRowFrame(const NearbyRider& rider);

struct NearbyPanelFrame {
    std::vector<NearbyRowFrame> rows;
    bool operator==(const NearbyPanelFrame&) const = default;
};
// The six riders nearest by |gap| (list order on ties).
NearbyPanelFrame nearbyPanelFrame(const std::vector<NearbyRider>& riders);
QSizeF nearbyPanelSize(const NearbyPanelFrame& frame, const Theme& theme);
// The top of each row inside the panel.
double nearbyRowTop(int index, const Theme& theme);
inline constexpr double kNearbyRowHeight = 18.0;
void paintNearbyPanel(QPainter& painter, QSizeF area, const NearbyPanelFrame& frame, const Theme& theme);

// "12.3 / 50 km": the ridden distance (laps included) over the route's length.
QString distanceChipText(double riddenMeters, double totalMeters);
QSizeF distanceChipSize(const QString& text, const Theme& theme);
void paintDistanceChip(QPainter& painter, QSizeF area, const QString& text, const Theme& theme);

inline constexpr QRgb kRideOnOrange = 0xFFF97316;
// The Ride-On banner centred at the top of `area`, 12 px down.
QRectF rideOnBannerRect(QSizeF area, const QString& text, const Theme& theme);
void paintRideOnBanner(QPainter& painter, QSizeF area, const QString& text, const Theme& theme);

} // namespace kestrovel
