/*
 * Draws the live readings in three steps: the readings become a frame of texts and colours, the
 * frame is measured into a layout, and both are painted. The widget keeps the frame at rest and
 * holds the selection animations apart from it; frame() joins the two for painting. setReadings()
 * renews frame, layout, scale and size together, and mouse positions are taken back through the
 * same scale and layout to find a reading. Painting goes through a cached picture keyed by the
 * joined frame and the scale.
 */
#include "ui/ride/broadcast_cluster.h"

#include "core/decimal_text.h"
#include "core/numbers.h"
#include "ui/kit/animation.h"
#include "ui/ride/ride_glow.h"
#include "ui/ride/ride_icons.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr QRgb kNoZone = 0xFF9E9E9E;
constexpr QRgb kPowerTile = 0xFF54B6FF;
constexpr QRgb kSpeedAccent = 0xFF54B6FF;
constexpr QRgb kHeartAccent = 0xFFE74C3C;
constexpr QRgb kCadenceAccent = 0xFFA78BFA;
const QString kNoReading = QStringLiteral("--");

constexpr double kTileIcon = 22.0;
constexpr double kTileMargin = 5.0;
// The raises are distances from the bottom of the power row up to the bottom of the tile, the "W"
// and the average.
constexpr double kTileRaise = 8.0;
constexpr double kWattsRaise = 8.0;
constexpr double kAvgRaise = 9.0;
constexpr double kZoneBarWidth = 260.0;
constexpr double kZoneBarHeight = 16.0;
constexpr double kZoneTrackHeight = 8.0;
constexpr double kStatIconGap = 7.0;
constexpr double kStatSpacing = 22.0;
constexpr double kUnderlineHeight = 3.0;

// Measuring and painting both take their fonts from clusterFonts(), so each text is drawn in the
// font its box was sized for. A font changed in only one of them would no longer fit.
struct ClusterFonts {
    QFont power;
    QFont watts;
    QFont avgLabel;
    QFont avgValue;
    QFont zone;
    QFont value;
    QFont unit;
};

QFont spaced(QFont font, double spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

ClusterFonts clusterFonts(const Theme& theme)
{
    return {.power = spaced(theme.readoutFont(54, QFont::ExtraBold), -2),
            .watts = theme.font(22, QFont::Bold),
            .avgLabel = spaced(theme.font(10, QFont::Bold), 2),
            .avgValue = theme.readoutFont(22, QFont::Bold),
            .zone = spaced(theme.font(12, QFont::ExtraBold), 1),
            .value = spaced(theme.readoutFont(24, QFont::ExtraBold), -0.5),
            .unit = spaced(theme.font(10, QFont::Bold), 1)};
}

// The icon's width in layout units. A reading without a key is the grade, whose ramp is wider than
// the other icons.
double statIconSize(const SecondaryStat& stat)
{
    if (!stat.key)
        return 20.0;
    return stat.key == MetricKey::HeartRate ? 17.0 : 18.0;
}

// Only an absent value gives the dashes; a reading of 0 shows as "0".
QString figure(std::optional<int> value)
{
    return value ? QString::number(*value) : kNoReading;
}

QColor white(double opacity)
{
    return withOpacity(Qt::white, opacity);
}

void drawText(QPainter& painter, const QRectF& box, const QFont& font, const QColor& color, const QString& text,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, int(alignment), text);
}

} // namespace

LiveZone liveZone(std::optional<int> power, int ftp)
{
    // The FTP test also guards the divisions below. A power of 0 passes and gives Z1 with an empty
    // bar, unlike no power at all.
    if (!power || ftp < 1)
        return {.text = QStringLiteral("—"), .color = QColor::fromRgba(kNoZone), .fill = 0.0};
    const double q = double(*power) / double(ftp);
    struct Band {
        double below;
        const char* text;
        QRgb color;
    };
    // Upper limits, exclusive and in rising order, because the first match wins. At an FTP of 200,
    // 190 W gives 0.95, which is past 0.91 and below 1.06, so Z4.
    static constexpr Band kBands[] = {{0.56, "Z1", 0xFF9E9E9E},
                                      {0.76, "Z2", 0xFF3498DB},
                                      {0.91, "Z3", 0xFF2ECC71},
                                      {1.06, "Z4", 0xFFFFD166},
                                      {1.21, "Z5", 0xFFF39C12}};
    // Stays in place when no band matches, that is from 1.21 times the FTP upwards.
    LiveZone zone{.text = QStringLiteral("Z6"), .color = QColor::fromRgba(0xFFE74C3C)};
    for (const Band& band : kBands) {
        if (q < band.below) {
            zone = {.text = QString::fromLatin1(band.text), .color = QColor::fromRgba(band.color)};
            break;
        }
    }
    // The bar is full at one and a half times the FTP: with an FTP of 200, 150 W fills 150 / 300 =
    // 0.5, and 300 W or more fills it all.
    zone.fill = std::clamp(double(*power) / (1.5 * double(ftp)), 0.0, 1.0);
    return zone;
}

QColor gradeColor(double gradePercent)
{
    // Tested from the steepest down, so each test only needs its lower limit. Grades above -1 and
    // below 4 share one colour, and -1 itself already counts as downhill.
    if (gradePercent >= 8)
        return QColor::fromRgba(0xFFE74C3C);
    if (gradePercent >= 4)
        return QColor::fromRgba(0xFFFFD166);
    if (gradePercent > -1)
        return QColor::fromRgba(0xFFF97316);
    return QColor::fromRgba(0xFF3498DB);
}

BroadcastClusterFrame broadcastClusterFrame(const BroadcastReadings& readings)
{
    // The opacity and underline widths set here are the ends that setReadings() animates to; the
    // values must agree in both places, or the resting frame would differ from what the animations
    // settle on.
    BroadcastClusterFrame frame{.power = figure(readings.power),
                                .avgPower = figure(readings.avgPower),
                                .zone = liveZone(readings.power, readings.ftp),
                                .powerOpacity = readings.selected.contains(MetricKey::Power) ? 1.0 : 0.96};
    const auto underline = [&](MetricKey key) {
        return readings.selected.contains(key) ? BroadcastCluster::kUnderlineWidth : 0.0;
    };
    // Speed, heart rate and cadence must keep this order at the front: the widget matches its
    // three underline animations to them by index. The grade goes last because it has no
    // underline.
    frame.stats.push_back({.key = MetricKey::Speed,
                           .value = oneDecimalText(readings.speedKmh),
                           .unit = QStringLiteral("KM/H"),
                           .accent = QColor::fromRgba(kSpeedAccent),
                           .digits = 4,
                           .underline = underline(MetricKey::Speed)});
    frame.stats.push_back({.key = MetricKey::HeartRate,
                           .value = figure(readings.heartRate),
                           .unit = QStringLiteral("BPM"),
                           .accent = QColor::fromRgba(kHeartAccent),
                           .digits = 3,
                           .underline = underline(MetricKey::HeartRate)});
    frame.stats.push_back({.key = MetricKey::Cadence,
                           .value = figure(readings.cadence),
                           .unit = QStringLiteral("RPM"),
                           .accent = QColor::fromRgba(kCadenceAccent),
                           .digits = 3,
                           .underline = underline(MetricKey::Cadence)});
    if (readings.gradePercent) {
        // Whole percent, halves away from zero: 2.5 % reads "3", where QString::number would say "2".
        frame.stats.push_back({.value = QString::number(roundToInt(*readings.gradePercent, -999, 999)),
                               .unit = QStringLiteral("%"),
                               .accent = Qt::white,
                               .digits = 3});
        // Takes the unrounded grade, so 7.6 % reads "8" but still has the colour of the range from
        // 4 to 8.
        frame.gradeColor = gradeColor(*readings.gradePercent);
    }
    return frame;
}

double widthOf(int digits, const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(QString(digits, QLatin1Char('8')));
}

BroadcastClusterLayout broadcastClusterLayout(const BroadcastClusterFrame& frame, const Theme& theme)
{
    const ClusterFonts fonts = clusterFonts(theme);
    const QFontMetricsF power(fonts.power);
    const QFontMetricsF watts(fonts.watts);
    const QFontMetricsF avgLabel(fonts.avgLabel);
    const QFontMetricsF avgValue(fonts.avgValue);
    const QFontMetricsF value(fonts.value);
    const QFontMetricsF unit(fonts.unit);

    // Coordinates are in unscaled units from the top-left corner; the widget applies its draw
    // scale when painting.
    BroadcastClusterLayout layout;
    // The power row, aligned at its bottom.
    const double rowBottom = power.height();
    // 22 for the icon and 5 on either side make a tile of 32.
    const double tileSide = kTileIcon + 2 * kTileMargin;
    layout.tile = QRectF(0, rowBottom - kTileRaise - tileSide, tileSide, tileSide);
    layout.powerText = QRectF(layout.tile.right() + 10, 0, power.horizontalAdvance(frame.power), power.height());
    layout.watts = QRectF(layout.powerText.right() + 4, rowBottom - kWattsRaise - watts.height(),
                          watts.horizontalAdvance(QStringLiteral("W")), watts.height());
    // Label and figure share one left edge and the width of the wider one. They are stacked from
    // the bottom up, the figure first and the label on top of it.
    const double avgWidth = std::max(avgLabel.horizontalAdvance(QStringLiteral("AVG")),
                                     avgValue.horizontalAdvance(frame.avgPower));
    const double avgBottom = rowBottom - kAvgRaise;
    layout.avgValue = QRectF(layout.watts.right() + 16, avgBottom - avgValue.height(), avgWidth, avgValue.height());
    layout.avgLabel = QRectF(layout.avgValue.left(), layout.avgValue.top() - avgLabel.height(), avgWidth,
                             avgLabel.height());

    layout.zoneBar = QRectF(0, rowBottom + 6, kZoneBarWidth, kZoneBarHeight);
    // Centred on the bar's height: a track of 8 in a bar of 16 leaves 4 above and below. The zone
    // text uses the full bar, so it may stand taller than the track.
    layout.zoneTrack = QRectF(0, layout.zoneBar.center().y() - kZoneTrackHeight / 2, kZoneBarWidth, kZoneTrackHeight);
    // Also serves as the hit area for power, so it reaches from the origin to the further of the
    // average and the zone bar, and down to the bar's bottom.
    layout.powerBlock = QRectF(0, 0, std::max(layout.avgValue.right(), kZoneBarWidth), layout.zoneBar.bottom());

    // The secondary readings, aligned at their top.
    const double top = layout.zoneBar.bottom() + 12;
    double x = 0;
    double bottom = layout.powerBlock.bottom();
    for (const SecondaryStat& stat : frame.stats) {
        const bool tappable = stat.key.has_value();
        // The digit count is only a minimum; a longer text widens the box and moves the readings
        // after it to the right.
        const double valueWidth = std::max(widthOf(stat.digits, fonts.value), value.horizontalAdvance(stat.value));
        const double columnWidth = std::max(
            {valueWidth, unit.horizontalAdvance(stat.unit), tappable ? BroadcastCluster::kUnderlineWidth : 0.0});
        // A reading that can be selected keeps 3 of gap and 3 of line below its unit even while
        // unselected, so selecting it does not change the layout.
        const double columnHeight = value.height() + 2 + unit.height() + (tappable ? 3 + kUnderlineHeight : 0.0);
        const double iconSize = statIconSize(stat);
        // The ramp is flatter than it is wide: 20 by 12.4.
        const double iconHeight = stat.key ? iconSize : iconSize * 0.62;
        BroadcastClusterLayout::Stat placed;
        // Centred on this reading's own column, so the grade's icon, beside a column without an
        // underline, is centred on a shorter height.
        placed.icon = QRectF(x, top + (columnHeight - iconHeight) / 2, iconSize, iconHeight);
        const double columnLeft = x + iconSize + kStatIconGap;
        placed.value = QRectF(columnLeft, top, valueWidth, value.height());
        placed.unit = QRectF(columnLeft, placed.value.bottom() + 2, columnWidth, unit.height());
        placed.underline = QRectF(columnLeft, placed.unit.bottom() + 3, BroadcastCluster::kUnderlineWidth,
                                  tappable ? kUnderlineHeight : 0.0);
        placed.bounds = QRectF(x, top, iconSize + kStatIconGap + columnWidth, columnHeight);
        layout.stats.push_back(placed);
        x = placed.bounds.right() + kStatSpacing;
        bottom = std::max(bottom, placed.bounds.bottom());
    }
    // The loop leaves a spacing after the last reading, which is taken off again before comparing
    // with the power block.
    const double right = std::max(layout.powerBlock.right(), x - kStatSpacing);
    // Leaves 8 on the right and 4 below the outermost parts, then rounds up to whole units.
    layout.size = QSizeF(std::ceil(right + 8), std::ceil(bottom + 4));
    return layout;
}

void paintBroadcastCluster(QPainter& painter, const BroadcastClusterFrame& frame, const Theme& theme, BlurCache* glows)
{
    const ClusterFonts fonts = clusterFonts(theme);
    // Measured again from the frame being painted, so the boxes match its texts and there is one
    // placed reading for each entry in stats.
    const BroadcastClusterLayout layout = broadcastClusterLayout(frame, theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    painter.save();
    // Multiplied rather than set, so an opacity already on the painter still counts. The inner
    // save and restore limit it to the power block; the secondary readings are not faded.
    painter.setOpacity(painter.opacity() * frame.powerOpacity);
    // The tile's soft shadow, then the tile with its bolt.
    paintSoftShadow(painter, glows, QStringLiteral("tile"), layout.tile, 3.0, 0.5, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(layout.tile, 8, 8);
    });
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kPowerTile));
    painter.drawRoundedRect(layout.tile, 8, 8);
    paintIcon(painter, Icon::Bolt, layout.tile.adjusted(kTileMargin, kTileMargin, -kTileMargin, -kTileMargin),
              Qt::white);
    // The figure glows black so it reads over a bright scene.
    paintTextShadow(painter, glows, layout.powerText, fonts.power, frame.power, 3.0, 0.8);
    drawText(painter, layout.powerText, fonts.power, Qt::white, frame.power);
    drawText(painter, layout.watts, fonts.watts, Qt::white, QStringLiteral("W"));
    drawText(painter, layout.avgLabel, fonts.avgLabel, white(0.54), QStringLiteral("AVG"));
    drawText(painter, layout.avgValue, fonts.avgValue, Qt::white, frame.avgPower);

    painter.setPen(Qt::NoPen);
    painter.setBrush(white(0.2));
    painter.drawRoundedRect(layout.zoneTrack, 4, 4);
    // An empty bar shows the track alone. Otherwise the fill is a share of the track's width: 0.5
    // of 260 covers 130.
    if (frame.zone.fill > 0) {
        QRectF filled = layout.zoneTrack;
        filled.setWidth(layout.zoneTrack.width() * frame.zone.fill);
        painter.setBrush(frame.zone.color);
        painter.drawRoundedRect(filled, 4, 4);
    }
    // Drawn after the fill so the zone's name stays on top of it.
    drawText(painter, layout.zoneBar, fonts.zone, Qt::white, frame.zone.text, Qt::AlignCenter);
    painter.restore();

    for (size_t i = 0; i < frame.stats.size(); ++i) {
        const SecondaryStat& stat = frame.stats[i];
        const BroadcastClusterLayout::Stat& placed = layout.stats[i];
        if (!stat.key)
            paintRampIcon(painter, placed.icon, frame.gradeColor);
        else if (stat.key == MetricKey::Speed)
            paintIcon(painter, Icon::Speed, placed.icon, white(0.7));
        else if (stat.key == MetricKey::HeartRate)
            paintIcon(painter, Icon::Heart, placed.icon, stat.accent);
        else
            paintIcon(painter, Icon::Cadence, placed.icon, white(0.7));
        drawText(painter, placed.value, fonts.value, Qt::white, stat.value);
        drawText(painter, placed.unit, fonts.unit, white(0.7), stat.unit);
        // Skips a line that is absent or has barely begun to grow.
        if (stat.underline > 0.01) {
            QRectF line = placed.underline;
            line.setWidth(stat.underline);
            // The shadow's key carries the width rounded to a whole number, so widths of 11.6 and
            // 12.4 share "underline:12" instead of every animation step having a key of its own.
            paintSoftShadow(painter, glows, QStringLiteral("underline:%1").arg(int(std::lround(stat.underline))), line,
                            2.0, 0.4, [&](QPainter& p) {
                                p.setPen(Qt::NoPen);
                                p.setBrush(Qt::black);
                                p.drawRoundedRect(line, 1.5, 1.5);
                            });
            painter.setPen(Qt::NoPen);
            painter.setBrush(stat.accent);
            painter.drawRoundedRect(line, 1.5, 1.5);
        }
    }
    painter.restore();
}

BroadcastCluster::BroadcastCluster(const Clock& clock, Scheduler& scheduler, const MotionPreference& motion,
                                   std::function<void(MetricKey)> onSelect, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_onSelect(std::move(onSelect)),
    m_theme(std::move(theme))
{
    setAttribute(Qt::WA_NoSystemBackground);
    // The callback holds a reference to the Motion. That works because each Motion is a member of
    // this widget, in a fixed array or on its own, and the widget is also the animation's parent.
    // Moving them into a container that reallocates would leave the reference dangling.
    const auto animate = [&](Motion& moving, Millis duration) {
        moving.animation = new Animation(clock, scheduler, motion,
                                         {.duration = duration,
                                          .from = 0.0,
                                          .to = 1.0,
                                          .onValue =
                                              [this, &moving](double t) {
                                                  moving.value = moving.from + (moving.to - moving.from) * t;
                                                  update();
                                              }},
                                         this);
    };
    // Starts at the unselected opacity, so the first readings without power selected start no
    // fade.
    m_power.from = m_power.to = m_power.value = 0.96;
    animate(m_power, kPowerFade);
    for (Motion& underline : m_underlines)
        animate(underline, kUnderlineGrowth);
    // Gives the widget its texts, layout and size before any reading arrives. It comes after the
    // animations are created because moveTo() may start them.
    setReadings({}, 280);
}

// Compared with the end, not the current value, so repeating the same selection during an
// animation does not restart it. A new end starts from where the value stands: an underline
// deselected at 13 on its way to 26 shrinks from 13 to 0.
void BroadcastCluster::moveTo(Motion& motion, double to)
{
    if (to == motion.to)
        return;
    motion.from = motion.value;
    motion.to = to;
    motion.animation->start();
}

// Meant to be called for every new set of readings. The shrink is worked out on the unscaled
// width: a layout 400 wide with a maxWidth of 320 fits at 0.8 and is drawn at 0.8 * 0.8 = 0.64.
// The size in pixels is rounded to the nearest, and one extra pixel each way keeps a rounded-down
// size from cutting the edge.
void BroadcastCluster::setReadings(const BroadcastReadings& readings, double maxWidth)
{
    m_readings = readings;
    BroadcastClusterFrame frame = broadcastClusterFrame(readings);
    m_layout = broadcastClusterLayout(frame, m_theme);
    const double fit = m_layout.size.width() > maxWidth && m_layout.size.width() > 0 ? maxWidth / m_layout.size.width()
                                                                                     : 1.0;
    const double scale = kDrawScale * fit;
    // Must be worked out before m_frame and m_scale are replaced. Both frames are at rest, so a
    // running animation does not count as a change here; it asks for its own repaints.
    const bool changed = !(frame == m_frame) || scale != m_scale;
    m_frame = std::move(frame);
    m_scale = scale;
    moveTo(m_power, readings.selected.contains(MetricKey::Power) ? 1.0 : 0.96);
    // The same order as the first three stats of the frame.
    const MetricKey keys[] = {MetricKey::Speed, MetricKey::HeartRate, MetricKey::Cadence};
    for (size_t i = 0; i < m_underlines.size(); ++i)
        moveTo(m_underlines[i], readings.selected.contains(keys[i]) ? kUnderlineWidth : 0.0);
    // Grown to the picture's size; the page keeps the bottom-left corner where it belongs.
    const QSize size = (m_layout.size * m_scale).toSize() + QSize(1, 1);
    if (size != this->size())
        resize(size);
    if (changed)
        update();
}

BroadcastClusterFrame BroadcastCluster::frame() const
{
    BroadcastClusterFrame frame = m_frame;
    frame.powerOpacity = m_power.value;
    // Ends at the three underlines, so a grade after them keeps its width of 0.
    for (size_t i = 0; i < m_underlines.size() && i < frame.stats.size(); ++i)
        frame.stats[i].underline = m_underlines[i].value;
    return frame;
}

// Covers all four animations, the power fade and the three underlines.
bool BroadcastCluster::isAnimating() const
{
    return m_power.animation->isRunning() || std::any_of(m_underlines.begin(), m_underlines.end(), [](const Motion& m) {
               return m.animation->isRunning();
           });
}

std::optional<MetricKey> BroadcastCluster::keyAt(QPointF point) const
{
    // Undoes the draw scale: at 0.8 a point at (80, 40) in the widget is (100, 50) in the layout.
    const QPointF at = point / m_scale;
    if (m_layout.powerBlock.contains(at))
        return MetricKey::Power;
    for (size_t i = 0; i < m_layout.stats.size() && i < m_frame.stats.size(); ++i) {
        // The grade has no key and is passed over. The gaps between readings belong to no bounds,
        // so they give nothing either.
        if (m_frame.stats[i].key && m_layout.stats[i].bounds.contains(at))
            return m_frame.stats[i].key;
    }
    return std::nullopt;
}

void BroadcastCluster::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Includes the animated values, so each step of an animation makes a different key and a new
    // picture, while a repaint with nothing changed has an equal key.
    const BroadcastClusterFrame current = frame();
    const QImage& picture = m_picture.get({current, m_scale}, size(), deviceScale(painter), [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(m_scale, m_scale);
        paintBroadcastCluster(p, current, m_theme, &m_glows);
    });
    painter.drawImage(QPointF(0, 0), picture);
}

// A press that is not accepted goes on to the parent widget, so the page still gets presses on the
// gaps and the grade.
void BroadcastCluster::mousePressEvent(QMouseEvent* event)
{
    // Taken so the release comes here; only a reading's key acts on it.
    event->setAccepted(event->button() == Qt::LeftButton && keyAt(event->position()).has_value());
}

void BroadcastCluster::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The reading under the pointer at release decides, wherever on the cluster the press began.
    // An empty callback is allowed and does nothing.
    if (const auto key = keyAt(event->position()); key && m_onSelect)
        m_onSelect(*key);
}

} // namespace kestrovel
