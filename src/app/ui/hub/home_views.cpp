/*
 * Measures and paints the hub's parts: the two doors with their offers, the blurred sky, the
 * companion tile, the profile chip and the destinations panel. For a door, workoutDoorFrame or
 * freeRideDoorFrame turns the HomeModel into a plain DoorFrame, doorGeometry works out its
 * rectangles and name line counts, and paintDoor draws from those. Measuring and painting are
 * separate functions that share fonts, gaps and wrapping, so a gap changed in one must be changed
 * in the other or texts leave their tiles. Apart from HomeSkyCache, which keeps the last blurred
 * sky, the functions here hold no state.
 */
#include "ui/hub/home_views.h"

#include "core/decimal_text.h"
#include "l10n/l10n.h"
#include "ui/kit/gaussian_blur.h"
#include "ui/kit/icon.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <array>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kDoorPadding = 16.0;
constexpr double kDoorRadius = 16.0;
constexpr double kStripHeight = 4.0;
constexpr double kOfferGap = 8.0;
constexpr double kButtonHeight = 36.0;

struct Bar {
    double height;
    QRgb colour;
};
// Heights are fractions of the mark's box, measured up from its bottom edge; colours are
// 0xAARRGGBB. The mark's bar width is worked out for exactly eight bars and seven gaps, so another
// bar here needs that sum changed too.
constexpr std::array<Bar, 8> kStructureBars{{
    {0.28, 0xFF9E9E9E},
    {0.42, 0xFF3498DB},
    {0.88, 0xFFFFD166},
    {0.88, 0xFFFFD166},
    {0.36, 0xFF3498DB},
    {1.0, 0xFFE74C3C},
    {1.0, 0xFFE74C3C},
    {0.32, 0xFF9E9E9E},
}};

// Fractions of the mark's box with y growing downwards, so 0.12 is the highest summit. The x
// values run from 0 to 1 in rising order, which lets the filled area close straight down to the
// box's bottom corners.
constexpr std::array<QPointF, 9> kProfilePoints{{
    {0.0, 0.78},
    {0.12, 0.72},
    {0.26, 0.38},
    {0.38, 0.44},
    {0.52, 0.12},
    {0.64, 0.22},
    {0.78, 0.58},
    {0.9, 0.48},
    {1.0, 0.62},
}};

// The WCAG relative luminance: each sRGB channel is made linear first, then weighted by how bright
// the eye sees it. The result runs from 0 for black to 1 for white; pure green gives 0.7152 and
// pure red 0.2126.
double relativeLuminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QFont kickerFont(const Theme& theme)
{
    QFont font = theme.font(12, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return font;
}

// Lines of `text` wrapped to `width`, at most `maxLines`, the last one cut with an ellipsis when more follows.
QStringList wrappedLines(const QString& text, const QFont& font, double width, int maxLines)
{
    // `maxLines` must be at least 1, since the cut happens on reaching line maxLines - 1; with 0
    // it would never happen and all lines would come back.
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's length is read and before the next line is
        // created, because it decides where this line ends and the next one starts.
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            const QFontMetricsF metrics(font);
            // The last allowed line takes all the remaining text, not just its own wrapped part,
            // so the ellipsis shows up only when the rest is too wide. simplified() turns line
            // breaks in that rest into spaces, keeping it on one line.
            lines.append(metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// Mirrors the steps down the tile in paintOffer: kicker, 2, name lines, 2, meta, and then 6 of air
// below the texts. `width` is the width inside the tile's padding, and the tile's own padding is
// not counted. At least one name line is reserved.
double offerTextHeight(const OfferFrame& offer, int maxNameLines, double width, const Theme& theme)
{
    const QFontMetricsF kicker(kickerFont(theme));
    const QFontMetricsF name(theme.font(15, QFont::DemiBold));
    const QFontMetricsF meta(theme.readoutFont(13));
    const int lines = int(wrappedLines(offer.name, theme.font(15, QFont::DemiBold), width, maxNameLines).size());
    return kicker.height() + 2 + std::max(1, lines) * name.lineSpacing() + 2 + meta.height() + 6;
}

namespace {

// The most name lines, from the offer's own limit down to one, whose texts fit `height`; empty when not even one
// line does.
std::optional<int> nameLinesThatFit(const OfferFrame& offer, double height, double width, const Theme& theme)
{
    for (int lines = std::max(1, offer.maxNameLines); lines >= 1; --lines) {
        // `height` is that of the whole tile, so the padding above and below is added to the texts
        // before comparing.
        if (offerTextHeight(offer, lines, width, theme) + 2 * kOfferPadding <= height)
            return lines;
    }
    return std::nullopt;
}

// How many offers a tall door shows and how many name lines each keeps, so that every offer's texts stay inside
// its tile: names lose lines first, then the last offers give way (the door's button still leads to all of them).
std::vector<int> tallOfferLines(const DoorFrame& frame, double space, double width, const Theme& theme)
{
    for (int shown = int(frame.offers.size()); shown > 1; --shown) {
        // The gaps lie only between tiles. With a space of 300, three offers get (300 - 16) / 3 =
        // 94.7 each and two get (300 - 8) / 2 = 146. doorGeometry divides the space by the same
        // formula, so both must change together.
        const double share = (space - (shown - 1) * kOfferGap) / shown;
        std::vector<int> lines;
        for (int i = 0; i < shown; ++i) {
            const std::optional<int> fit = nameLinesThatFit(frame.offers[std::size_t(i)], share, width, theme);
            if (!fit)
                break;
            lines.push_back(*fit);
        }
        if (int(lines.size()) == shown)
            return lines;
    }
    // A single offer stays even when not one name line fits, so the result is never empty.
    // `front()` needs at least one offer; doorGeometry returns before coming here when there are
    // none.
    return {nameLinesThatFit(frame.offers.front(), space, width, theme).value_or(1)};
}

// The space above the offers or the hint. With offers only the kicker stands beside the mark.
// Without them two title lines are always reserved, however short the title is, so the hint's
// place in a flat door does not depend on how the title wraps.
double doorHeaderHeight(const DoorFrame& frame, const Theme& theme)
{
    const double mark = doorMarkSize(frame.tall).height();
    if (!frame.offers.empty())
        return std::max(mark, QFontMetricsF(kickerFont(theme)).height());
    const double text = QFontMetricsF(kickerFont(theme)).height() + 4
                      + 2 * QFontMetricsF(theme.font(26, QFont::Light)).lineSpacing();
    return std::max(mark, text);
}

// Expects `box` and `nameLines` from the same doorGeometry result, so that the names wrap here as
// they did when measured. The painter's font and pen are left changed; paintDoor restores them at
// its end.
void paintOffer(QPainter& painter, const QRectF& box, const std::optional<QRectF>& graph, const OfferFrame& offer,
                int nameLines, const Theme& theme)
{
    QPainterPath tile;
    tile.addRoundedRect(box, 12, 12);
    painter.fillPath(tile, QColor::fromRgba(0x59000000));

    const QRectF inner = box.adjusted(kOfferPadding, kOfferPadding, -kOfferPadding, -kOfferPadding);
    double y = inner.top();
    const QFont kicker = kickerFont(theme);
    painter.setFont(kicker);
    painter.setPen(offer.kickerColour);
    const QFontMetricsF kickerMetrics(kicker);
    // Drawing at a point places the baseline there, so the ascent is added to the top of the line;
    // `y` itself always holds a top edge.
    painter.drawText(QPointF(inner.left(), y + kickerMetrics.ascent()),
                     kickerMetrics.elidedText(offer.kicker, Qt::ElideRight, inner.width()));
    y += kickerMetrics.height() + 2;

    const QFont nameFont = theme.font(15, QFont::DemiBold);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(theme.onSurface);
    for (const QString& line : wrappedLines(offer.name, nameFont, inner.width(), nameLines)) {
        painter.drawText(QPointF(inner.left(), y + nameMetrics.ascent()), line);
        y += nameMetrics.lineSpacing();
    }
    y += 2;
    const QFont metaFont = theme.readoutFont(13);
    const QFontMetricsF metaMetrics(metaFont);
    painter.setFont(metaFont);
    painter.setPen(theme.onSurfaceVariant);
    painter.drawText(QPointF(inner.left(), y + metaMetrics.ascent()),
                     metaMetrics.elidedText(offer.meta, Qt::ElideRight, inner.width()));

    if (!graph)
        return;
    // The graph painters get only a size and draw from the origin, so the painter is moved to the
    // graph's corner and put back afterwards.
    painter.save();
    painter.translate(graph->topLeft());
    if (offer.workoutGraph)
        paintWorkoutGraph(painter, graph->size(), *offer.workoutGraph);
    else if (offer.routeGraph)
        paintRouteProfile(painter, graph->size(), *offer.routeGraph);
    painter.restore();
}

} // namespace

void paintWorkoutStructureMark(QPainter& painter, const QRectF& box)
{
    constexpr double gap = 2.4;
    // Eight bars and seven gaps fill the width: a 72 wide mark gives (72 - 16.8) / 8 = 6.9 for
    // each bar, a 96 wide one 9.9. The box must be wider than the 16.8 taken by the gaps.
    const double barWidth = (box.width() - 7 * gap) / 8.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < kStructureBars.size(); ++i) {
        const double h = kStructureBars[i].height * box.height();
        const QRectF bar(box.left() + double(i) * (barWidth + gap), box.bottom() - h, barWidth, h);
        painter.setBrush(QColor::fromRgba(kStructureBars[i].colour));
        painter.drawRoundedRect(bar, 2, 2);
    }
    painter.restore();
}

void paintCourseProfileMark(QPainter& painter, const QRectF& box)
{
    QPainterPath line;
    for (std::size_t i = 0; i < kProfilePoints.size(); ++i) {
        const QPointF p(box.left() + kProfilePoints[i].x() * box.width(),
                        box.top() + kProfilePoints[i].y() * box.height());
        if (i == 0)
            line.moveTo(p);
        else
            line.lineTo(p);
    }
    // The fill uses a closed copy of the path, while the pen follows the open one; otherwise the
    // sides and the bottom of the area would be outlined too.
    QPainterPath area = line;
    area.lineTo(box.bottomRight());
    area.lineTo(box.bottomLeft());
    area.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(area, QColor::fromRgba(0x66F2A066));
    QPen pen(kFreeRideAccent, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(line, pen);
    painter.restore();
}

QSizeF doorMarkSize(bool tall)
{
    return tall ? QSizeF(96, 50) : QSizeF(72, 38);
}

// Layers from back to front: an opaque base that is all there is without a photo, the photo
// stretched to the page, and a shade growing from about 18% at the top to 54% at the bottom.
// `size` is logical while the photo may have more pixels, which drawing into `page` evens out.
void paintHomeSky(QPainter& painter, QSizeF size, const QImage& blurredPhoto)
{
    const QRectF page(QPointF(0, 0), size);
    painter.fillRect(page, QColor::fromRgba(0xFF0C0E12));
    if (!blurredPhoto.isNull())
        painter.drawImage(page, blurredPhoto);
    QLinearGradient shade(page.topLeft(), page.bottomLeft());
    shade.setColorAt(0.0, QColor::fromRgba(0x2E0C0E12));
    shade.setColorAt(0.38, QColor::fromRgba(0x4D0C0E12));
    shade.setColorAt(1.0, QColor::fromRgba(0x8A0C0E12));
    painter.fillRect(page, shade);
}

QImage placeHomeSky(const QImage& photo, QSize pixels, double scale)
{
    if (photo.isNull() || pixels.isEmpty())
        return {};
    // Work at a copy shrunk by twice the pixel ratio, with a margin wide enough for the kernel that repeats the
    // edge pixels, so the rim is not blurred against the transparent outside. The blur (3.5 logical px) hides what
    // the shrinking loses, and the cost stays that of a quarter of the logical size at any pixel ratio.
    const int shrink = std::max(2, int(std::lround(2 * scale)));
    // Rounded up so that an odd size loses no edge pixel: at a shrink of 2, 1001 pixels become
    // 501. The final scaling brings the exact size back.
    const QSize half((pixels.width() + shrink - 1) / shrink, (pixels.height() + shrink - 1) / shrink);
    // The blur is converted to the shrunken copy's pixels. With a blur of 3.5, ratios 1 and 2
    // shrink by 2 and 4 and both give a sigma of 1.75, hence a margin of ceil(5.25) + 1 = 7.
    const double sigma = kHomeSkyBlur * scale / shrink;
    const int margin = int(std::ceil(3 * sigma)) + 1;
    const QSize padded(half.width() + 2 * margin, half.height() + 2 * margin);

    QImage placed(padded, QImage::Format_ARGB32_Premultiplied);
    placed.fill(Qt::transparent);
    {
        QPainter p(&placed);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // This `scale` is the photo's own and hides the pixel ratio of the same name. The larger
        // ratio makes the photo cover the area in both directions, and 3% is added: 1600 x 900 on
        // 500 x 400 takes 0.444 * 1.03 and is drawn about 732 x 412.
        const double scale = std::max(double(half.width()) / photo.width(), double(half.height()) / photo.height())
                           * 1.03;
        const QSizeF drawn(photo.width() * scale, photo.height() * scale);
        // Alignment (0, -0.12): centred across, slightly above the centre down.
        const double x = margin + (half.width() - drawn.width()) / 2.0;
        // The photo is at least as high as the area, so this difference is zero or negative and
        // the factor cuts less off the top than off the bottom. With 412 on 400, 5.28 go above and
        // 6.72 below.
        const double y = margin + (half.height() - drawn.height()) / 2.0 * (1.0 - 0.12);
        p.drawImage(QRectF(QPointF(x, y), drawn), photo);
        // Painting has to be finished before the loops below work on the image's memory directly.
        p.end();
    }
    // Clamp: copy the outermost pixels of the page area outwards into the margin.
    const QRect area(margin, margin, half.width(), half.height());
    // With a margin of 7, pixel (0, 0) takes the value of (7, 7). Sources always lie inside the
    // area, which is never written here, so the order of the rows does not matter. `placed` shares
    // its data with no other image, so scanLine() does not detach it and `source` stays valid.
    for (int y = 0; y < padded.height(); ++y) {
        const int sy = std::clamp(y, area.top(), area.bottom());
        const auto* source = reinterpret_cast<const QRgb*>(placed.constScanLine(sy));
        auto* line = reinterpret_cast<QRgb*>(placed.scanLine(y));
        for (int x = 0; x < padded.width(); ++x) {
            if (area.contains(x, y))
                continue;
            line[x] = source[std::clamp(x, area.left(), area.right())];
        }
    }
    // The margin is cut off only after the blur, which needed its pixels. The aspect ratio is
    // ignored in the last step because rounding up may have changed it slightly, and the result
    // must have exactly the requested pixels.
    const QImage blurred = gaussianBlur(placed, sigma).copy(area);
    return blurred.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Returns a reference to the cached member, so its contents change with a later call that redraws
// or clears it.
const QImage& HomeSkyCache::get(const QImage& photo, QSize pixels, double scale)
{
    if (photo.isNull()) {
        // Dropping the image also makes the next real photo be drawn again, even if its key and
        // size match the remembered ones.
        m_image = QImage();
        return m_image;
    }
    // cacheKey() identifies the image's contents without comparing pixels: copies of one QImage
    // share it and an altered image gets a new one. An empty size yields a null image, so the
    // following call tries again.
    if (pixels != m_pixels || photo.cacheKey() != m_photoKey || m_image.isNull()) {
        m_image = placeHomeSky(photo, pixels, scale);
        m_pixels = pixels;
        m_photoKey = photo.cacheKey();
        ++m_draws;
    }
    return m_image;
}

QColor companionTileColour(bool connected, const Theme& theme)
{
    return connected ? theme.primary : theme.onSurfaceVariant;
}

// The frame is inset by half a unit so that its 1 wide line stays wholly inside `box`. The
// connection state changes both the icon and the colour, and the frame uses that colour at 55%.
void paintCompanionTile(QPainter& painter, const QRectF& box, bool connected, const Theme& theme)
{
    const QColor colour = companionTileColour(connected, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(colour, 0.55), 1.0));
    painter.setBrush(QColor::fromRgba(0x99000000));
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const QRectF icon(box.center() - QPointF(11, 11), QSizeF(22, 22));
    paintIcon(painter, connected ? Icon::PhoneLink : Icon::PhoneLinkOff, icon, colour);
    painter.restore();
}

// Without a profile the chip becomes an invitation: a plus sign, the create title and the theme's
// primary colour. A profile without a kit colour also gets the primary colour.
ProfileChipFrame profileChipFrame(const std::optional<CyclistProfile>& profile, const L10n& l10n, const Theme& theme)
{
    // The ink depends on this fill's luminance: above 0.42 it is dark, otherwise light. A white
    // kit (1.0) gets dark initials, a pure red one (0.2126) light ones.
    const QColor fill = profile && profile->kitColor ? QColor::fromRgba(*profile->kitColor) : theme.primary;
    return ProfileChipFrame{
        .initials = profile ? profileInitials(profile->name) : QStringLiteral("+"),
        .title = profile ? profile->name : l10n.createProfile(),
        .detail = profileChipDetail(profile, l10n),
        .avatarFill = fill,
        .avatarInk = relativeLuminance(fill) > 0.42 ? QColor::fromRgba(0xFF1A0E04) : QColor::fromRgba(0xFFECEEF1),
    };
}

namespace {

constexpr double kChipAvatarLeft = 4.0;
constexpr double kChipAvatar = 36.0;
constexpr double kChipTextGap = 10.0;
constexpr double kChipTextRight = 14.0;

QFont chipTitleFont(const Theme& theme)
{
    return theme.font(14, QFont::DemiBold);
}

QFont chipDetailFont(const Theme& theme)
{
    return theme.readoutFont(12);
}

} // namespace

// The width at which neither text needs an ellipsis: 4 + 36 + 10 + 14 = 64 around the wider of the
// two. A text of 80.3 gives 144.3, rounded up to 145, which leaves paintProfileChip 81 for it.
double profileChipWidth(const ProfileChipFrame& frame, const Theme& theme)
{
    const double text = std::max(QFontMetricsF(chipTitleFont(theme)).horizontalAdvance(frame.title),
                                 QFontMetricsF(chipDetailFont(theme)).horizontalAdvance(frame.detail));
    return std::ceil(kChipAvatarLeft + kChipAvatar + kChipTextGap + text + kChipTextRight);
}

void paintProfileChip(QPainter& painter, const QRectF& box, const ProfileChipFrame& frame, const Theme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(theme.primary, 0.35), 1.0));
    painter.setBrush(QColor::fromRgba(0x99000000));
    // A corner radius of half the height gives the chip round ends.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), box.height() / 2, box.height() / 2);
    const QRectF avatar(box.left() + kChipAvatarLeft, box.center().y() - kChipAvatar / 2, kChipAvatar, kChipAvatar);
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame.avatarFill);
    painter.drawEllipse(avatar);
    painter.setPen(frame.avatarInk);
    painter.setFont(theme.font(14, QFont::Bold));
    painter.drawText(avatar, Qt::AlignCenter, frame.initials);

    const double textLeft = avatar.right() + kChipTextGap;
    // In a chip narrower than its natural width the texts are elided to what is left, and the
    // width is kept from going negative.
    const double textWidth = std::max(0.0, box.right() - kChipTextRight - textLeft);
    const QFont title = chipTitleFont(theme);
    const QFont detail = chipDetailFont(theme);
    const QFontMetricsF titleMetrics(title);
    const QFontMetricsF detailMetrics(detail);
    // Title and detail are centred as one block, so the sum of their heights is halved rather than
    // each being centred alone.
    const double top = box.center().y() - (titleMetrics.height() + detailMetrics.height()) / 2;
    painter.setFont(title);
    painter.setPen(theme.onSurface);
    painter.drawText(QPointF(textLeft, top + titleMetrics.ascent()),
                     titleMetrics.elidedText(frame.title, Qt::ElideRight, textWidth));
    painter.setFont(detail);
    painter.setPen(theme.onSurfaceVariant);
    painter.drawText(QPointF(textLeft, top + titleMetrics.height() + detailMetrics.ascent()),
                     detailMetrics.elidedText(frame.detail, Qt::ElideRight, textWidth));
    painter.restore();
}

// `offers`, `graphs` and `nameLines` run in parallel, one entry for each offer shown. A tall door
// may show fewer than the frame holds, always the first ones. An offer without room for a graph
// has an empty rectangle in `graphs`, and a door without offers gets only its tile and mark.
DoorGeometry doorGeometry(const DoorFrame& frame, QSizeF size, const Theme& theme)
{
    DoorGeometry g;
    g.tile = QRectF(QPointF(0, 0), size);
    const QRectF inner = g.tile.adjusted(kDoorPadding, kDoorPadding + kStripHeight, -kDoorPadding, -kDoorPadding);
    const QSizeF mark = doorMarkSize(frame.tall);
    g.mark = QRectF(QPointF(inner.right() - mark.width(), inner.top()), mark);
    if (frame.offers.empty())
        return g;

    const double header = doorHeaderHeight(frame, theme) + 10;
    // The button is pinned to the bottom right corner, and in a tall door the offers share what
    // remains between it and the header.
    g.button = QRectF(inner.right() - 140, inner.bottom() - kButtonHeight, 140, kButtonHeight);
    const double offersTop = inner.top() + header;
    const double offersBottom = g.button.top() - kOfferGap;
    const double textWidth = inner.width() - 2 * kOfferPadding;
    if (frame.tall) {
        g.nameLines = tallOfferLines(frame, offersBottom - offersTop, textWidth, theme);
    } else {
        for (const OfferFrame& offer : frame.offers)
            g.nameLines.push_back(offer.maxNameLines);
    }
    const int count = int(g.nameLines.size());
    double y = offersTop;
    for (int i = 0; i < count; ++i) {
        const OfferFrame& offer = frame.offers[std::size_t(i)];
        const double text = offerTextHeight(offer, g.nameLines[std::size_t(i)], textWidth, theme);
        // A tall door gives its offers equal shares of the fixed space, and a graph gets what the
        // texts leave over. A flat door works the other way round: the texts and the graph's set
        // height decide the tile. The dereference relies on offerGraphHeight giving a value for
        // flat doors.
        double height;
        if (frame.tall)
            height = std::max(0.0, (offersBottom - offersTop - (count - 1) * kOfferGap) / count);
        else
            height = text + *offerGraphHeight(offer.compact, false, 0) + 2 * kOfferPadding;
        const QRectF box(inner.left(), y, inner.width(), height);
        g.offers.push_back(box);
        const double left = height - 2 * kOfferPadding - text;
        const std::optional<double> graph = offerGraphHeight(offer.compact, frame.tall, left);
        // The graph sits on the tile's bottom padding, so spare height ends up between it and the
        // texts.
        g.graphs.push_back(graph ? QRectF(box.left() + kOfferPadding, box.bottom() - kOfferPadding - *graph,
                                          box.width() - 2 * kOfferPadding, *graph)
                                 : QRectF());
        y += height + kOfferGap;
    }
    return g;
}

// The height at which the contents fit without squeezing, for a door of the given width.
double doorNaturalHeight(const DoorFrame& frame, double width, const Theme& theme)
{
    const double chrome = 2 * kDoorPadding + kStripHeight;
    if (frame.offers.empty())
        return chrome + doorHeaderHeight(frame, theme) + 14 + QFontMetricsF(theme.font(13)).height() * 2;
    // Measured as a flat door, because a tall one would just divide up the height it is given. The
    // 10'000 is arbitrary: flat offers do not depend on it, only the button's place does, and that
    // is not used.
    DoorFrame flat = frame;
    flat.tall = false;
    const DoorGeometry g = doorGeometry(flat, QSizeF(width, 10'000), theme);
    double offers = 0;
    for (const QRectF& box : g.offers)
        offers += box.height() + kOfferGap;
    // Each offer brings one gap, the last being the one above the button. With a header of 38 and
    // two offers of 150 this is 36 + 38 + 10 + 316 + 36 = 436; the second offer then ends at 376
    // and the button starts at 384.
    return chrome + doorHeaderHeight(frame, theme) + 10 + offers + kButtonHeight;
}

void paintDoor(QPainter& painter, QSizeF size, const DoorFrame& frame, const Theme& theme)
{
    const DoorGeometry g = doorGeometry(frame, size, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Set inside the outer save, so it dims all that follows, offers and graphs included, and ends
    // with the last restore.
    if (!frame.enabled)
        painter.setOpacity(kDisabledDoorOpacity);
    QPainterPath tile;
    tile.addRoundedRect(g.tile.adjusted(0.5, 0.5, -0.5, -0.5), kDoorRadius, kDoorRadius);
    painter.fillPath(tile, frame.background);
    // The clip gives the accent strip the tile's rounded corners. It is lifted before the border
    // is stroked, which would otherwise lose the outer half of its line.
    painter.save();
    painter.setClipPath(tile);
    painter.fillRect(QRectF(0, 0, size.width(), kStripHeight), frame.accent);
    painter.restore();
    painter.strokePath(tile, QPen(frame.accent, 1.0));

    if (frame.mark == DoorMark::WorkoutStructure)
        paintWorkoutStructureMark(painter, g.mark);
    else
        paintCourseProfileMark(painter, g.mark);

    const QRectF inner = g.tile.adjusted(kDoorPadding, kDoorPadding + kStripHeight, -kDoorPadding, -kDoorPadding);
    const QFont kicker = kickerFont(theme);
    const QFontMetricsF kickerMetrics(kicker);
    painter.setFont(kicker);
    painter.setPen(frame.accent);
    const double textWidth = std::max(0.0, g.mark.left() - 12 - inner.left());
    painter.drawText(QPointF(inner.left(), inner.top() + kickerMetrics.ascent()),
                     kickerMetrics.elidedText(frame.kicker, Qt::ElideRight, textWidth));

    if (frame.offers.empty()) {
        const QFont title = theme.font(26, QFont::Light);
        const QFontMetricsF titleMetrics(title);
        painter.setFont(title);
        painter.setPen(theme.onSurface);
        double titleTop = inner.top() + kickerMetrics.height() + 4;
        // At most two lines, the number doorHeaderHeight reserves; a third would run into the hint
        // of a flat door.
        for (const QString& line : wrappedLines(frame.title, title, textWidth, 2)) {
            painter.drawText(QPointF(inner.left(), titleTop + titleMetrics.ascent()), line);
            titleTop += titleMetrics.lineSpacing();
        }
        const QFont hint = theme.font(13);
        painter.setFont(hint);
        painter.setPen(theme.onSurfaceVariant);
        const QFontMetricsF hintMetrics(hint);
        // A tall door puts the hint at its bottom edge, a flat one 14 below the header.
        const double hintTop = frame.tall ? inner.bottom() - 2 * hintMetrics.lineSpacing()
                                          : inner.top() + doorHeaderHeight(frame, theme) + 14;
        painter.drawText(QRectF(inner.left(), hintTop, inner.width(), 2 * hintMetrics.lineSpacing()), Qt::TextWordWrap,
                         frame.hint);
    } else {
        // Runs over the geometry's offers and not the frame's, since a tall door may have dropped
        // the last ones.
        for (std::size_t i = 0; i < g.offers.size(); ++i) {
            const QRectF graph = g.graphs[i];
            paintOffer(painter, g.offers[i], graph.isEmpty() ? std::nullopt : std::optional<QRectF>(graph),
                       frame.offers[i], g.nameLines[i], theme);
        }
        painter.setFont(theme.font(14, QFont::DemiBold));
        painter.setPen(frame.accent);
        painter.drawText(g.button, Qt::AlignRight | Qt::AlignVCenter, frame.buttonLabel);
    }
    painter.restore();
}

// With no upcoming workout the door carries a title and a hint; otherwise it carries offers and a
// button label. paintDoor tells the two forms apart by `offers` being empty. Without a profile the
// door is disabled in either form.
DoorFrame workoutDoorFrame(const HomeModel& model, bool tall, const L10n& l10n)
{
    DoorFrame door{
        .kicker = l10n.workoutKicker(),
        .mark = DoorMark::WorkoutStructure,
        .accent = kWorkoutAccent,
        .background = kWorkoutDoorBackground,
        .enabled = model.profile().has_value(),
        .tall = tall,
    };
    const std::vector<PlannedWorkout> upcoming = model.upcoming();
    if (upcoming.empty()) {
        door.title = l10n.chooseWorkout();
        door.hint = l10n.workoutDoorHint();
        return door;
    }
    door.buttonLabel = l10n.chooseAnother();
    // Only exactly two workouts are compact, with names of up to two lines; any other number
    // allows four. In a tall door these limits are the starting point from which lines are taken
    // away.
    const bool compact = upcoming.size() == 2;
    for (const PlannedWorkout& planned : upcoming) {
        door.offers.push_back(OfferFrame{
            .kicker = dayLabel(planned.scheduledDay, model.now(), l10n),
            .kickerColour = kWorkoutAccent,
            .name = planned.workout.name,
            .maxNameLines = compact ? 2 : 4,
            .meta = QString::number(offerMinutes(planned)) + QStringLiteral(" min · ")
                  + l10n.offerLoad(offerLoad(planned)),
            .compact = compact,
            .workoutGraph = WorkoutGraphInputs{.workout = planned.workout, .ftp = model.ftp()},
        });
    }
    return door;
}

DoorFrame freeRideDoorFrame(const HomeModel& model, bool tall, const L10n& l10n)
{
    DoorFrame door{
        .kicker = l10n.freeRideKicker(),
        .mark = DoorMark::CourseProfile,
        .accent = kFreeRideAccent,
        .background = kFreeRideDoorBackground,
        .enabled = model.profile().has_value(),
        .tall = tall,
    };
    const std::vector<PickedRoute>& suggested = model.suggested();
    if (suggested.empty()) {
        door.title = l10n.chooseRoute();
        door.hint = l10n.freeRideDoorHint();
        return door;
    }
    door.buttonLabel = l10n.chooseAnother();
    const bool compact = suggested.size() >= 2;
    for (std::size_t i = 0; i < suggested.size(); ++i) {
        const CourseRoute& route = suggested[i].route;
        // Only the first suggestion can carry the favourite label, and only when the model reports
        // a favourite.
        const bool favourite = i == 0 && model.favourite();
        door.offers.push_back(OfferFrame{
            .kicker = favourite ? l10n.offerFavourite().toUpper() : l10n.offerRouteKicker(),
            .kickerColour = kFreeRideAccent,
            .name = route.name,
            .maxNameLines = 1,
            .meta = l10n.distanceKm(QString::number(route.totalDistanceMeters() / 1000.0, 'f', 1))
                  + QStringLiteral("  ·  ↑") + QString::number(std::lround(totalAscentMeters(route)))
                  + QStringLiteral(" m"),
            .compact = compact,
            .routeGraph = RouteProfileInputs{.route = route, .progress = 0, .color = kFreeRideAccent},
        });
    }
    return door;
}

// Signed out, the third entry changes its icon and label to the account's but still carries
// HomeDestination::Friends, so the code that opens it has to tell the two cases apart itself.
std::vector<DestinationItem> destinationItems(bool signedIn, const L10n& l10n)
{
    return {
        {Icon::History, l10n.menuHistory(), HomeDestination::History},
        {Icon::Trophy, l10n.menuAchievements(), HomeDestination::Achievements},
        {signedIn ? Icon::Group : Icon::Login, signedIn ? l10n.menuFriends() : l10n.menuAccount(),
         HomeDestination::Friends},
        {Icon::Tune, l10n.menuSettings(), HomeDestination::Settings},
    };
}

std::vector<QRectF> destinationRects(int count, double width, bool wide)
{
    std::vector<QRectF> rects;
    // Wide, the items share the width equally, so four in 400 get 100 each. Otherwise each has the
    // fixed width and the row may be longer than `width`. The max only keeps a count of zero from
    // dividing by zero; the result is then empty.
    const double each = wide ? width / std::max(1, count) : kDestinationWidth;
    for (int i = 0; i < count; ++i)
        rects.emplace_back(i * each, 0, each, kDestinationsHeight);
    return rects;
}

void paintDestinations(QPainter& painter, QSizeF size, const std::vector<DestinationItem>& items, bool wide,
                       const Theme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel(QPointF(0, 0), size);
    painter.setPen(QPen(withOpacity(theme.primary, 0.35), 1.0));
    painter.setBrush(QColor::fromRgba(0xB30C0E12));
    painter.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    const std::vector<QRectF> rects = destinationRects(int(items.size()), size.width(), wide);
    const QFont label = theme.font(12, QFont::DemiBold);
    const QFontMetricsF metrics(label);
    painter.setFont(label);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QRectF box = rects[i];
        // The icon takes 14 to 38 from the top and the label starts at 44. The label keeps 4 free
        // on either side, so neighbouring labels stay apart even when elided.
        paintIcon(painter, items[i].icon, QRectF(box.center().x() - 12, box.top() + 14, 24, 24), theme.onSurface);
        painter.setPen(theme.onSurfaceVariant);
        painter.drawText(QRectF(box.left() + 4, box.top() + 44, box.width() - 8, metrics.height()), Qt::AlignHCenter,
                         metrics.elidedText(items[i].label, Qt::ElideRight, box.width() - 8));
    }
    painter.restore();
}

} // namespace kestrovel
