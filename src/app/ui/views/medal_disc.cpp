/*
 * Paints a round medal from plain geometry: a toothed ring, a circle and five bolts on it, a core,
 * and a line glyph chosen by the medal's id. The tier picks the metal's colours, and a tier above
 * 0 also adds a glow behind and a sheen on top. Measures are fractions of the width, apart from
 * the glow's blur, so the disc keeps its proportions at any size. The widget keeps the finished
 * picture and the blurred glow in separate caches, so a plain repaint only copies an image.
 */
#include "ui/views/medal_disc.h"

#include "ui/kit/cached_layer.h"
#include "ui/kit/fit_scale.h"
#include "ui/kit/theme.h"
#include "ui/views/tier_colors.h"

#include <QPainter>
#include <QtMath>

#include <array>
#include <cmath>

namespace kestrovel {

namespace {

struct MetalRgb {
    QRgb highlight, rim, coreDark, coreLight, glyph;
};

// One row per look, in the order tierLookIndex() numbers them. medalMetal() does not check the
// upper bound, so adding a look there needs a row here.
constexpr std::array<MetalRgb, 8> kMetals{{
    {0xFFE0A05A, 0xFF6F4518, 0xFF3A2410, 0xFF5A3818, 0xFFF3D5A8},
    {0xFFE8EDF2, 0xFF6D7784, 0xFF2A3038, 0xFF3A4450, 0xFFF4F7FA},
    {0xFFFFD56A, 0xFF8A6410, 0xFF3A2E0C, 0xFF5A4814, 0xFFFFF4C8},
    {0xFFB8F4FA, 0xFF1F6B76, 0xFF0E2A30, 0xFF164850, 0xFFE8FFFF},
    {0xFFE0C8FF, 0xFF5A3A8A, 0xFF241438, 0xFF3A2460, 0xFFF4EAFF},
    {0xFFFFB0C4, 0xFF8A2848, 0xFF3A1020, 0xFF5A1830, 0xFFFFE0E8},
    {0xFFB0FFD0, 0xFF1A6A40, 0xFF0C2A18, 0xFF184830, 0xFFE0FFE8},
    {0xFFB0D4FF, 0xFF1A4A8A, 0xFF0C1C38, 0xFF183060, 0xFFE0F0FF},
}};
constexpr MetalRgb kLockedMetal{0xFF5A616C, 0xFF1C2026, 0xFF14171C, 0xFF1C2128, 0xFF6B717A};

// In logical pixels; paintGlow() multiplies it by the device scale.
constexpr double kGlowSigma = 5.0;
// In the glyph's own 100-unit space, so on a disc 200 px wide the line is 5.6 px thick.
constexpr double kGlyphStroke = 2.8;

// Because y grows downwards, angles run clockwise and -90 is the top: a radius of 10 around (50,
// 50) at -90 gives (50, 40).
QPointF polar(QPointF centre, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return centre + QPointF(radius * std::cos(a), radius * std::sin(a));
}

QPen linePen(const QColor& color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Flutter-style radial gradient over `square`: centre at `alignment` of it, radius half its side.
QRadialGradient squareGradient(const QRectF& square, QPointF alignment, const QColor& from, const QColor& to)
{
    // Qt pads a gradient beyond its last stop by default, so whatever lies farther than half a
    // side from the shifted centre is plain `to`.
    QRadialGradient gradient(alignedPoint(square, alignment), square.width() / 2);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

QRectF squareAround(QPointF centre, double halfSide)
{
    return {centre.x() - halfSide, centre.y() - halfSide, 2 * halfSide, 2 * halfSide};
}

// The glow drawn at device resolution, so the blur radius is the same on every screen.
void paintGlow(QPainter& painter, const QPainterPath& ring, const QColor& highlight, BlurCache* cache)
{
    const double scale = deviceScale(painter);
    // Three sigmas, here 15 px, leave room for the blur to fade out before the image ends; a
    // smaller margin would show a cut edge.
    const double margin = std::ceil(3 * kGlowSigma);
    const QRectF area = ring.boundingRect().adjusted(-margin, -margin, margin, margin);
    // Rounded up so that a fractional size loses no edge: an area 127 wide at scale 2 takes 254
    // pixels.
    const QSize pixels(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
    if (pixels.isEmpty())
        return;
    auto makeSource = [&] {
        QImage source(pixels, QImage::Format_ARGB32_Premultiplied);
        source.fill(Qt::transparent);
        QPainter p(&source);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // Applied to the path before the scaling above, so the area's top left corner falls on
        // pixel (0, 0).
        p.translate(-area.topLeft());
        p.fillPath(ring, withOpacity(highlight, 0.40));
        return source;
    };
    QImage glow;
    if (cache) {
        // Everything that changes the glow must be in the key. The ring itself is not, so one
        // cache may serve only rings whose shape follows from these values.
        const QString key = QStringLiteral("medal-glow|%1|%2|%3|%4")
                                .arg(pixels.width())
                                .arg(pixels.height())
                                .arg(scale, 0, 'g', 6)
                                .arg(highlight.rgba());
        glow = cache->blurred(key, kGlowSigma * scale, makeSource);
    } else {
        glow = gaussianBlur(makeSource(), kGlowSigma * scale);
    }
    // Makes the image count in logical units again: 254 pixels at ratio 2 cover 127 units, the
    // size of `area`.
    glow.setDevicePixelRatio(scale);
    painter.drawImage(area.topLeft(), glow);
}

} // namespace

// A negative look index means the tier has no metal of its own, and the locked colours are used.
MedalMetal medalMetal(int tier)
{
    const int index = tierLookIndex(tier);
    const MetalRgb& m = index < 0 ? kLockedMetal : kMetals[size_t(index)];
    return {QColor::fromRgba(m.highlight), QColor::fromRgba(m.rim), QColor::fromRgba(m.coreDark),
            QColor::fromRgba(m.coreLight), QColor::fromRgba(m.glyph)};
}

// Builds one closed outline that steps between the two radii. The inner radius is the foot of the
// teeth, not a hole, so filling the path covers the whole disc. It starts at the top, in the
// middle of a gap, which lets the closing line complete that gap.
QPainterPath chainringPath(QPointF centre, double outerRadius, double innerRadius)
{
    constexpr int kTeeth = 12;
    constexpr double kStep = 360.0 / kTeeth;
    QPainterPath path;
    path.moveTo(polar(centre, innerRadius, -90.0));
    for (int i = 0; i < kTeeth; ++i) {
        const double a = i * kStep - 90.0;
        // A tooth takes the middle 52 % of its 30 degree step. The first runs from -82.8 to -67.2
        // degrees, 15.6 wide, and leaves gaps of 14.4.
        const double from = a + 0.24 * kStep;
        const double to = a + 0.76 * kStep;
        path.lineTo(polar(centre, innerRadius, from));
        path.lineTo(polar(centre, outerRadius, from));
        path.lineTo(polar(centre, outerRadius, to));
        path.lineTo(polar(centre, innerRadius, to));
    }
    path.closeSubpath();
    return path;
}

// Draws in a space of 100 by 100 units centred on (50, 50); the caller scales the painter to fit.
// An id that matches none of the branches gets a plain ring.
void paintMedalGlyph(QPainter& painter, const QString& id, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen line = linePen(color, kGlyphStroke);
    auto stroke = [&](const QPainterPath& path) { painter.strokePath(path, line); };
    auto dot = [&](QPointF centre, double radius) {
        QPainterPath path;
        path.addEllipse(centre, radius, radius);
        painter.fillPath(path, color);
    };
    auto segment = [&](QPointF a, QPointF b) {
        QPainterPath path(a);
        path.lineTo(b);
        stroke(path);
    };

    if (id == u"distance") {
        QPainterPath oval;
        oval.addEllipse(QPointF(50, 50), 12, 18);
        stroke(oval);
        dot({50, 38}, 2.5);
    } else if (id == u"sessions") {
        QPainterPath body;
        body.addRoundedRect(QRectF(QPointF(36, 35), QPointF(64, 65)), 3.5, 3.5);
        stroke(body);
        segment({36, 44}, {64, 44});
        segment({43, 32}, {43, 38});
        segment({57, 32}, {57, 38});
        for (QPointF p : {QPointF(43.5, 52), QPointF(50, 52), QPointF(56.5, 52), QPointF(43.5, 59), QPointF(50, 59)})
            dot(p, 1.7);
    } else if (id == u"hours") {
        QPainterPath face;
        face.addEllipse(QPointF(50, 50), 14, 14);
        stroke(face);
        segment({50, 50}, {50, 39});
        segment({50, 50}, {59, 55});
    } else if (id == u"tss-total") {
        QPainterPath bars;
        // The four bars stand on the same line, y = 68, and differ only in their tops.
        for (const QRectF& bar : {QRectF(QPointF(33, 54), QPointF(40, 68)), QRectF(QPointF(42, 46), QPointF(49, 68)),
                                  QRectF(QPointF(51, 38), QPointF(58, 68)), QRectF(QPointF(60, 48), QPointF(67, 68))})
            bars.addRoundedRect(bar, 1.5, 1.5);
        painter.fillPath(bars, color);
    } else if (id == u"longest") {
        segment({28, 50}, {66, 50});
        QPainterPath head(QPointF(58, 43));
        head.lineTo(72, 50);
        head.lineTo(58, 57);
        stroke(head);
    } else if (id == u"epic-tss") {
        QPainterPath peaks(QPointF(30, 66));
        peaks.lineTo(44, 40);
        peaks.lineTo(50, 50);
        peaks.lineTo(60, 32);
        peaks.lineTo(70, 66);
        peaks.closeSubpath();
        // The faint fill goes first, so the outline keeps its full colour on both sides of the
        // edge.
        painter.fillPath(peaks, withOpacity(color, 0.22));
        stroke(peaks);
    } else if (id == u"streak") {
        for (double x : {36.0, 50.0, 64.0})
            dot({x, 50}, 4.2);
    } else if (id == u"ftp-test") {
        // A gauge open at the bottom: from the lower left, clockwise over the top, to the lower right.
        const QRectF circle(50 - 17, 52 - 17, 34, 34);
        QPainterPath arc;
        // Without this move, arcTo() would first draw a line from the path's origin to the start
        // of the arc.
        arc.arcMoveTo(circle, -135);
        // Qt's arc angles grow anticlockwise, so the negative sweep goes clockwise. It ends at
        // -405, which is the same as -45, and leaves 90 degrees open.
        arc.arcTo(circle, -135, -270);
        stroke(arc);
        segment({50, 52}, {61, 42});
        dot({50, 52}, 2.3);
    } else {
        QPainterPath ring;
        ring.addEllipse(QPointF(50, 50), 10, 10);
        stroke(ring);
    }
    painter.restore();
}

// Paints from back to front, so the order of the steps decides what covers what. The disc is sized
// by the width and centred in the height; an empty size draws nothing.
void paintMedalDisc(QPainter& painter, QSizeF size, const MedalDiscInputs& inputs, BlurCache* glowCache)
{
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0)
        return;
    const bool earned = inputs.tier > 0;
    const MedalMetal metal = medalMetal(inputs.tier);
    const QPointF c(w / 2, h / 2);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // On a width of 100 the teeth reach 48.5 from the centre, which leaves room for the outline's
    // outer half before the edge at 50.
    const QPainterPath ring = chainringPath(c, 0.485 * w, 0.392 * w);

    // Comes before the ring, which hides the middle of the glow and leaves only the halo.
    if (earned)
        paintGlow(painter, ring, metal.highlight, glowCache);

    painter.fillPath(ring, squareGradient(squareAround(c, w / 2), {-0.35, -0.4}, metal.highlight, metal.rim));
    QPen outline(metal.rim, 0.011 * w);
    // Qt's default bevel join would cut off the corners of the teeth.
    outline.setJoinStyle(Qt::MiterJoin);
    outline.setMiterLimit(4);
    painter.strokePath(ring, outline);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(metal.rim, 0.5), 0.013 * w));
    painter.drawEllipse(c, 0.362 * w, 0.362 * w);

    // On a width of 100 the bolts span 27.7 to 33.3 from the centre, clear of the core at 24.2 and
    // of the circle at 36.2.
    const double boltRadius = 0.028 * w;
    for (int i = 0; i < 5; ++i) {
        const QPointF bolt = polar(c, 0.305 * w, i * 72.0 - 90.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(metal.rim);
        painter.drawEllipse(bolt, boltRadius, boltRadius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(metal.highlight, 0.0085 * w));
        painter.drawEllipse(bolt, boltRadius, boltRadius);
    }

    const double coreRadius = 0.242 * w;
    painter.setPen(Qt::NoPen);
    painter.setBrush(squareGradient(squareAround(c, coreRadius), {-0.25, -0.35}, metal.coreLight, metal.coreDark));
    painter.drawEllipse(c, coreRadius, coreRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(metal.highlight, earned ? 0.55 : 0.25), 0.0115 * w));
    painter.drawEllipse(c, coreRadius, coreRadius);

    painter.save();
    // Centres the glyph's square in the height before the scaling: for 100 by 120 it moves 10
    // down, and the glyph's (50, 50) meets the disc's centre.
    painter.translate(0, h / 2 - w / 2);
    painter.scale(w / 100, w / 100);
    paintMedalGlyph(painter, inputs.medalId, metal.glyph);
    painter.restore();

    if (earned) {
        painter.save();
        // The sheen sits up and to the left of the centre, tilted about 27.5 degrees
        // anticlockwise. It is painted last so that it lies over the glyph too.
        painter.translate(w / 2 - 0.12 * w, h / 2 - 0.14 * w);
        painter.rotate(qRadiansToDegrees(-0.48));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(0x29FFFFFF));
        painter.drawEllipse(QPointF(0, 0), 0.08 * w, 0.14 * w);
        painter.restore();
    }
    painter.restore();
}

MedalDisc::MedalDisc(const QString& medalId, int tier, qreal size, QWidget* parent) :
    QWidget(parent),
    m_inputs{medalId, tier}
{
    // The size is rounded to whole pixels, 95.6 becoming 96, and a negative one becomes 0.
    const int side = std::max(0, int(std::lround(size)));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MedalDisc::setMedal(const QString& medalId, int tier)
{
    MedalDiscInputs next{medalId, tier};
    if (next == m_inputs)
        return;
    m_inputs = std::move(next);
    update();
}

void MedalDisc::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSizeF box = size();
    // The picture is redrawn only for a new medal, size or device scale. Another id of the same
    // tier needs a new picture but produces the same glow key, so the blur can be reused.
    painter.drawImage(QPointF(0, 0), m_picture.get(m_inputs, box, deviceScale(painter),
                                                   [&](QPainter& p) { paintMedalDisc(p, box, m_inputs, &m_glow); }));
}

} // namespace kestrovel
