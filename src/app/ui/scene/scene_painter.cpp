/*
 * Paints a road scene from a distance, a grade and a box size: frameFor turns these into one
 * Frame, and the later steps place their shapes from it. paintScene refreshes the cached images
 * first, then lays down the sky band, the ground, the road rows, the roadside objects and the
 * vignette, so later steps cover earlier ones. sceneChange compares two such frames to tell which
 * parts need drawing again, so it has to follow the geometry of the painting steps. The shape
 * helpers expect a painter without a pen, and paintPole puts that back after its lines.
 */
#include "ui/scene/scene_painter.h"

#include "core/numbers.h"
#include "ui/scene/colour_mix.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace kestrovel {

namespace {

constexpr double kCameraBehindM = 4.0;
constexpr double kRoadFarM = 130.0;
constexpr double kRowM = 2.0;
constexpr double kSlotM = 13.0;

const QColor kGround("#398435");
const QColor kGrassStripe("#3F8F3A");
const QColor kKerbStripe("#F97316");
const QColor kKerb("#EEF1F4");
const QColor kAsphaltStripe("#41414C");
const QColor kAsphalt("#3A3A46");
const QColor kTrack("#34343F");
const QColor kCentreLine("#E9EDF2");
const QColor kHaze("#F2A066");
const QColor kObjectFog("#F2BD82");
const QColor kCloud("#FFF1E6");

QColor fade(const QColor& c, double u)
{
    // The mix stops at 0.85, so an object at full fog keeps a trace of its own colour.
    return mixColours(c, kObjectFog, 0.85 * u);
}

// Perspective by similar triangles: 1 at z = 0, 0.5 at 4 m and about 0.03 at 130 m. z must stay
// above -4, where the divisor reaches zero.
double scaleAt(double z)
{
    return kCameraBehindM / (z + kCameraBehindM);
}

// A number that is not finite reads as 0, so a bad reading never reaches a conversion.
double finite(double v)
{
    return finiteOr(v, 0.0);
}

// Everything one frame needs to place things, from the distance, the grade and the box.
struct Frame {
    double w = 0.0;
    double h = 0.0;
    double s = 0.0;
    double horizon = 0.0;

    // At z = 0 this is the bottom edge; with growing z it nears the horizon without reaching it.
    double screenY(double z) const { return horizon + (h - horizon) * scaleAt(z); }
    // At z = 0 the asphalt is 1.24 times as wide as the box and runs off both sides; at 4 m it is
    // 0.62 times as wide.
    double halfWidth(double z) const { return 0.62 * w * scaleAt(z); }
    double centreX(double z) const { return w / 2.0 + roadCurveDx(s, z, w); }
    // Added to screenY, so a negative value lifts the road. It grows with the square of z: nothing
    // at the bottom edge, at most 0.0845 of the height at 130 m.
    double dip(double z) const { return -std::sin(0.0013 * s + 0.6) * z * z * h * 5e-6; }
};

// Coverage of a disc of radius `radius` blurred with a Gaussian of `sigma`, at `r` from its centre: the Gaussian
// across, times the blurred chord along, summed by Simpson's rule.
double blurredDisc(double r, double radius, double sigma)
{
    // Simpson's rule needs an even number of steps: the ends weigh 1, odd points 4, even points 2.
    constexpr int kSteps = 64;
    const double step = 2.0 * radius / kSteps;
    const double norm = 1.0 / (sigma * std::sqrt(2.0 * std::numbers::pi));
    const auto cdf = [sigma](double x) { return 0.5 * std::erfc(-x / (sigma * std::numbers::sqrt2)); };
    double sum = 0.0;
    for (int i = 0; i <= kSteps; ++i) {
        const double y = -radius + i * step;
        // Half the chord at y. Rounding can push the difference just below zero near the disc's
        // ends, where sqrt would give NaN.
        const double half = std::sqrt(std::max(0.0, radius * radius - y * y));
        const double f = norm * std::exp(-y * y / (2 * sigma * sigma)) * (cdf(half - r) - cdf(-half - r));
        sum += f * (i == 0 || i == kSteps ? 1.0 : (i % 2 ? 4.0 : 2.0));
    }
    // The sum can stray slightly past 0 or 1, and the result is used as a share of an alpha. A
    // radius of 19.2 with sigma 7 gives about 0.98 at r = 0.
    return std::clamp(sum * step / 3.0, 0.0, 1.0);
}

struct CloudStyle {
    std::array<int, 3> clouds; // -1 ends the list
    double opacity;
    // In logical pixels, so the blur does not grow with the box as the puffs do.
    double sigma;
    double puff; // share of the width
    // Logical pixels moved to the left per metre.
    double drift;
    double xOffset;
    // Share of the horizon's height; each further cloud of the layer sits 0.1 lower.
    double heightBase;
};

constexpr CloudStyle kCloudLayers[2] = {
    {{0, 1, 2}, 0.16, 7.0, 0.03, 0.3, 0.0, 0.1},
    {{0, 1, -1}, 0.10, 10.0, 0.042, 0.16, 220.0, 0.15},
};

struct Puff {
    double ox;
    double oy;
};
// Offsets count in 1.7 radii across and 2 radii down. A puff shrinks by 16 % per unit of ox, so
// the last one has 0.728 of the full radius. cloudBox repeats the largest offsets, 1.7 and 0.22,
// as plain numbers and has to change with them.
constexpr Puff kPuffs[5] = {{-1.6, 0.2}, {-0.85, -0.04}, {0.0, 0.0}, {0.85, -0.02}, {1.7, 0.22}};

struct CloudPicture {
    QImage image;
    QPointF offset; // of the picture's corner from the cloud's anchor
};

QImage newLayer(double w, double h, double ratio, QImage::Format format)
{
    // Rounded up to whole device pixels and never below one, since an image without pixels cannot
    // be painted on. A new QImage's memory is not initialised, hence the fill.
    QImage image(std::max(1, int(std::ceil(w * ratio))), std::max(1, int(std::ceil(h * ratio))), format);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

QImage buildSky(double w, double horizon, double ratio)
{
    QImage image = newLayer(w, horizon, ratio, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0.0, QColor("#1A2F63"));
    sky.setColorAt(0.65, QColor("#6A5A86"));
    sky.setColorAt(1.0, QColor("#F2A066"));
    // The image's height was rounded up, so the fill goes down to its real bottom: a horizon of
    // 168.2 at ratio 1 would otherwise leave the 169th row only partly covered.
    p.fillRect(QRectF(0, 0, w, image.height() / ratio), sky);

    const QPointF sun(0.72 * w, 0.52 * horizon);
    QRadialGradient glow(sun, 0.7 * horizon);
    QColor inner("#FFECC8");
    inner.setAlphaF(0.85f);
    QColor outer("#FFC896");
    outer.setAlphaF(0.0f);
    glow.setColorAt(0.0, inner);
    glow.setColorAt(1.0, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(sun, 0.7 * horizon, 0.7 * horizon);
    p.setBrush(QColor("#FFF4E1"));
    p.drawEllipse(sun, 0.11 * horizon, 0.11 * horizon);
    return image;
}

// One cloud of a layer, its five puffs each blurred on its own and laid over the others, around its anchor.
CloudPicture buildCloud(const CloudStyle& style, double w, double ratio)
{
    const double h = style.puff * w;
    const double margin = 3.0 * style.sigma + 1.0;
    // The first pass measures the box around the puffs with the anchor at (0, 0), so left and top
    // come out negative; the second paints with them subtracted. The extra pixel in the margin
    // keeps the blur's edge inside the picture.
    double left = 0, right = 0, top = 0, bottom = 0;
    for (const Puff& puff : kPuffs) {
        const double cx = puff.ox * h * 1.7;
        const double cy = puff.oy * h * 2.0;
        const double r = (1.0 - std::abs(puff.ox) * 0.16) * h + margin;
        left = std::min(left, cx - r);
        right = std::max(right, cx + r);
        top = std::min(top, cy - r);
        bottom = std::max(bottom, cy + r);
    }
    CloudPicture cloud{newLayer(right - left, bottom - top, ratio, QImage::Format_ARGB32_Premultiplied),
                       QPointF(left, top)};
    QPainter p(&cloud.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    constexpr int kStops = 40;
    for (const Puff& puff : kPuffs) {
        const QPointF centre(puff.ox * h * 1.7 - left, puff.oy * h * 2.0 - top);
        const double radius = (1.0 - std::abs(puff.ox) * 0.16) * h;
        const double reach = radius + 3.0 * style.sigma;
        QRadialGradient blur(centre, reach);
        // The gradient samples the blur at 41 points, out to three sigma past the rim. The opacity
        // applies to each puff on its own, so overlaps are denser: two full layers of 0.16 give
        // about 0.29.
        for (int i = 0; i <= kStops; ++i) {
            const double t = double(i) / kStops;
            QColor c = kCloud;
            c.setAlphaF(float(style.opacity * blurredDisc(t * reach, radius, style.sigma)));
            blur.setColorAt(t, c);
        }
        p.setBrush(blur);
        p.drawEllipse(centre, reach, reach);
    }
    return cloud;
}

constexpr double kVignetteRadius = 0.9 * 1.7; // of the height
constexpr double kVignetteClear = 0.55;       // of the radius

// The vignette is clear over most of the picture: only the bands outside its clear disc are laid over the frame.
void paintVignette(QPainter& p, const Frame& f, const QImage& vignette)
{
    const double ratio = vignette.devicePixelRatio();
    const QPointF centre(f.w / 2.0, 0.52 * f.h);
    const double clear = kVignetteClear * kVignetteRadius * f.h;
    constexpr int kBand = 16;
    const auto draw = [&](double x0, double y0, double x1, double y1) {
        // Empty pieces are dropped, so a band that lies wholly inside the clear disc draws
        // nothing. The source rectangle counts the image's own pixels, hence the ratio.
        if (x1 > x0 && y1 > y0)
            p.drawImage(QRectF(x0, y0, x1 - x0, y1 - y0), vignette,
                        QRectF(x0 * ratio, y0 * ratio, (x1 - x0) * ratio, (y1 - y0) * ratio));
    };
    for (int y0 = 0; y0 < f.h; y0 += kBand) {
        const double y1 = std::min<double>(y0 + kBand, f.h);
        // The band's edge farther from the centre has the shorter chord, so the skipped span fits
        // the disc in all the band's rows. On a box of 1000 by 400 the clear radius is 336.6; the
        // top band has far = 208 and half about 264.6, so only x up to 235 and from 765 on is
        // drawn.
        const double far = std::max(std::abs(y0 - centre.y()), std::abs(y1 - centre.y()));
        const double half = far < clear ? std::sqrt(clear * clear - far * far) : 0.0;
        const double left = std::max(0.0, std::floor(centre.x() - half));
        const double right = std::min(f.w, std::ceil(centre.x() + half));
        if (left >= right) {
            draw(0, y0, f.w, y1);
            continue;
        }
        draw(0, y0, left, y1);
        draw(right, y0, f.w, y1);
    }
}

QImage buildVignette(QSizeF size, double ratio)
{
    QImage image = newLayer(size.width(), size.height(), ratio, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // The centre, the radius and the clear stop have to match paintVignette, which skips the disc
    // they describe: shade placed inside it would not show.
    const QPointF centre(size.width() / 2.0, 0.52 * size.height());
    QRadialGradient shade(centre, kVignetteRadius * size.height());
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(kVignetteClear, QColor(0, 0, 0, 0));
    QColor rim(Qt::black);
    rim.setAlphaF(0.42f);
    shade.setColorAt(1.0, rim);
    p.fillRect(QRectF(QPointF(0, 0), size), shade);
    return image;
}

// The ridges slide in quarter pixels, so the sky with its ridges is drawn again a few times a second, not on every
// frame; a quarter pixel is below what the eye sees move.
double ridgeSlide(const Frame& f)
{
    const double eighth = f.w / 8.0;
    double slide = eighth > 0.0 ? std::fmod(0.05 * f.s, eighth) : 0.0;
    // fmod keeps the sign of the distance, so a negative one is moved up into the range from 0 to
    // eighth. At w = 800, s = 1007 gives 50.35, which is floored to 50.25.
    if (slide < 0.0)
        slide += eighth;
    return std::floor(4.0 * slide) / 4.0;
}

// The highest the ridges reach above the horizon, as a share of the horizon's height.
constexpr double kRidgeReach = 0.2 * 0.9;

void paintMountains(QPainter& p, const Frame& f)
{
    struct Ridge {
        const char* colour;
        double amplitude;
        double frequency;
    };
    // The 0.9 here and the 0.2 below are repeated in kRidgeReach; a taller ridge would rise past
    // the area sceneChange reports. The first ridge is the farther one, and the second covers it.
    static constexpr Ridge kRidges[2] = {{"#33436A", 0.9, 5.0}, {"#3C5170", 0.6, 7.0}};
    const double eighth = f.w / 8.0;
    const double slide = ridgeSlide(f);
    for (const Ridge& ridge : kRidges) {
        QPolygonF shape;
        shape << QPointF(0, f.horizon);
        // The points stand an eighth of the width apart, shifted left by the slide; their heights
        // depend on i and the horizon, not on the distance.
        for (int i = 0; i <= 8; ++i)
            shape << QPointF(i * eighth - slide,
                             f.horizon
                                 - std::abs(std::sin(i * ridge.frequency + 2.0)) * f.horizon * 0.2 * ridge.amplitude);
        shape << QPointF(f.w, f.horizon);
        p.setBrush(QColor(ridge.colour));
        p.drawPolygon(shape);
    }
}

// Where each cloud's anchor stands, layer by layer.
template <typename Visit>
void forEachCloud(const Frame& f, Visit&& visit)
{
    // An anchor runs between -200 and w + 200 and then starts over. With w = 800 and s = 2000,
    // cloud 1 of the first layer gets 416 - 600 = -184, wraps to 1016 and stands at 816. The
    // visits come in a fixed order, three clouds and then two; SkyKey's array and the pairing in
    // sceneChange count on that.
    const double wrap = 400.0 + f.w;
    for (int layer = 0; layer < 2; ++layer) {
        const CloudStyle& style = kCloudLayers[layer];
        for (int j : style.clouds) {
            if (j < 0)
                break;
            double x0 = std::fmod(j * 0.52 * f.w + style.xOffset - style.drift * f.s, wrap);
            if (x0 < 0.0)
                x0 += wrap;
            visit(layer, QPointF(x0 - 200.0, (style.heightBase + 0.1 * j) * f.horizon));
        }
    }
}

void paintClouds(QPainter& p, const Frame& f, const CloudPicture (&pictures)[2])
{
    // The offset leads from the anchor to the picture's top left corner. The clouds of one layer
    // share one picture.
    forEachCloud(
        f, [&](int layer, QPointF anchor) { p.drawImage(anchor + pictures[layer].offset, pictures[layer].image); });
}

// A cloud's box around its anchor, from the same reach its picture is built with.
QRectF cloudBox(int layer, double w, QPointF anchor)
{
    const CloudStyle& style = kCloudLayers[layer];
    const double h = style.puff * w;
    // One pixel more than the picture's margin, and below the full puff radius at the outermost
    // offsets, so the box is never smaller than the picture.
    const double margin = 3.0 * style.sigma + 2.0;
    const double reachX = 1.7 * h * 1.7 + h + margin;
    const double reachY = 0.22 * h * 2.0 + h + margin;
    return QRectF(anchor.x() - reachX, anchor.y() - reachY, 2.0 * reachX, 2.0 * reachY);
}

// Rows snap to device pixels so that neighbouring rows meet without a seam.
double snap(double y, double ratio)
{
    return std::round(y * ratio) / ratio;
}

// The top of the road rows: their grass bands cover the ground from there down to the bottom edge, one row
// meeting the next even where the road dips out of sight.
double roadRowsTop(const Frame& f, double ratio)
{
    double top = f.h;
    // Takes the same row edges with the same snapping as paintRoad; if they differed, a gap could
    // open between the ground strip and the rows. All rows are checked because a nearer one can be
    // the highest where the road folds over a rise.
    for (int row = int(kRoadFarM / kRowM); row >= 1; --row) {
        const double z = row * kRowM;
        top = std::min(
            {top, snap(f.screenY(z) + f.dip(z), ratio), snap(f.screenY(z - kRowM) + f.dip(z - kRowM), ratio)});
    }
    return top;
}

void paintRoad(QPainter& p, const Frame& f, double ratio)
{
    // Far to near, so that nearer rows cover farther ones. There are 65 rows, and row 1 ends at z2
    // = 0, the bottom edge.
    for (int row = int(kRoadFarM / kRowM); row >= 1; --row) {
        const double z = row * kRowM;
        const double z2 = std::max(z - kRowM, 0.0);
        const double y1 = snap(f.screenY(z) + f.dip(z), ratio);
        const double y2 = snap(f.screenY(z2) + f.dip(z2), ratio);
        // Both edges fell on the same device pixel line, so the row has no height.
        if (y1 == y2)
            continue;
        const double hw1 = f.halfWidth(z);
        const double hw2 = f.halfWidth(z2);
        const double c1 = f.centreX(z);
        const double c2 = f.centreX(z2);
        // Stripes are 3 m long and counted along the distance, not from the camera, so they come
        // closer as s grows. Truncating instead of flooring would make the stripe around zero
        // twice as long.
        const auto v = static_cast<std::int64_t>(std::floor((z + f.s) / 3.0));
        const bool stripe = v % 2 == 0;
        // Squaring keeps the near road clear: the haze is 0.1 at 2 m and about 0.85 at 130 m.
        const double far = 1.0 - scaleAt(z);
        const double haze = 0.9 * std::clamp(far * far, 0.0, 1.0);
        const auto quad = [&](double a, double b, const QColor& colour) {
            // a and b count in half widths from the road's middle, with -1 and 1 at the asphalt's
            // edges. The far and near edges each use their own centre and width, which makes the
            // road bend and narrow.
            const QPointF corners[4] = {{c1 + a * hw1, y1}, {c1 + b * hw1, y1}, {c2 + b * hw2, y2}, {c2 + a * hw2, y2}};
            p.setBrush(mixColours(colour, kHaze, haze));
            p.drawConvexPolygon(corners, 4);
        };

        // Where the road folds over a rise, y1 can lie below y2, so the top and the height are
        // taken without relying on their order.
        p.fillRect(QRectF(0, std::min(y1, y2), f.w, std::abs(y2 - y1)),
                   mixColours(stripe ? kGrassStripe : kGround, kHaze, haze));
        const QColor& kerb = stripe ? kKerbStripe : kKerb;
        quad(-1.16, -1.0, kerb);
        quad(1.0, 1.16, kerb);
        quad(-1.0, 1.0, stripe ? kAsphaltStripe : kAsphalt);
        quad(-0.55, -0.29, kTrack);
        quad(0.29, 0.55, kTrack);
        // The remainder of a negative v is negative or zero; adding 3 folds it into 0 to 2, so v =
        // -1 gives 2. Two stripes in three carry the line: 6 m of dash, then 3 m of gap.
        const std::int64_t dash = ((v % 3) + 3) % 3;
        if (dash != 2)
            quad(-0.05, 0.05, kCentreLine);
    }
}

void paintPole(QPainter& p, double x, double y, double a, double u)
{
    if (a < 3.0)
        return;
    p.setPen(QPen(fade(QColor("#8A9096"), u), std::max(0.045 * a, 1.0), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x, y), QPointF(x, y - a));
    p.drawLine(QPointF(x, y - a), QPointF(x + 0.16 * a, y - a));
    // The other objects would get outlines if this pen stayed set.
    p.setPen(Qt::NoPen);
}

void disc(QPainter& p, const QColor& colour, double x, double y, double r)
{
    p.setBrush(colour);
    p.drawEllipse(QPointF(x, y), r, r);
}

void paintBush(QPainter& p, double x, double y, double a, double u)
{
    if (a < 2.0)
        return;
    const double q = a / 2.0;
    const QColor leaf("#3C8E3A");
    const QColor body = fade(leaf, u);
    // The body discs share one colour and merge into one shape, whose top lies 1.6 q, or 0.8 a,
    // above the base. The lighter disc has to come last to show.
    disc(p, body, x - 0.6 * q, y - 0.5 * q, 0.7 * q);
    disc(p, body, x + 0.6 * q, y - 0.5 * q, 0.7 * q);
    disc(p, body, x, y - 0.75 * q, 0.85 * q);
    disc(p, fade(mixColours(leaf, Qt::white, 0.24), u), x - 0.2 * q, y - 0.95 * q, 0.3 * q);
}

void paintTree(QPainter& p, double x, double y, double a, double shade, double u)
{
    if (a < 3.0)
        return;
    const QColor leaf = mixColours(QColor("#2E7D32"), QColor("#356B2B"), shade);
    p.setBrush(fade(QColor("#4A2F1C"), u));
    p.drawRect(QRectF(x - 0.055 * a, y - 0.4 * a, 0.11 * a, 0.4 * a));
    const double cy = y - 0.58 * a;
    // The dark disc goes first, shifted right and down, so the crown leaves just a rim of it as
    // shade. The crown's top lies 0.88 a above the base.
    disc(p, fade(mixColours(leaf, Qt::black, 0.28), u), x + 0.06 * a, cy + 0.04 * a, 0.3 * a);
    const QColor crown = fade(leaf, u);
    disc(p, crown, x, cy, 0.3 * a);
    disc(p, crown, x - 0.16 * a, cy + 0.1 * a, 0.2 * a);
    disc(p, crown, x + 0.16 * a, cy + 0.1 * a, 0.2 * a);
    disc(p, fade(mixColours(leaf, Qt::white, 0.3), u), x - 0.09 * a, cy - 0.1 * a, 0.13 * a);
}

Frame frameFor(double s, QSizeF size, Grade grade)
{
    Frame f;
    f.w = size.width();
    f.h = size.height();
    f.s = finite(s);
    f.horizon = sceneHorizonY(grade, f.h);
    return f;
}

std::vector<RoadsideObject> placeRoadside(const Frame& f)
{
    std::vector<RoadsideObject> objects;
    const auto first = static_cast<std::int64_t>(std::floor(f.s / kSlotM));
    // Twelve slots reach 130 m from any s, and counting down gives the far to near order. At s =
    // 100 first is 7: n = 0 lies 9 m behind and n = 11 lies at 134 m, so both are skipped, while n
    // = 1 to 10 stand from 4 to 121 m.
    for (int n = 11; n >= 0; --n) {
        const std::int64_t slot = first + n;
        const double m = kSlotM * double(slot) - f.s;
        if (m < 1.0 || m > kRoadFarM)
            continue;
        const double o = scaleAt(m);
        const double y = (f.h - f.horizon) * o + f.horizon + f.dip(m);
        const double centre = f.centreX(m);
        const double fog = std::clamp(std::pow(1.0 - o, 1.6), 0.0, 1.0);
        const double reach = 0.62 * f.w * o;
        for (int side : {-1, 1}) {
            // The key comes from the slot in the world, not from n, so an object keeps its kind
            // and place while the distance moves on.
            const std::int64_t key = 2 * slot + (side > 0 ? 1 : 0);
            const double r = double(roadsideHash(key) % 1000) / 1000.0;
            RoadsideObject object{.slot = slot, .side = side, .y = y, .shade = r, .fog = fog};
            // The same r sets the kind, the shade and the gap to the road, from 1.14 half widths
            // at r = 0 to almost 1.69. So trees stand nearest and poles farthest; r = 0.5 gives a
            // bush at 1.415.
            object.x = side * (reach * (0.55 * r + 0.14) + reach) + centre;
            if (r < 0.44) {
                object.kind = RoadsideObject::Kind::Tree;
                object.size = 92.0 * o;
            } else if (r >= 0.7) {
                object.kind = RoadsideObject::Kind::Pole;
                object.size = 112.0 * o;
            } else {
                object.kind = RoadsideObject::Kind::Bush;
                object.size = 44.0 * o;
            }
            objects.push_back(object);
        }
    }
    return objects;
}

void paintObject(QPainter& p, const RoadsideObject& o)
{
    switch (o.kind) {
    case RoadsideObject::Kind::Tree:
        paintTree(p, o.x, o.y, o.size, o.shade, o.fog);
        break;
    case RoadsideObject::Kind::Bush:
        paintBush(p, o.x, o.y, o.size, o.fog);
        break;
    case RoadsideObject::Kind::Pole:
        paintPole(p, o.x, o.y, o.size, o.fog);
        break;
    }
}

void paintRoadside(QPainter& p, const Frame& f)
{
    for (const RoadsideObject& o : placeRoadside(f))
        paintObject(p, o);
}

} // namespace

// What the sky band with its clouds and ridges shows: it is drawn again only when one of these changes.
struct SkyKey {
    QSize size;
    double horizon = -1.0;
    double ratio = 0.0;
    double ridgeSlide = 0.0;
    // Corners in device pixels, in the order of forEachCloud. A cloud added to kCloudLayers needs
    // a place here too, or paintScene would write past the end.
    std::array<QPoint, 5> clouds{};

    bool operator==(const SkyKey&) const = default;
};

struct SceneLayerCache::Layers {
    QSize size;
    // No drawable frame has this horizon or a ratio of 0, so the first paintScene builds the
    // layers.
    double horizon = -1.0;
    double ratio = 0.0;
    QImage sky;
    CloudPicture clouds[2];
    // The sky, the clouds where they stand and the ridges, as the frame shows them.
    QImage skyBand;
    std::optional<SkyKey> skyKey;
    QSize vignetteSize;
    double vignetteRatio = 0.0;
    QImage vignette;
    int builds = 0;
};

SceneLayerCache::SceneLayerCache() : m_layers(std::make_unique<Layers>()) { }
SceneLayerCache::~SceneLayerCache() = default;

int SceneLayerCache::builds() const
{
    return m_layers->builds;
}

double sceneHorizonY(Grade grade, double height)
{
    // A grade of 5 % on a height of 400 gives 168 - 20 = 148. The inner clamp alone keeps the
    // result between 0.30 and 0.54 of the height. The height must not be negative, or the outer
    // clamp's bounds would be reversed.
    return std::clamp(0.42 * height - std::clamp(finite(grade.percent()), -12.0, 12.0) * height * 0.01, 0.24 * height,
                      0.56 * height);
}

double roadCurveDx(double s, double z, double w)
{
    // The sines' weights add up to 1, so the bend is at most 0.27 of the width at 130 m, and it is
    // zero at z = 0.
    return (0.7 * std::sin(0.0016 * s) + 0.3 * std::sin(0.0007 * s + 2.0)) * z * z * w * 1.6e-5;
}

std::vector<RoadsideObject> roadsideObjects(double s, QSizeF size, Grade grade)
{
    return placeRoadside(frameFor(s, size, grade));
}

// The key is cut to 32 bits, which is well defined for negative slots too. placeRoadside takes the
// result modulo 1000, so another constant here would give another roadside.
std::uint32_t roadsideHash(std::int64_t key)
{
    // Multiplications wrap in 32 bits; only the low 31 bits are kept at each stage.
    const std::uint32_t a = (static_cast<std::uint32_t>(key) * 0x9E3779B1u) & 0x7FFFFFFFu;
    return ((a ^ (a >> 13)) * 0x4BF19F61u) & 0x7FFFFFFFu;
}

void paintScene(QPainter& painter, QSizeF size, const ScenePainter& scene, SceneLayerCache& cache)
{
    // Written as a negation so that NaN returns here as well.
    if (!(size.width() > 0.0) || !(size.height() > 0.0))
        return;
    const Frame f = frameFor(scene.distanceMeters, size, scene.grade);
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    SceneLayerCache::Layers& layers = cache.layers();
    const QSize whole = size.toSize();
    if (layers.size != whole || layers.horizon != f.horizon || layers.ratio != ratio) {
        // The clouds' pictures depend on the width alone: a climb that moves the horizon draws only the sky again.
        if (layers.size.width() != whole.width() || layers.ratio != ratio) {
            for (int layer = 0; layer < 2; ++layer)
                layers.clouds[layer] = buildCloud(kCloudLayers[layer], f.w, ratio);
        }
        // Set only after the width test above, which needs the size of the previous build.
        layers.size = whole;
        layers.horizon = f.horizon;
        layers.ratio = ratio;
        layers.sky = buildSky(f.w, f.horizon, ratio);
        ++layers.builds;
    }
    // Checked apart from the sky because the vignette does not depend on the horizon, so a change
    // of grade leaves it alone.
    if (layers.vignetteSize != whole || layers.vignetteRatio != ratio) {
        layers.vignetteSize = whole;
        layers.vignetteRatio = ratio;
        layers.vignette = buildVignette(size, ratio);
    }

    // The size, horizon and ratio are part of the key so that a rebuilt sky also renews the band.
    SkyKey skyKey{.size = whole, .horizon = f.horizon, .ratio = ratio, .ridgeSlide = ridgeSlide(f)};
    {
        size_t i = 0;
        forEachCloud(f, [&](int layer, QPointF anchor) {
            const QPointF corner = (anchor + layers.clouds[layer].offset) * ratio;
            skyKey.clouds[i++] = QPoint(int(std::round(corner.x())), int(std::round(corner.y())));
        });
    }
    if (layers.skyKey != skyKey) {
        layers.skyKey = skyKey;
        // The band's pixels are kept from one drawing to the next, so moving clouds allocate nothing.
        if (layers.skyBand.size() != layers.sky.size()) {
            layers.skyBand = layers.sky.copy();
            layers.skyBand.setDevicePixelRatio(ratio);
        } else {
            // The same pixel size can come with another ratio: 800 wide at 1 and 400 wide at 2
            // both take 800 pixels.
            layers.skyBand.setDevicePixelRatio(ratio);
            // An image takes one painter at a time, so this one has to end with its block before
            // the next begins. Source mode replaces the old clouds and ridges instead of blending
            // with them.
            QPainter base(&layers.skyBand);
            base.setCompositionMode(QPainter::CompositionMode_Source);
            base.drawImage(QPointF(0, 0), layers.sky);
        }
        QPainter band(&layers.skyBand);
        band.setRenderHint(QPainter::Antialiasing);
        band.setPen(Qt::NoPen);
        // Clouds first, so that the ridges stand in front of them.
        paintClouds(band, f, layers.clouds);
        paintMountains(band, f);
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.drawImage(QPointF(0, 0), layers.skyBand);
    // The ground below the road's first row is painted over by the rows' grass, so only the strip above is filled.
    const double groundBottom = std::min(f.h, roadRowsTop(f, ratio));
    if (groundBottom > f.horizon)
        painter.fillRect(QRectF(0, f.horizon, f.w, groundBottom - f.horizon), kGround);
    paintRoad(painter, f, ratio);
    paintRoadside(painter, f);
    paintVignette(painter, f, layers.vignette);
    painter.restore();
}

QRegion sceneChange(QSizeF size, Grade grade, double before, double after, double ratio)
{
    if (!(size.width() > 0.0) || !(size.height() > 0.0))
        return {};
    const Frame a = frameFor(before, size, grade);
    const Frame b = frameFor(after, size, grade);
    // frameFor has already replaced distances that are not finite, so two NaN readings count as
    // equal here.
    if (a.s == b.s)
        return {};
    ratio = ratio > 0.0 ? ratio : 1.0;
    QRegion change;
    // Road rows may rise above the horizon where the road climbs out of sight; roadside objects stand below it.
    const double groundTop = std::min({a.horizon, roadRowsTop(a, ratio), roadRowsTop(b, ratio)});
    change += QRectF(0, groundTop - 2.0, a.w, a.h - groundTop + 2.0).toAlignedRect();
    if (ridgeSlide(a) != ridgeSlide(b))
        change += QRectF(0, a.horizon * (1.0 - kRidgeReach) - 2.0, a.w, a.horizon * kRidgeReach + 2.0).toAlignedRect();
    std::vector<std::pair<int, QPointF>> was;
    forEachCloud(a, [&](int layer, QPointF anchor) { was.emplace_back(layer, anchor); });
    size_t i = 0;
    forEachCloud(b, [&](int layer, QPointF anchor) {
        // Both passes visit the clouds in the same order, so the index pairs them. An anchor's
        // height does not depend on the distance, so x is enough to compare. The old box has to be
        // uncovered and the new one drawn.
        const QPointF old = was[i++].second;
        if (std::round(old.x() * ratio) != std::round(anchor.x() * ratio)) {
            change += cloudBox(layer, a.w, old).toAlignedRect();
            change += cloudBox(layer, a.w, anchor).toAlignedRect();
        }
    });
    return change & QRect(QPoint(0, 0), size.toSize());
}

const PaintedRoadColours& paintedRoadColours()
{
    // The sky, sun and ridge colours are written out again in buildSky and paintMountains, so a
    // change has to be made in both places.
    static const PaintedRoadColours colours{
        .skyTop = QColor("#1A2F63"),
        .skyMiddle = QColor("#6A5A86"),
        .skyHorizon = QColor("#F2A066"),
        .sunGlow = QColor("#FFECC8"),
        .sun = QColor("#FFF4E1"),
        .farRidge = QColor("#33436A"),
        .nearRidge = QColor("#3C5170"),
        .ground = kGround,
        .grassStripe = kGrassStripe,
        .kerbStripe = kKerbStripe,
        .kerb = kKerb,
        .asphaltStripe = kAsphaltStripe,
        .asphalt = kAsphalt,
        .track = kTrack,
        .centreLine = kCentreLine,
        .haze = kHaze,
    };
    return colours;
}

// Antialiasing is left as the caller set it.
void paintRoadsideObject(QPainter& painter, const RoadsideObject& object)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    paintObject(painter, object);
    painter.restore();
}

} // namespace kestrovel
