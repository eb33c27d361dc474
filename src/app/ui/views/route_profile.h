#pragma once

#include "domain/course_route.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QRegion>
#include <QWidget>

class QPainter;

namespace kestrovel {

// The elevation profile of a whole route as a filled silhouette, the part ridden shaded up to `progress` and the
// rider's place marked with a line.
struct RouteProfileInputs {
    CourseRoute route;
    // Fraction of the route, clamped into [0, 1] before drawing.
    double progress = 0;
    QColor color = Theme{}.primary;

    bool operator==(const RouteProfileInputs&) const = default;
};

// The look by height: a tall profile (90 px and more) gets a light fill and a thin, softer line.
struct RouteProfileStyle {
    double fillOpacity = 0;
    double lineWidth = 0;
    double lineOpacity = 0;

    bool operator==(const RouteProfileStyle&) const = default;
};
RouteProfileStyle routeProfileStyle(double height);

// The elevation span drawn: at least 20 m, so a nearly flat route is not blown up to the full height.
double routeProfileRange(const CourseRoute& route);

// The pictures of a profile kept between frames: the silhouette with its line, and the shading of the part ridden.
// Only the progress changes from frame to frame, and it only moves where the shading stops.
class RouteProfileLayers {
public:
    struct Key {
        CourseRoute route;
        QColor color;
        bool operator==(const Key&) const = default;
    };
    CachedLayer<Key> base;
    CachedLayer<Key> ridden;
};

// Draws the profile over the whole of `size`; nothing for a route of fewer than 2 points or no length.
void paintRouteProfile(QPainter& painter, QSizeF size, const RouteProfileInputs& inputs,
                       RouteProfileLayers* layers = nullptr);

// The profile at a fixed height across the whole available width; repainted when the route or the progress
// changes, a new progress only where the shading's edge and the line moved.
class RouteProfile : public QWidget {
    Q_OBJECT
public:
    explicit RouteProfile(qreal height, QWidget* parent = nullptr);

    void setRoute(CourseRoute route);
    void setProgress(double progress);
    void setColor(const QColor& color);
    const RouteProfileInputs& inputs() const { return m_inputs; }
    // What the last change scheduled for painting again; empty when the picture stayed.
    const QRegion& scheduledRepaint() const { return m_scheduled; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void schedule(const QRegion& region);

    RouteProfileInputs m_inputs;
    RouteProfileLayers m_layers;
    QRegion m_scheduled;
};

} // namespace kestrovel
