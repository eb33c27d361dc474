/*
 * Draws an elevation silhouette from two cached pictures, and narrows repaints when only the
 * progress moves. paintRouteProfile first draws the base picture, then the ridden shading clipped
 * at the progress, then the rider's line. Both pictures cover the whole route and are keyed by
 * route and colour, so progress never rebuilds them. The widget's setters compare old and new
 * values and pass the changed area to schedule, which records it and asks Qt for the repaint.
 */
#include "ui/views/route_profile.h"

#include "core/numbers.h"
#include "ui/kit/banded_polyline.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kMinRange = 20.0;
constexpr double kTall = 90.0;

struct Mapping {
    double total;
    double lo;
    double range;
    double w;
    double h;
    // Leaves 5 % of the height free at the top and bottom. At height 100 the lowest point lies at
    // y = 95 and one a full range higher at y = 5. Needs a total above 0, which paintRouteProfile
    // checks; the range is at least kMinRange.
    QPointF at(const RoutePoint& p) const
    {
        return {p.distanceMeters / total * w, h - (p.elevationMeters - lo) / range * 0.9 * h - 0.05 * h};
    }
};

Mapping mappingFor(const CourseRoute& route, QSizeF size)
{
    return {route.totalDistanceMeters(), route.minElevationMeters(), routeProfileRange(route), size.width(),
            size.height()};
}

// Runs from the bottom left corner over the points to the bottom right, so the fill reaches down
// to the base.
QPainterPath area(const CourseRoute& route, const Mapping& map)
{
    QPainterPath path(QPointF(0, map.h));
    for (const RoutePoint& p : route.points)
        path.lineTo(map.at(p));
    path.lineTo(map.w, map.h);
    path.closeSubpath();
    return path;
}

void paintBase(QPainter& painter, QSizeF size, const RouteProfileInputs& in, double scale)
{
    const Mapping map = mappingFor(in.route, size);
    const RouteProfileStyle style = routeProfileStyle(size.height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(area(in.route, map), withOpacity(in.color, style.fillOpacity));
    // A GPX route can have thousands of points: stroked in bands, in device pixels.
    BandedPolyline line(int(std::ceil(size.width() * scale)), style.lineWidth * scale / 2 + 1);
    for (const RoutePoint& p : in.route.points)
        line.append(map.at(p) * scale);
    // Points and pen width are already multiplied by the scale, so the painter is shrunk by the
    // same factor: at scale 2 a 2.4 wide line is stroked as 4.8 half-size units. The fill uses
    // unscaled coordinates and must come before this.
    painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
    const QPen pen(withOpacity(in.color, style.lineOpacity), style.lineWidth * scale, Qt::SolidLine, Qt::FlatCap,
                   Qt::RoundJoin);
    line.stroke(painter, pen, 0, line.bandCount() - 1, int(std::ceil(size.height() * scale)), false);
}

} // namespace

RouteProfileStyle routeProfileStyle(double height)
{
    if (height >= kTall)
        return {.fillOpacity = 0.10, .lineWidth = 2.0, .lineOpacity = 0.70};
    return {.fillOpacity = 0.38, .lineWidth = 2.4, .lineOpacity = 1.0};
}

double routeProfileRange(const CourseRoute& route)
{
    // Heights from 100 to 112 m give 20, not 12, so the top point reaches only 60 % of the drawn
    // span.
    return std::max(route.maxElevationMeters() - route.minElevationMeters(), kMinRange);
}

void paintRouteProfile(QPainter& painter, QSizeF size, const RouteProfileInputs& in, RouteProfileLayers* layers)
{
    // A route whose points all stand at distance 0 has no length to spread them over.
    if (in.route.points.size() < 2 || !(in.route.totalDistanceMeters() > 0) || size.isEmpty())
        return;
    const double scale = deviceScale(painter);
    // Without kept layers the pictures live for this call only.
    RouteProfileLayers local;
    RouteProfileLayers& kept = layers ? *layers : local;
    const RouteProfileLayers::Key key{in.route, in.color};
    painter.drawImage(QPointF(0, 0),
                      kept.base.get(key, size, scale, [&](QPainter& p) { paintBase(p, size, in, scale); }));

    // A progress that isn't finite counts as 0, which leaves the base picture alone.
    const double progress = std::clamp(finiteOr(in.progress, 0.0), 0.0, 1.0);
    if (progress <= 0)
        return;
    const QImage& ridden = kept.ridden.get(key, size, scale, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(area(in.route, mappingFor(in.route, size)), withOpacity(in.color, 0.30));
    });
    // The shading is clipped at x = W * progress with a smoothed edge: whole device columns before it, and the
    // column it cuts through at the share it covers.
    const double x = size.width() * progress;
    // With width 301, progress 0.5 and scale 1 the edge is 150.5: 150 columns are drawn in full
    // and the next one at opacity 0.5.
    const double edge = x * scale;
    const double whole = std::floor(edge);
    painter.save();
    painter.setClipRect(QRectF(0, 0, whole / scale, size.height()));
    painter.drawImage(QPointF(0, 0), ridden);
    if (edge > whole) {
        // Replaces the previous clip instead of adding to it, so the full columns aren't shaded
        // twice.
        painter.setClipRect(QRectF(whole / scale, 0, 1 / scale, size.height()));
        painter.setOpacity(edge - whole);
        painter.drawImage(QPointF(0, 0), ridden);
    }
    // Drops clip and opacity before the line, which straddles the edge and would otherwise be cut.
    painter.restore();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(in.color, 2.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    painter.restore();
}

RouteProfile::RouteProfile(qreal height, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(std::max(0, roundToInt(height)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RouteProfile::setRoute(CourseRoute route)
{
    if (route == m_inputs.route)
        return;
    m_inputs.route = std::move(route);
    schedule(rect());
}

void RouteProfile::setProgress(double progress)
{
    auto clamped = [](double p) { return std::clamp(finiteOr(p, 0.0), 0.0, 1.0); };
    // The value is stored as given, but compared clamped: going from 1.2 to 1.5 changes nothing on
    // screen and schedules nothing.
    const double before = clamped(std::exchange(m_inputs.progress, progress));
    const double after = clamped(progress);
    if (before == after) {
        m_scheduled = {};
        return;
    }
    // Only the shading's edge and the rider's line move: the columns between the two places, and the line's
    // width and smoothing around them.
    const double from = width() * std::min(before, after);
    const double to = width() * std::max(before, after);
    // At width 300, going from 0.5 to 0.51 repaints x = 148 to 155. The intersection trims what
    // sticks out at either end.
    schedule(QRectF(from - 2, 0, to - from + 4, height()).toAlignedRect() & rect());
}

void RouteProfile::setColor(const QColor& color)
{
    if (color == m_inputs.color)
        return;
    m_inputs.color = color;
    schedule(rect());
}

void RouteProfile::schedule(const QRegion& region)
{
    // Holds the latest request only, while Qt merges pending updates until the next paint.
    m_scheduled = region;
    update(region);
}

void RouteProfile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRouteProfile(painter, size(), m_inputs, &m_layers);
}

} // namespace kestrovel
