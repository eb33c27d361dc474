#include "video/circuit_frame.h"

#include "ui/scene/colour_mix.h"
#include "ui/scene/scene_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kestrovel::tools {

namespace {

constexpr double kNearestM = 1.0;
constexpr double kFarthestM = 260.0;
constexpr double kBandM = 3.0;
constexpr double kSlotM = 13.0;
// The painted road's haze curve, stretched to the camera's real distances: half-way at 25 m, 0.7 at 200 m.
constexpr double kHazeM = 25.0;
// Roadside objects as tall as in life: a tree 5.5 m, a pole 8 m, a bush 1.6 m.
constexpr double kTreeM = 5.5;
constexpr double kPoleM = 8.0;
constexpr double kBushM = 1.6;

double wrapped(double v, double period)
{
    double r = std::fmod(v, period);
    if (r < 0.0)
        r += period;
    return r >= period ? 0.0 : r;
}

// A whole number of `nominal` pieces in the lap, a multiple of `multiple` so every pattern repeats lap after lap.
double fittedPiece(double lapM, double nominal, int multiple)
{
    const double pieces = std::max(1.0, std::round(lapM / nominal / multiple)) * multiple;
    return lapM / pieces;
}

double sampled(const std::vector<double>& list, double d, const CircuitProfile& model)
{
    const size_t n = list.size();
    if (n == 0)
        return 0.0;
    const double m = wrapped(d, model.lengthM()) / model.stepM();
    const double whole = std::floor(m);
    const double f = m - whole;
    const auto i = static_cast<size_t>(whole) % n;
    return list[i] * (1.0 - f) + list[(i + 1) % n] * f;
}

// The camera's heading in radians, 0 along y.
double headingAt(const CircuitProfile& model, double d)
{
    const double tx = sampled(model.xM(), d + 2.0, model) - sampled(model.xM(), d - 2.0, model);
    const double ty = model.unrolledY(d + 2.0) - model.unrolledY(d - 2.0);
    return std::atan2(tx, ty);
}

double haze(double z)
{
    const double far = 1.0 - kHazeM / (z + kHazeM);
    return 0.9 * std::clamp(far * far, 0.0, 1.0);
}

struct View {
    const CircuitProfile& model;
    double d;
    double w;
    double h;
    double focal;

    double y(double ahead) const { return model.screenY(d, ahead, w, h); }
    double x(double ahead) const { return w / 2.0 + model.screenDx(d, ahead, w); }
    double pixels(double metres, double ahead) const { return metres * focal / ahead; }
};

void paintSky(QPainter& p, const View& v, double horizon, const PaintedRoadColours& c)
{
    QLinearGradient sky(0, 0, 0, std::max(horizon, 1.0));
    sky.setColorAt(0.0, c.skyTop);
    sky.setColorAt(0.65, c.skyMiddle);
    sky.setColorAt(1.0, c.skyHorizon);
    p.fillRect(QRectF(0, 0, v.w, std::max(horizon, 0.0)), sky);

    // The sun and the ridges stand far away at fixed bearings: only turning moves them.
    const double heading = headingAt(v.model, v.d);
    const double sunBearing = std::remainder(0.35 - heading, 2.0 * std::numbers::pi);
    if (std::abs(sunBearing) < 1.2) {
        const QPointF sun(v.w / 2.0 + std::tan(sunBearing) * v.focal, 0.52 * horizon);
        const double glowR = 0.7 * std::max(horizon, 1.0);
        QRadialGradient glow(sun, glowR);
        QColor inner = c.sunGlow;
        inner.setAlphaF(0.85f);
        QColor outer("#FFC896");
        outer.setAlphaF(0.0f);
        glow.setColorAt(0.0, inner);
        glow.setColorAt(1.0, outer);
        p.setBrush(glow);
        p.drawEllipse(sun, glowR, glowR);
        p.setBrush(c.sun);
        p.drawEllipse(sun, 0.11 * horizon, 0.11 * horizon);
    }

    struct Ridge {
        QColor colour;
        double amplitude;
        double frequency;
    };
    const Ridge ridges[2] = {{c.farRidge, 0.9, 5.0}, {c.nearRidge, 0.6, 7.0}};
    const double peak = 0.2 * std::max(v.h * 0.42, 1.0);
    for (const Ridge& ridge : ridges) {
        QPolygonF shape;
        shape << QPointF(0, horizon + 1);
        constexpr int kPoints = 48;
        for (int i = 0; i <= kPoints; ++i) {
            const double x = v.w * i / kPoints;
            const double bearing = heading + std::atan((x - v.w / 2.0) / v.focal);
            const double rise = std::abs(std::sin(bearing * ridge.frequency + 2.0))
                              * (0.6 + 0.4 * std::abs(std::sin(bearing * 3.0 * ridge.frequency)));
            shape << QPointF(x, horizon - rise * peak * ridge.amplitude);
        }
        shape << QPointF(v.w, horizon + 1);
        p.setBrush(ridge.colour);
        p.drawPolygon(shape);
    }
}

void paintVignette(QPainter& p, const View& v)
{
    const QPointF centre(v.w / 2.0, 0.52 * v.h);
    QRadialGradient shade(centre, 0.9 * 1.7 * v.h);
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(0.55, QColor(0, 0, 0, 0));
    QColor rim(Qt::black);
    rim.setAlphaF(0.42f);
    shade.setColorAt(1.0, rim);
    p.fillRect(QRectF(0, 0, v.w, v.h), shade);
}

struct Object {
    RoadsideObject object;
    double ahead = 0.0;
};

// The roadside slots within reach, nearest last; their keys repeat every lap, so the lap's end meets its start.
std::vector<Object> placeObjects(const View& v)
{
    const double lap = v.model.lengthM();
    const double slotM = fittedPiece(lap, kSlotM, 1);
    const auto slotsPerLap = static_cast<std::int64_t>(std::llround(lap / slotM));
    const double start = wrapped(v.d, lap);
    std::vector<Object> objects;
    const auto first = static_cast<std::int64_t>(std::floor((start + kNearestM) / slotM)) + 1;
    for (std::int64_t slot = first; slot * slotM - start <= kFarthestM * 0.6; ++slot) {
        const double ahead = slot * slotM - start;
        if (ahead < 2.0)
            continue;
        const std::int64_t key = slot % slotsPerLap;
        const double road = v.pixels(kRoadHalfWidthM * 1.16, ahead);
        for (int side : {-1, 1}) {
            const double r = double(roadsideHash(2 * key + (side > 0 ? 1 : 0)) % 1000) / 1000.0;
            RoadsideObject o{.slot = key, .side = side, .y = v.y(ahead), .shade = r};
            o.fog = std::clamp(std::pow(haze(ahead) / 0.9, 0.8), 0.0, 1.0);
            o.x = v.x(ahead) + side * (road + v.pixels(1.0 + 9.0 * r, ahead));
            if (r < 0.44) {
                o.kind = RoadsideObject::Kind::Tree;
                o.size = v.pixels(kTreeM, ahead);
            } else if (r >= 0.7) {
                o.kind = RoadsideObject::Kind::Pole;
                o.size = v.pixels(kPoleM, ahead);
            } else {
                o.kind = RoadsideObject::Kind::Bush;
                o.size = v.pixels(kBushM, ahead);
            }
            objects.push_back({o, ahead});
        }
    }
    std::sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) { return a.ahead > b.ahead; });
    return objects;
}

} // namespace

int circuitVideoFrameCount(double lengthM)
{
    return int(std::lround(lengthM / (kCircuitVideoKmh / 3.6) * kCircuitVideoFps));
}

double circuitFrameDistance(const CircuitProfile& model, int index, int count)
{
    return count > 0 ? double(index) * model.lengthM() / count : 0.0;
}

double circuitHorizonY(const CircuitProfile& model, double d, QSize size)
{
    // screenY is h/2 - (angle - pitch) * F; a level line far away has angle 0.
    constexpr double kProbeM = 10.0;
    const double w = size.width();
    const double h = size.height();
    const double angle = std::atan2(model.altAt(d + kProbeM) - (model.altAt(d) + model.camHM()), kProbeM);
    const double pitch = (model.screenY(d, kProbeM, w, h) - h / 2.0) / model.focalPx(w) + angle;
    return h / 2.0 + pitch * model.focalPx(w);
}

QImage renderCircuitFrame(const CircuitProfile& model, double d, QSize size, const CircuitFrameOptions& options)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (size.isEmpty())
        return image;
    const PaintedRoadColours& c = paintedRoadColours();
    const View v{model, wrapped(d, model.lengthM()), double(size.width()), double(size.height()),
                 model.focalPx(size.width())};
    const double horizon = circuitHorizonY(model, v.d, size);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    paintSky(p, v, horizon, c);
    p.fillRect(QRectF(0, horizon, v.w, v.h - horizon), mixColours(c.ground, c.haze, 0.9));

    const double lap = model.lengthM();
    const double bandM = fittedPiece(lap, kBandM, 6);
    // Rows lie at fixed places of the world, two to a band, so a stripe never shimmers as the camera moves.
    const double rowM = bandM / 2.0;
    std::vector<Object> objects = options.roadside ? placeObjects(v) : std::vector<Object>();
    auto nextObject = objects.begin();

    // Rows between world places k * rowM, farthest first.
    const double start = v.d;
    const auto nearRow = static_cast<std::int64_t>(std::ceil((start + kNearestM) / rowM));
    const auto farRow = static_cast<std::int64_t>(std::floor((start + kFarthestM) / rowM));
    for (std::int64_t k = farRow; k > nearRow; --k) {
        const double z = k * rowM - start;
        const double z2 = std::max((k - 1) * rowM - start, kNearestM);
        // Objects standing beyond this row go first, so the row's ground covers what a crest hides of them.
        while (nextObject != objects.end() && nextObject->ahead >= z) {
            paintRoadsideObject(p, nextObject->object);
            ++nextObject;
        }
        const double y1 = v.y(z);
        const double y2 = v.y(z2);
        if (std::abs(y2 - y1) < 0.01 && y1 >= v.h)
            continue;
        const double hw1 = v.pixels(kRoadHalfWidthM, z);
        const double hw2 = v.pixels(kRoadHalfWidthM, z2);
        const double c1 = v.x(z);
        const double c2 = v.x(z2);
        const auto band = static_cast<std::int64_t>(std::floor(wrapped(start + (z + z2) / 2.0, lap) / bandM));
        const bool stripe = band % 2 == 0;
        const double mist = haze(z);
        // The near edge reaches under the next row, which is drawn over it, so antialiased edges leave no seam.
        const double y2o = y2 + (y2 >= y1 ? 0.75 : -0.75);
        const auto quad = [&](double a, double b, const QColor& colour) {
            const QPointF corners[4]
                = {{c1 + a * hw1, y1}, {c1 + b * hw1, y1}, {c2 + b * hw2, y2o}, {c2 + a * hw2, y2o}};
            p.setBrush(mixColours(colour, c.haze, mist));
            p.drawConvexPolygon(corners, 4);
        };
        // The ground under the row starts just below its far edge, leaving the far row's antialiased edge to blend
        // with that row's own road, and reaches one pixel down, so rows meet without a seam.
        const double top = std::min(y1, y2) + 0.9;
        const double bottom = std::max(y1, y2) + 1.0;
        p.fillRect(QRectF(0, top, v.w, bottom - top), mixColours(stripe ? c.grassStripe : c.ground, c.haze, mist));
        const QColor& kerb = stripe ? c.kerbStripe : c.kerb;
        quad(-1.16, -1.0, kerb);
        quad(1.0, 1.16, kerb);
        quad(-1.0, 1.0, stripe ? c.asphaltStripe : c.asphalt);
        quad(-0.55, -0.29, c.track);
        quad(0.29, 0.55, c.track);
        if (band % 3 != 2)
            quad(-0.05, 0.05, c.centreLine);
    }
    for (; nextObject != objects.end(); ++nextObject)
        paintRoadsideObject(p, nextObject->object);
    paintVignette(p, v);
    return image;
}

} // namespace kestrovel::tools
