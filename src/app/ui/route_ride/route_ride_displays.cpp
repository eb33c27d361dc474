/*
 * Lays out and paints the route ride's overlays: the nearby riders' panel, the distance chip and
 * the banner. Rider data is first turned into a frame of ready-made strings, which the size and
 * paint functions then share. Each element is measured with the same font helper that draws it, so
 * a caller can size an area first and paint into it afterwards. The paint functions save and
 * restore the painter around their work.
 */
#include "ui/route_ride/route_ride_displays.h"

#include "core/decimal_text.h"
#include "core/numbers.h"
#include "ui/route_ride/route_ride_model.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kPanelLeft = 12.0;
constexpr double kPanelTop = 9.0;
constexpr double kPanelRight = 10.0;
constexpr double kPanelBottom = 10.0;
constexpr double kTitleGap = 6.0;
constexpr double kRowGap = 4.0;
constexpr double kArrowSize = 13.0;
constexpr double kGapColumn = 54.0;

// The title's height is measured with this same font, so the rows below start where the drawn
// title ends.
QFont titleFont(const Theme& theme)
{
    QFont font = theme.font(10, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return font;
}

double titleHeight(const Theme& theme)
{
    return std::ceil(QFontMetricsF(titleFont(theme)).height());
}

// Leaves its pen and an empty brush set on the painter, so the caller has to choose its own pen
// before drawing anything else.
void paintArrow(QPainter& painter, const QRectF& box, bool up, const QColor& color)
{
    // The icon set has no plain arrows; a shaft and a head drawn as the glyph would be.
    const double cx = box.center().x();
    // The 1.5 px inset leaves room for the round caps of the 2 px pen, which reach 1 px past the
    // ends of the path.
    const double top = box.top() + 1.5;
    const double bottom = box.bottom() - 1.5;
    const double half = box.width() * 0.32;
    QPainterPath path;
    if (up) {
        path.moveTo(cx, bottom);
        // The shaft stops 1 px short of the tip, where the head's two strokes meet.
        path.lineTo(cx, top + 1);
        path.moveTo(cx - half, top + half);
        path.lineTo(cx, top);
        path.lineTo(cx + half, top + half);
    } else {
        path.moveTo(cx, top);
        path.lineTo(cx, bottom - 1);
        path.moveTo(cx - half, bottom - half);
        path.lineTo(cx, bottom);
        path.lineTo(cx + half, bottom - half);
    }
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

} // namespace

// At 1280 x 720 the strip's height is capped at 68 and the cluster's width at 280. The strip then
// starts at 280 * 0.8 + 32 = 256, is 1280 - 8 - 256 = 1016 wide and has its top at 720 - 12 - 68 =
// 640, while the shade covers the lowest 34 %, from 475.2 down.
RouteRideGeometry routeRideGeometry(QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    RouteRideGeometry g;
    g.stripHeight = std::clamp(0.1 * h, 30.0, 68.0);
    g.clusterWidth = std::clamp(0.42 * w, 0.0, 280.0);
    const double left = g.clusterWidth * 0.8 + 32;
    // In a window too narrow for the left offset, the strip's width stops at 0 rather than turning
    // negative.
    g.strip = QRectF(left, h - 12 - g.stripHeight, std::max(0.0, w - 8 - left), g.stripHeight);
    g.shade = QRectF(0, h * (1 - 0.34), w, h * 0.34);
    // No safe insets on a desktop window: the top inset is 0.
    g.columnTopRight = QPointF(w - 12, 62);
    g.chipTopLeft = QPointF(12, 8);
    g.clusterBottomLeft = QPointF(16, h - 14);
    return g;
}

// A gap of 0 counts as ahead and reads "+0 m". A negative gap brings its own minus sign from the
// number, so just the plus is added by hand.
NearbyRowFrame nearbyRowFrame(const NearbyRider& rider)
{
    const bool ahead = rider.gapMeters >= 0;
    return NearbyRowFrame{
        .ahead = ahead,
        .gap = (ahead ? QStringLiteral("+") : QString()) + QString::number(rider.gapMeters) + QStringLiteral(" m"),
        .name = rider.name,
        .watts = rider.power ? std::optional<QString>(QString::number(*rider.power)) : std::nullopt,
    };
}

// Rows keep the order in which nearestRiders() returns them, and the panel's height follows from
// their number.
NearbyPanelFrame nearbyPanelFrame(const std::vector<NearbyRider>& riders)
{
    NearbyPanelFrame frame;
    for (const NearbyRider& rider : nearestRiders(riders, RouteRideModel::kShownNearby))
        frame.rows.push_back(nearbyRowFrame(rider));
    return frame;
}

// Has to match the running y of paintNearbyPanel(), which adds the gap before a row and the row's
// height after it. With a title 12 high, row 0 starts at 9 + 12 + 6 + 4 = 31.
double nearbyRowTop(int index, const Theme& theme)
{
    return kPanelTop + titleHeight(theme) + kTitleGap + index * (kRowGap + kNearbyRowHeight) + kRowGap;
}

// Each row is counted with the gap above it, so no gap is left over below the last one. Without
// riders the title and the paddings remain.
QSizeF nearbyPanelSize(const NearbyPanelFrame& frame, const Theme& theme)
{
    const double rows = double(frame.rows.size()) * (kRowGap + kNearbyRowHeight);
    return {kNearbyPanelMaxWidth, kPanelTop + titleHeight(theme) + kTitleGap + rows + kPanelBottom};
}

// Each row is filled from both ends: arrow and name from the left, the gap column and the watts
// before it from the right. The name gets whatever is left in between.
void paintNearbyPanel(QPainter& painter, QSizeF area, const NearbyPanelFrame& frame, const Theme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(0.45 * 255)));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), area), 12, 12);

    const double innerLeft = kPanelLeft;
    const double innerRight = area.width() - kPanelRight;
    const double th = titleHeight(theme);
    painter.setFont(titleFont(theme));
    painter.setPen(QColor(255, 255, 255, qRound(0.7 * 255)));
    painter.drawText(QRectF(innerLeft, kPanelTop, innerRight - innerLeft, th), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("CERCA"));

    const QFont nameFont = theme.font(13, QFont::Medium);
    const QFont wattsFont = theme.readoutFont(12, QFont::Normal);
    const QFont gapFont = theme.readoutFont(13, QFont::DemiBold);
    double y = kPanelTop + th + kTitleGap;
    for (const NearbyRowFrame& row : frame.rows) {
        y += kRowGap;
        const QColor accent = QColor::fromRgba(row.ahead ? kAheadBlue : kBehindAmber);
        const QRectF line(innerLeft, y, innerRight - innerLeft, kNearbyRowHeight);
        paintArrow(painter, QRectF(line.left(), line.center().y() - kArrowSize / 2, kArrowSize, kArrowSize), row.ahead,
                   accent);
        double x = line.left() + kArrowSize + 6;
        // The gap column has a fixed width, so the gaps line up at the right and the watts end at
        // the same x in each row.
        const double gapLeft = line.right() - kGapColumn;

        double wattsWidth = 0.0;
        QString wattsText;
        if (row.watts) {
            wattsText = *row.watts;
            // Measured together with the unit and its trailing space, which separates the watts
            // from the gap column. Without a power reading the width stays 0 and the name takes
            // the space.
            wattsWidth = QFontMetricsF(wattsFont).horizontalAdvance(wattsText + QStringLiteral("w "));
        }
        // In an area 240 wide, x is 12 + 13 + 6 = 31 and the gap column starts at 230 - 54 = 176;
        // watts 34 wide leave 176 - 31 - 34 - 4 = 107 for the name. The 4 keeps the name off the
        // watts.
        const double nameWidth = std::max(0.0, gapLeft - x - wattsWidth - 4);
        painter.setFont(nameFont);
        painter.setPen(Qt::white);
        // Names come from other riders: drawn as plain text, on one line, cut with an ellipsis.
        const QString name = QFontMetricsF(nameFont).elidedText(
            QString(row.name).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, nameWidth);
        painter.drawText(QRectF(x, line.top(), nameWidth, line.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (row.watts) {
            const QFontMetricsF wm(wattsFont);
            // Number and unit are drawn separately because the unit is dimmer; wx moves on by the
            // number's width so the unit follows directly.
            double wx = gapLeft - wattsWidth;
            painter.setFont(wattsFont);
            painter.setPen(QColor(255, 255, 255, qRound(0.75 * 255)));
            painter.drawText(QRectF(wx, line.top(), wm.horizontalAdvance(wattsText), line.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, wattsText);
            wx += wm.horizontalAdvance(wattsText);
            painter.setPen(QColor(255, 255, 255, qRound(0.45 * 255)));
            painter.drawText(QRectF(wx, line.top(), wm.horizontalAdvance(QStringLiteral("w ")), line.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("w "));
        }
        painter.setFont(gapFont);
        painter.setPen(accent);
        painter.drawText(QRectF(gapLeft, line.top(), kGapColumn, line.height()), Qt::AlignRight | Qt::AlignVCenter,
                         row.gap);
        y += kNearbyRowHeight;
    }
    painter.restore();
}

// The ridden part keeps one decimal while the total is rounded to whole kilometres: a route of
// 40,600 m reads 41.
QString distanceChipText(double riddenMeters, double totalMeters)
{
    return oneDecimalText(finiteOr(riddenMeters, 0.0) / 1000.0) + QStringLiteral(" / ")
         + QString::number(roundToInt(finiteOr(totalMeters, 0.0) / 1000.0)) + QStringLiteral(" km");
}

namespace {
QFont chipFont(const Theme& theme)
{
    return theme.readoutFont(14, QFont::DemiBold);
}
} // namespace

// The text is rounded up before the padding is added: an advance of 80.2 gives a width of 81 + 24
// = 105.
QSizeF distanceChipSize(const QString& text, const Theme& theme)
{
    const QFontMetricsF metrics(chipFont(theme));
    return {std::ceil(metrics.horizontalAdvance(text)) + 2 * 12, std::ceil(metrics.height()) + 2 * 6};
}

void paintDistanceChip(QPainter& painter, QSizeF area, const QString& text, const Theme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(0.34 * 255)));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), area), 10, 10);
    painter.setFont(chipFont(theme));
    painter.setPen(Qt::white);
    painter.drawText(QRectF(QPointF(0, 0), area), Qt::AlignCenter, text);
    painter.restore();
}

namespace {
QFont bannerFont(const Theme& theme)
{
    return theme.font(15, QFont::Bold);
}
} // namespace

// A text 100 wide makes a pill of 132, which in an area 800 wide starts at (800 - 132) / 2 = 334.
QRectF rideOnBannerRect(QSizeF area, const QString& text, const Theme& theme)
{
    const QFontMetricsF metrics(bannerFont(theme));
    const double w = std::ceil(metrics.horizontalAdvance(text)) + 2 * 16;
    const double h = std::ceil(metrics.height()) + 2 * 10;
    return {(area.width() - w) / 2, 12, w, h};
}

void paintRideOnBanner(QPainter& painter, QSizeF area, const QString& text, const Theme& theme)
{
    const QRectF pill = rideOnBannerRect(area, text, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A soft shadow: a few widening translucent rings stand in for the blur of 12.
    for (int i = 4; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawRoundedRect(pill.adjusted(-i * 2, -i * 2 + 3, i * 2, i * 2 + 3), 24 + i * 2, 24 + i * 2);
    }
    // The pill goes on after the rings and covers the middle they have darkened.
    painter.setBrush(QColor::fromRgba(kRideOnOrange));
    painter.drawRoundedRect(pill, 24, 24);
    painter.setFont(bannerFont(theme));
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace kestrovel
