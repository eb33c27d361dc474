/*
 * Paints the riders of a laid-out RideSceneFrame: the others with glow and name, then the own
 * cyclist, then the draft chip, or a dark backdrop alone in focus mode. Glows, name labels and the
 * chip are kept as pictures in RideLayerPictures and redrawn when the values they are keyed by
 * change. Glows can also be made ahead: draftedGlowSteps gives the sizes, makeGlows computes them
 * and installGlows puts them where glow() looks. riderLayerChange gives the area that differs
 * between two frames from the same label and chip geometry, so anything drawn larger here needs
 * its area enlarged too.
 */
#include "ui/scene/ride_scene_painter.h"

#include "core/numbers.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/theme.h"
#include "ui/scene/circuit_profile.h"
#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/rider_sprite_set.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrovel {

namespace {

const QColor kDraftedFill = withOpacity(QColor(0x38, 0xE0, 0xB0), 0.9);
const QColor kDraftedText(0x07, 0x11, 0x0D);
const QColor kLabelFill = withOpacity(Qt::black, 0.55);
const QColor kGlow = withOpacity(QColor(0x38, 0xE0, 0xB0), 0.5);
const QColor kChipFill = withOpacity(QColor(0x2E, 0xCC, 0x71), 0.9);

constexpr double kLabelPadX = 6.0;
constexpr double kLabelPadY = 1.0;
constexpr double kLabelRadius = 6.0;
constexpr double kChipTop = 10.0;
constexpr double kChipPadX = 10.0;
constexpr double kChipPadY = 6.0;
constexpr double kChipIcon = 16.0;
constexpr double kChipGap = 6.0;
constexpr double kChipRadius = 10.0;

// The glow is blurred once at this radius and drawn scaled: a blur this soft loses nothing by scaling, and a blur
// at a close rider's size would cost tens of milliseconds.
constexpr double kGlowBaseRadius = 32.0;
// A shadow's blur radius b is a Gaussian of sigma 0.57735 b + 0.5; at a rider's size the 0.5 is lost in the scale.
constexpr double kGlowSigmaShare = 0.28 * 0.57735 / 0.39;
constexpr double kGlowSpreadShare = 0.02 / 0.39;
// The profile holds one entry more than this, so that both the centre (0) and the edge (256) have
// a sample.
constexpr int kGlowProfile = 256;

// How a name is set in its band. sizeStep and widthStep are the rounded inputs, kept so that
// paintRiderLayer can tell whether a stored label picture still fits.
struct LabelGeometry {
    QFont font;
    QString text;
    QRectF rect; // relative to the band's top-left
    int sizeStep = 0;
    int widthStep = 0;
};

LabelGeometry labelGeometry(const RiderPlacement& rider, const Theme& theme)
{
    LabelGeometry g;
    // Kept to quarter pixels and 4-pixel widths, so a rider closing in redraws its label only now and then.
    g.sizeStep = roundToInt(rider.labelPixelSize * 4.0, 0, 400);
    // Rounded down, so the label never grows wider than its band: a band of 83 pixels gives 80,
    // which leaves 68 for the text after the padding.
    g.widthStep = std::max(0, truncToInt(rider.labelBand.width() / 4.0, 0, 100000) * 4);
    // The font is built from the rounded size, not the exact one, so that equal steps give equal
    // pictures: 13.1 pixels becomes step 52 and is drawn at 13.0.
    g.font = theme.font(g.sizeStep / 4.0, rider.drafted ? QFont::ExtraBold : QFont::DemiBold);
    const QFontMetricsF metrics(g.font);
    const double room = std::max(0.0, g.widthStep - 2.0 * kLabelPadX);
    g.text = metrics.elidedText(rider.label, Qt::ElideRight, room, Qt::TextSingleLine);
    // A short name gets a pill just wide enough for its text and padding; a long one has been
    // elided and stops at the stepped width.
    const double w = std::min(double(g.widthStep), metrics.horizontalAdvance(g.text) + 2.0 * kLabelPadX);
    const double h = metrics.height() + 2.0 * kLabelPadY;
    // Centred across the band and standing on its bottom edge, close above the rider.
    g.rect = QRectF((rider.labelBand.width() - w) / 2.0, rider.labelBand.height() - h, w, h);
    return g;
}

// Shared by draftChipRect and the drawing of the chip: measured with another font or letter
// spacing, the text would not fit its pill.
QFont chipFont(const Theme& theme)
{
    QFont font = theme.font(13.0, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

// Air streaming past: three strokes, two ending in a curl, in a 16 x 16 box.
void paintAirFlow(QPainter& painter, const QRectF& box, const QColor& colour)
{
    // The coordinates below are in sixteenths of the box's width, for both axes, so the box is
    // expected to be square. The pen width scales with them.
    const double k = box.width() / 16.0;
    const auto at = [&](double x, double y) { return box.topLeft() + QPointF(x * k, y * k); };
    QPainterPath path;
    path.moveTo(at(1.5, 5.5));
    path.lineTo(at(10.0, 5.5));
    path.cubicTo(at(12.6, 5.5), at(13.0, 2.2), at(10.6, 2.0));
    path.moveTo(at(1.5, 9.0));
    path.lineTo(at(12.5, 9.0));
    path.cubicTo(at(15.2, 9.0), at(15.4, 12.6), at(12.9, 12.9));
    path.moveTo(at(1.5, 12.5));
    path.lineTo(at(7.5, 12.5));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// The side of the square that holds the blurred disc: its radius plus three sigmas, past which a
// Gaussian has all but faded, rounded up and doubled. With the values above that is 33.6 + 39.8,
// so 74 each way and a side of 148.
double glowSide()
{
    return 2.0 * std::ceil(kGlowBaseRadius * (1.0 + kGlowSpreadShare) + 3.0 * kGlowSigmaShare * kGlowBaseRadius);
}

// The disc that is blurred into the glow, at the base radius.
QImage glowSource()
{
    const double side = glowSide();
    const int pixels = roundToInt(side);
    QImage source(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the disc is drawn.
    source.fill(Qt::transparent);
    QPainter p(&source);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kGlow);
    const double r = kGlowBaseRadius * (1.0 + kGlowSpreadShare);
    p.drawEllipse(QPointF(side / 2.0, side / 2.0), r, r);
    return source;
}

// The glow of a sprite whose round glow has a radius of 2 * radiusStep device pixels, from the blurred disc.
RideLayerPictures::Glow glowAt(int radiusStep, double ratio, const QImage& blurred)
{
    // The glow is round: its blurred profile along one radius redraws it at any size, one quarter computed and
    // mirrored, for a fraction of what scaling the picture up would cost near the camera.
    const double k = radiusStep * 2.0 / ratio / kGlowBaseRadius;
    // The ratio cancels out here, so the step alone sets the pixel size: step 16 is a radius of 32
    // device pixels and gives 148, step 40 gives 370.
    const int pixels = std::max(2, roundToInt(glowSide() * k * ratio));
    std::array<QRgb, kGlowProfile + 1> profile{};
    const int row = blurred.height() / 2;
    const auto* line = reinterpret_cast<const QRgb*>(blurred.constScanLine(row));
    for (int i = 0; i <= kGlowProfile; ++i) {
        // Samples run from the middle of the centre row to its last pixel, so the profile covers
        // the whole half-width, fade included.
        const double x = blurred.width() / 2.0 + double(i) / kGlowProfile * (blurred.width() / 2.0 - 1.0);
        profile[size_t(i)] = line[std::clamp(int(x), 0, blurred.width() - 1)];
    }
    // Not cleared first, since the mirrored loops below write every pixel.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    const double half = pixels / 2.0;
    const int mid = pixels / 2;
    // An even picture has its centre between two pixels, so the nearest ones lie half a pixel
    // away. An odd one has a centre pixel at distance 0, and there the mirrored rows and columns
    // meet: with 5 pixels, row 2 is both the first lower and the first upper row.
    const double shift = pixels % 2 ? 0.0 : 0.5;
    for (int y = 0; y < pixels - mid; ++y) {
        const double dy = y + shift;
        auto* lower = reinterpret_cast<QRgb*>(image.scanLine(mid + y));
        auto* upper = reinterpret_cast<QRgb*>(image.scanLine(pixels - 1 - mid - y));
        for (int x = 0; x < pixels - mid; ++x) {
            const double dx = x + shift;
            const double r = std::sqrt(dx * dx + dy * dy) / half;
            // The corners outside the circle are transparent. Below 1.0 the index stays under 256,
            // within the profile.
            const QRgb c = r >= 1.0 ? 0u : profile[size_t(r * kGlowProfile)];
            lower[mid + x] = c;
            lower[pixels - 1 - mid - x] = c;
            upper[mid + x] = c;
            upper[pixels - 1 - mid - x] = c;
        }
    }
    image.setDevicePixelRatio(ratio);
    return RideLayerPictures::Glow{radiusStep, ratio, std::move(image)};
}

int glowStep(double radius, double ratio)
{
    // To 2 device pixels of radius: a rider's size holds while its gap does.
    return roundToInt(radius * ratio / 2.0, 1, 100000);
}

} // namespace

// Finds the glow by exact step and ratio, or makes and keeps it. The blur under it is asked for by
// one fixed key, as it is the same for every size. Use the returned picture before the next call,
// which may drop it to make room.
const QImage& RideLayerPictures::glow(int radiusStep, double ratio)
{
    ++m_uses;
    for (Glow& kept : m_glows) {
        if (kept.radiusStep == radiusStep && kept.ratio == ratio) {
            kept.lastUse = m_uses;
            return kept.image;
        }
    }
    ++m_glowMisses;
    const QImage blurred = m_blur.blurred(QStringLiteral("drafted-glow"), kGlowSigmaShare * kGlowBaseRadius,
                                          glowSource);
    return keepGlow(glowAt(radiusStep, ratio, blurred)).image;
}

// Makes room by dropping the glow used longest ago, so the store stays within kGlowsKept. m_uses
// is a running count that serves as the clock for lastUse.
RideLayerPictures::Glow& RideLayerPictures::keepGlow(Glow glow)
{
    if (m_glows.size() >= kGlowsKept)
        m_glows.erase(std::ranges::min_element(m_glows, {}, &Glow::lastUse));
    glow.lastUse = ++m_uses;
    m_glows.push_back(std::move(glow));
    return m_glows.back();
}

// Takes in glows made ahead by makeGlows. One already held is skipped, so a size is not stored
// twice for the same ratio; the others count as just used and may push out older ones.
void RideLayerPictures::installGlows(std::vector<Glow> glows)
{
    for (Glow& glow : glows) {
        const bool held = std::ranges::any_of(
            m_glows, [&](const Glow& kept) { return kept.radiusStep == glow.radiusStep && kept.ratio == glow.ratio; });
        if (!held)
            keepGlow(std::move(glow));
    }
}

// In ascending order; a step held at two ratios appears twice.
std::vector<int> RideLayerPictures::glowSteps() const
{
    std::vector<int> steps;
    for (const Glow& glow : m_glows)
        steps.push_back(glow.radiusStep);
    std::ranges::sort(steps);
    return steps;
}

// Computes glows without touching the kept ones or m_blur, blurring the disc once for all the
// steps. The ratio must equal the one painted with, or glow() will not find the results.
std::vector<RideLayerPictures::Glow> RideLayerPictures::makeGlows(const std::vector<int>& radiusSteps, double ratio)
{
    const QImage blurred = gaussianBlur(glowSource(), kGlowSigmaShare * kGlowBaseRadius);
    std::vector<Glow> out;
    for (const int step : radiusSteps)
        out.push_back(glowAt(step, ratio, blurred));
    return out;
}

std::vector<int> draftedGlowSteps(QSizeF size, const CircuitProfile* model, double ratio)
{
    // The drafted rider is 2 to 12 m ahead, at whole metres, so its glow takes one of eleven sizes per world.
    std::vector<int> steps;
    const double h = size.height();
    const double d0 = model ? model->ownCameraDistance(0.4 * h, size.width()) : 0.0;
    for (int gap = 2; gap <= 12; ++gap) {
        // The glow radius on the painted road. For a height of 800 at ratio 1, a gap of 2 m gives
        // 176.8 and step 88, and 12 m gives 66.3 and step 33. These factors have to agree with the
        // sizes of the laid-out sprites: a glow prepared at another step is not found, and glow()
        // then makes one while painting.
        steps.push_back(glowStep(0.39 * 0.85 * h * 4.0 / (gap + 4.0), ratio));
        if (model)
            steps.push_back(glowStep(0.39 * 0.4 * h * d0 / (d0 + gap), ratio));
    }
    // std::ranges::unique drops only neighbouring duplicates, so the steps are sorted first.
    // Distant gaps on a small view can share a step, as can the two worlds.
    std::ranges::sort(steps);
    const auto [first, last] = std::ranges::unique(steps);
    steps.erase(first, last);
    return steps;
}

void paintFocusBackdrop(QPainter& painter, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    // The bright centre sits 3% of the height above the middle: in a view of 1000 by 500 it lies
    // at (500, 235) with a radius of 320. Beyond the radius the last colour carries on into the
    // corners.
    QRadialGradient gradient(QPointF(w / 2.0, h / 2.0 * (1.0 - 0.06)), 0.64 * std::min(w, h));
    gradient.setColorAt(0.0, QColor(0x3A, 0x3E, 0x48));
    gradient.setColorAt(0.42, QColor(0x16, 0x18, 0x1C));
    gradient.setColorAt(1.0, QColor(0x07, 0x08, 0x0A));
    painter.fillRect(QRectF(QPointF(0, 0), size), gradient);
}

void paintTimeOfDay(QPainter&, QSizeF, TimeOfDay time, double)
{
    switch (time) {
    case TimeOfDay::Day:
        // Daylight is the light the world was drawn in.
        return;
    }
}

// The name's pill in scene coordinates; a null rectangle when the rider carries no name.
QRectF riderLabelRect(const RiderPlacement& rider, const Theme& theme)
{
    if (rider.label.isEmpty())
        return {};
    return labelGeometry(rider, theme).rect.translated(rider.labelBand.topLeft());
}

// Width is padding, icon, gap and text: a text of 80 pixels gives 122, which in a view 800 wide
// starts at 339.
QRectF draftChipRect(QSizeF size, int percent, const Theme& theme)
{
    const QFontMetricsF metrics(chipFont(theme));
    const double w = 2.0 * kChipPadX + kChipIcon + kChipGap + metrics.horizontalAdvance(draftChipText(percent));
    const double h = std::max(kChipIcon, metrics.height()) + 2.0 * kChipPadY;
    return QRectF((size.width() - w) / 2.0, kChipTop, w, h);
}

namespace {

// Everything a rider's picture may cover: its sprite with a margin for the pedalling bob, its name, and for the
// drafted rider the glow, which reaches a little farther than the sprite's width around its centre.
QRect riderArea(const RiderPlacement& rider, const Theme& theme)
{
    const QRectF box = rider.spriteBox;
    const double margin = 0.06 * box.height() + 2.0;
    QRectF area = box.adjusted(-margin, -margin, margin, margin).united(rider.labelBand);
    if (!rider.label.isEmpty())
        area = area.united(riderLabelRect(rider, theme));
    if (rider.drafted) {
        // The glow picture reaches about 1.16 times the sprite's shorter side from the centre.
        // With a side of 160 at ratio 1 the step is 40, the picture 370 wide and its half 185,
        // within the 202 taken here. A wider blur or spread needs a larger factor.
        const double half = 1.25 * std::min(box.width(), box.height()) + 2.0;
        area = area.united(QRectF(box.center() - QPointF(half, half), QSizeF(2.0 * half, 2.0 * half)));
    }
    // The extra pixel takes in antialiased edges and the glow's rounding to whole device pixels.
    return area.adjusted(-1, -1, 1, 1).toAlignedRect();
}

QRect ownArea(const OwnRiderPlacement& own)
{
    const double margin = 0.06 * own.box.height() + 2.0;
    return own.box.adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

} // namespace

// The region to repaint when going from one frame to the next. Old and new places are both added,
// since the old picture has to be erased as well as the new one drawn. Pedalling counts even when
// the frames are equal, because the pedal phase is not part of a frame.
QRegion riderLayerChange(const RideSceneFrame& before, const RideSceneFrame& after, RiderLayerMotion motion,
                         const Theme& theme)
{
    QRegion change;
    // The backdrop covers the whole view, so entering or leaving focus mode repaints everything.
    if (before.focus || after.focus)
        return before == after ? change : QRegion(QRectF(QPointF(0, 0), after.size).toAlignedRect());
    if (motion.othersPedal || before.riders != after.riders) {
        for (const RiderPlacement& rider : before.riders)
            change += riderArea(rider, theme);
        for (const RiderPlacement& rider : after.riders)
            change += riderArea(rider, theme);
    }
    if (motion.ownPedals || before.own != after.own) {
        change += ownArea(before.own);
        change += ownArea(after.own);
    }
    if (before.chipPercent != after.chipPercent) {
        for (const RideSceneFrame* frame : {&before, &after}) {
            if (frame->chipPercent)
                change += draftChipRect(frame->size, *frame->chipPercent, theme).toAlignedRect().adjusted(-1, -1, 1, 1);
        }
    }
    return change;
}

void paintRiderLayer(QPainter& painter, const RideSceneFrame& frame, const RiderLayerArt& art,
                     RideLayerPictures& pictures, const Theme& theme)
{
    if (frame.focus) {
        paintFocusBackdrop(painter, frame.size);
        return;
    }
    const double ratio = deviceScale(painter);
    painter.save();
    // The order of the riders is the drawing order, and within one rider it is glow, sprite, name.
    // A nearer rider thus covers a farther one's name too.
    for (const RiderPlacement& rider : frame.riders) {
        painter.setOpacity(rider.opacity);
        if (rider.drafted) {
            const QImage& glow = pictures.glow(
                glowStep(std::min(rider.spriteBox.width(), rider.spriteBox.height()) / 2.0, ratio), ratio);
            // Rounded in device pixels and then divided back, so the glow's pixels fall on whole
            // device pixels and need no resampling: a centre at 100.3 with ratio 2 and a glow 370
            // wide gives 15.6, rounded to 16, drawn at 8.0.
            const QPointF centre = rider.spriteBox.center() * ratio;
            const double half = glow.width() / 2.0;
            painter.drawImage(QPointF(std::round(centre.x() - half), std::round(centre.y() - half)) / ratio, glow);
        }
        if (art.others)
            art.others->paint(painter, rider.spriteBox, art.othersPhase + rider.phaseOffset);
        if (rider.label.isEmpty())
            continue;
        LabelGeometry g = labelGeometry(rider, theme);
        // A rider seen for the first time gets an empty entry here, whose null image makes the
        // test below draw it.
        RideLayerPictures::Label& label = pictures.m_labels[rider.riderId];
        // The full name is compared, not the elided text: the elision follows from the name, the
        // two steps and the drafted weight, which are all tested.
        if (label.image.isNull() || label.text != rider.label || label.sizeStep != g.sizeStep
            || label.widthStep != g.widthStep || label.drafted != rider.drafted || label.ratio != ratio) {
            // At least one pixel each way, as an empty image would be null and could not be
            // painted on.
            QImage image = transparentLayer((g.rect.size() * ratio).toSize().expandedTo(QSize(1, 1)), ratio);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(rider.drafted ? kDraftedFill : kLabelFill);
            const QRectF pill(QPointF(0, 0), g.rect.size());
            p.drawRoundedRect(pill, kLabelRadius, kLabelRadius);
            p.setFont(g.font);
            p.setPen(rider.drafted ? kDraftedText : QColor(Qt::white));
            // Names come from outside: drawn as they are, one line, never read as markup.
            p.drawText(pill.adjusted(kLabelPadX, kLabelPadY, -kLabelPadX, -kLabelPadY),
                       Qt::AlignCenter | Qt::TextSingleLine, g.text);
            p.end();
            label = RideLayerPictures::Label{rider.label, g.sizeStep, g.widthStep, rider.drafted, ratio, image, g.rect};
            ++pictures.m_labelDraws;
        }
        painter.drawImage(rider.labelBand.topLeft() + label.rect.topLeft(), label.image);
    }
    // Undoes the last rider's opacity, which would otherwise fade the own cyclist and the chip.
    painter.setOpacity(1.0);
    // Riders gone from view take their labels with them.
    if (pictures.m_labels.size() > qsizetype(frame.riders.size()) + 8) {
        // The margin of 8 lets riders come and go without losing their labels at once: with 10
        // riders in the frame, the store is cut back when it holds 19, and then to those in the
        // frame.
        QHash<QString, RideLayerPictures::Label> kept;
        for (const RiderPlacement& rider : frame.riders) {
            if (auto found = pictures.m_labels.find(rider.riderId); found != pictures.m_labels.end())
                kept.insert(rider.riderId, *found);
        }
        pictures.m_labels = std::move(kept);
    }

    if (art.own)
        art.own->paint(painter, frame.own.box);

    if (frame.chipPercent) {
        const QRectF rect = draftChipRect(frame.size, *frame.chipPercent, theme);
        RideLayerPictures::Chip& chip = pictures.m_chip;
        if (chip.image.isNull() || chip.percent != *frame.chipPercent || chip.ratio != ratio) {
            QImage image = transparentLayer((rect.size() * ratio).toSize().expandedTo(QSize(1, 1)), ratio);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(kChipFill);
            const QRectF box(QPointF(0, 0), rect.size());
            p.drawRoundedRect(box, kChipRadius, kChipRadius);
            paintAirFlow(p, QRectF(kChipPadX, (box.height() - kChipIcon) / 2.0, kChipIcon, kChipIcon), Qt::white);
            p.setFont(chipFont(theme));
            p.setPen(Qt::white);
            // The text starts after the icon, at 32. The box runs past the pill's right edge,
            // which does no harm as the text is left-aligned and the pill was measured to hold it.
            p.drawText(QRectF(kChipPadX + kChipIcon + kChipGap, 0, box.width(), box.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, draftChipText(*frame.chipPercent));
            p.end();
            chip = RideLayerPictures::Chip{*frame.chipPercent, ratio, image};
        }
        painter.drawImage(rect.topLeft(), chip.image);
    }
    painter.restore();
    // Comes last and after the restore, so the light would lie over all the riders and use the
    // caller's painter state.
    paintTimeOfDay(painter, frame.size, frame.timeOfDay, frame.lookAheadX);
}

} // namespace kestrovel
