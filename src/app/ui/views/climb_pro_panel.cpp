/*
 * Paints the panel of an active climb: a summary line, the climb's profile and three figures in
 * columns. Each paint derives fonts, boxes and texts afresh from the inputs and the theme, then
 * draws in two passes. The first pass is an image cached by climb, theme, size and device scale;
 * the second draws over it what moves with the rider, namely the mark on the profile and the
 * figures. The widget only holds the inputs and the cache, and asks for a repaint when a setter
 * changes something. Sizing uses the same layout function as painting, so the two cannot drift
 * apart.
 */
#include "ui/views/climb_pro_panel.h"

#include "core/numbers.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kSideMargin = 12;
constexpr double kEndMargin = 8;
constexpr double kGap = 6;
constexpr double kProfileHeight = 54;
constexpr double kLabelGap = 2;

struct PanelFonts {
    QFont summary;
    QFont label;
    QFont value;
    QFont unit;
};

PanelFonts panelFonts(const Theme& theme)
{
    PanelFonts fonts{.summary = theme.readoutFont(11, QFont::Medium),
                     .label = theme.font(9, QFont::DemiBold),
                     .value = theme.readoutFont(20, QFont::Medium),
                     .unit = theme.font(11)};
    fonts.label.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return fonts;
}

// Where the parts of the panel stand in a box of `size`.
struct PanelLayout {
    QRectF summary;
    QRectF profile;
    std::array<QRectF, 3> labels;
    std::array<QRectF, 3> values;
};

// Stacks the parts downwards from the top margin, using font heights and fixed gaps. The height of
// `size` is never read, so a caller that wants to learn the height may pass 0.
PanelLayout panelLayout(QSizeF size, const PanelFonts& fonts)
{
    // Narrower than 24 px, the margins alone fill the box; the width then stops at 0 instead of
    // turning negative.
    const double inner = std::max(0.0, size.width() - 2 * kSideMargin);
    PanelLayout layout;
    double y = kEndMargin;
    const double summaryHeight = QFontMetricsF(fonts.summary).height();
    layout.summary = QRectF(kSideMargin, y, inner, summaryHeight);
    y += summaryHeight + kGap;
    layout.profile = QRectF(kSideMargin, y, inner, kProfileHeight);
    y += kProfileHeight + kGap;
    const double labelHeight = QFontMetricsF(fonts.label).height();
    const double valueHeight = QFontMetricsF(fonts.value).height();
    for (int i = 0; i < 3; ++i) {
        // At a width of 280, `inner` is 256 and the columns start at 12, 97.3 and 182.7.
        const double x = kSideMargin + i * inner / 3;
        layout.labels[size_t(i)] = QRectF(x, y, inner / 3, labelHeight);
        layout.values[size_t(i)] = QRectF(x, y + labelHeight + kLabelGap, inner / 3, valueHeight);
    }
    return layout;
}

// Maps route metres and elevation to pixels in a box whose origin is its top left corner. `length`
// and `range` are divisors and must be positive, which profileMapping() ensures.
struct ProfileMapping {
    double foot;
    double length;
    double lo;
    double range;
    double w;
    double h;
    double x(double d) const { return (d - foot) / length * w; }
    // Elevation is flipped because y grows downwards. The highest point lands 8 px below the top
    // and the lowest 2 px above the bottom: with h = 54, at 8 and 52.
    double y(double e) const { return (1 - (e - lo) / range) * (h - 10) + 8; }
};

std::optional<ProfileMapping> profileMapping(const Climb& climb, QSizeF size)
{
    // The length test is negated so that a NaN length is refused along with zero and negative
    // ones.
    if (climb.points.size() < 2 || !(climb.lengthMeters() > 0))
        return std::nullopt;
    const auto [lowest, highest] = std::minmax_element(
        climb.points.begin(), climb.points.end(),
        [](const RoutePoint& a, const RoutePoint& b) { return a.elevationMeters < b.elevationMeters; });
    const double lo = lowest->elevationMeters;
    // The range is at least 1 m, so a flat climb does not divide by zero: its points all map to
    // the low line, 2 px above the bottom.
    return ProfileMapping{climb.footDistance(), climb.lengthMeters(), lo, std::max(highest->elevationMeters - lo, 1.0),
                          size.width(),         size.height()};
}

// Steps 1 to 6: everything but the rider's mark.
void paintProfileStill(QPainter& painter, QSizeF size, const ClimbProfileInputs& in)
{
    const auto map = profileMapping(in.climb, size);
    if (!map)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), size), withOpacity(in.ink, 0.06));
    painter.setPen(Qt::NoPen);
    const std::vector<RoutePoint>& points = in.climb.points;
    QPolygonF line;
    for (size_t i = 0; i < points.size(); ++i) {
        const RoutePoint& b = points[i];
        line << QPointF(map->x(b.distanceMeters), map->y(b.elevationMeters));
        if (i == 0)
            continue;
        const RoutePoint& a = points[i - 1];
        const double run = b.distanceMeters - a.distanceMeters;
        // Two points at the same distance have no grade to divide out, so no polygon is drawn
        // between them. The point is already in `line`, so the outline still shows the step.
        if (!(run > 0))
            continue;
        // The strip under one stretch of road: up from the bottom edge, along the slope and down
        // again.
        const QPointF segment[] = {{map->x(a.distanceMeters), size.height()},
                                   {map->x(a.distanceMeters), map->y(a.elevationMeters)},
                                   {map->x(b.distanceMeters), map->y(b.elevationMeters)},
                                   {map->x(b.distanceMeters), size.height()}};
        // A rise of 50 m over a run of 1000 m is a fraction of 0.05, or 5 %, and is filled green.
        painter.setBrush(climbGradeColor(Grade::fromFraction((b.elevationMeters - a.elevationMeters) / run)));
        painter.drawPolygon(segment, 4);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(in.ink, 0.85), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Drawn after all the strips, so that no fill covers half of the outline.
    painter.drawPolyline(line);
    painter.restore();
}

// Step 7: the part climbed veiled, the rider's line and dot.
void paintProfileMark(QPainter& painter, QSizeF size, const ClimbProfileInputs& in)
{
    const auto map = profileMapping(in.climb, size);
    if (!map)
        return;
    // std::clamp would let a NaN through, so finiteOr() comes first with the foot as its fallback.
    // A rider before the foot or past the summit is then held at that end, and elevationAt() is
    // asked only about distances on the climb.
    const double at = std::clamp(finiteOr(in.riderDistance, map->foot), in.climb.footDistance(),
                                 in.climb.summitDistance());
    const double x = std::clamp(map->x(at), 0.0, size.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (x > 0)
        painter.fillRect(QRectF(0, 0, x, size.height()), withOpacity(in.ink, 0.14));
    painter.setPen(QPen(in.ink, 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(in.ink);
    painter.drawEllipse(QPointF(x, map->y(in.climb.elevationAt(at))), 4, 4);
    painter.restore();
}

// Draws the cached part. Nothing here may depend on the rider's distance or grade, because the
// cache key holds neither and a change in them would not redraw the image. Of the three figures
// only the labels are used, and these are constant.
void paintStill(QPainter& painter, QSizeF size, const ClimbPanelInputs& in, const Theme& theme, const PanelFonts& fonts,
                const PanelLayout& layout, const ClimbPanelText& text)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the box, as the box's own edge.
    const QRectF box(QPointF(0, 0), size);
    QPainterPath panel;
    panel.addRoundedRect(box, 12, 12);
    painter.fillPath(panel, withOpacity(theme.surface, 0.92));
    painter.setPen(QPen(theme.outlineVariant, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen straddles its path, so the path is inset by half a pixel, and the radius drops
    // from 12 to 11.5 to keep the corners concentric with the fill.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);

    painter.setPen(theme.onSurfaceVariant);
    painter.setFont(fonts.summary);
    painter.drawText(layout.summary, Qt::AlignRight | Qt::AlignVCenter, text.summary);

    // The profile painters draw from the origin, so the painter is moved to the profile's corner
    // and put back afterwards.
    painter.save();
    painter.translate(layout.profile.topLeft());
    paintProfileStill(painter, layout.profile.size(), {in.climb, in.riderDistance, theme.onSurface});
    painter.restore();

    painter.setPen(theme.onSurfaceVariant);
    painter.setFont(fonts.label);
    const std::array<const ClimbStat*, 3> stats{&text.remaining, &text.ascent, &text.grade};
    for (size_t i = 0; i < stats.size(); ++i)
        painter.drawText(layout.labels[i], Qt::AlignLeft | Qt::AlignVCenter, stats[i]->label);
}

QString fixed(double value, int decimals)
{
    return QString::number(finiteOr(value, 0.0), 'f', decimals);
}

} // namespace

QColor climbGradeColor(Grade grade)
{
    // Written as "not at least", so a NaN grade falls to grey.
    if (!(grade >= Grade::fromPercent(3)))
        return QColor::fromRgba(0xFF9E9E9E);
    // The bands rely on the lower ones having returned already, so the tests must stay in
    // ascending order. Each lower bound belongs to its band: exactly 6 % is amber, not green.
    if (grade < Grade::fromPercent(6))
        return QColor::fromRgba(0xFF2ECC71);
    if (grade < Grade::fromPercent(9))
        return QColor::fromRgba(0xFFFFD166);
    if (grade < Grade::fromPercent(12))
        return QColor::fromRgba(0xFFF39C12);
    return QColor::fromRgba(0xFFE74C3C);
}

// The mark comes second because its veil has to tint the coloured strips beneath it.
void paintClimbProfile(QPainter& painter, QSizeF size, const ClimbProfileInputs& inputs)
{
    paintProfileStill(painter, size, inputs);
    paintProfileMark(painter, size, inputs);
}

// A climb without points leaves every text empty. Otherwise the summary depends on the climb
// alone, which lets it live in the cached image, while the other figures follow the rider.
ClimbPanelText climbPanelText(const Climb& climb, double riderDistance, Grade grade)
{
    ClimbPanelText text;
    if (climb.points.empty())
        return text;
    text.summary = fixed(climb.lengthMeters() / 1000, 1) + QStringLiteral(" km · ")
                 + QString::number(roundToInt(climb.elevationGain())) + QStringLiteral(" m · ")
                 + fixed(climb.avgGrade().percent(), 1) + QStringLiteral("%");
    const double remaining = climb.remainingDistance(riderDistance);
    // From 1000 m on, the distance is shown in kilometres with one decimal: 1000 gives "1.0 km",
    // 999 gives "999 m".
    if (remaining >= 1000)
        text.remaining = {QStringLiteral("RESTANTE"), fixed(remaining / 1000, 1), QStringLiteral("km")};
    else
        text.remaining = {QStringLiteral("RESTANTE"), QString::number(roundToInt(remaining)), QStringLiteral("m")};
    text.ascent = {QStringLiteral("DESNIVEL"), QString::number(roundToInt(climb.remainingAscent(riderDistance))),
                   QStringLiteral("m")};
    text.grade = {QStringLiteral("PENDIENTE"), fixed(grade.percent(), 1), QStringLiteral("%"), climbGradeColor(grade)};
    return text;
}

QSizeF climbProPanelSize(const Theme& theme, double maxWidth)
{
    const PanelLayout layout = panelLayout({maxWidth, 0}, panelFonts(theme));
    // The three value boxes share one bottom edge, so the first stands for all.
    return {maxWidth, layout.values[0].bottom() + kEndMargin};
}

QRectF climbProfileRect(QSizeF size, const Theme& theme)
{
    return panelLayout(size, panelFonts(theme)).profile;
}

void paintClimbProPanel(QPainter& painter, QSizeF size, const ClimbPanelInputs& in, const Theme& theme,
                        ClimbPanelLayers* layers)
{
    if (size.isEmpty() || in.climb.points.empty())
        return;
    const PanelFonts fonts = panelFonts(theme);
    const PanelLayout layout = panelLayout(size, fonts);
    const ClimbPanelText text = climbPanelText(in.climb, in.riderDistance, in.grade);

    // Without a cache from the caller, this one serves for a single call and the still part is
    // drawn anew each time.
    ClimbPanelLayers local;
    const ClimbPanelLayers::Key key{in.climb, theme};
    painter.drawImage(QPointF(0, 0),
                      (layers ? *layers : local).still.get(key, size, deviceScale(painter), [&](QPainter& p) {
                          paintStill(p, size, in, theme, fonts, layout, text);
                      }));

    painter.save();
    painter.translate(layout.profile.topLeft());
    paintProfileMark(painter, layout.profile.size(), {in.climb, in.riderDistance, theme.onSurface});
    painter.restore();

    // Each value, a blank, then its unit, on one baseline.
    const QFontMetricsF valueMetrics(fonts.value);
    const QFontMetricsF unitMetrics(fonts.unit);
    const std::array<const ClimbStat*, 3> stats{&text.remaining, &text.ascent, &text.grade};
    for (size_t i = 0; i < stats.size(); ++i) {
        const QRectF cell = layout.values[i];
        // Value and unit are drawn from a point, not in a box, so the larger font's ascent fixes
        // the baseline for both.
        const double baseline = cell.top() + valueMetrics.ascent();
        painter.setFont(fonts.value);
        painter.setPen(stats[i]->valueColor.value_or(theme.onSurface));
        painter.drawText(QPointF(cell.left(), baseline), stats[i]->value);
        const double unitX = cell.left() + valueMetrics.horizontalAdvance(stats[i]->value)
                           + valueMetrics.horizontalAdvance(QLatin1Char(' '));
        painter.setFont(fonts.unit);
        painter.setPen(theme.onSurfaceVariant);
        painter.drawText(QPointF(unitX, baseline), stats[i]->unit);
    }
}

ClimbProPanel::ClimbProPanel(Theme theme, QWidget* parent) : QWidget(parent), m_theme(std::move(theme))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The content has a fixed height and does not stretch, so layouts must not make the widget
    // taller or shorter than its hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ClimbProPanel::setClimb(Climb climb)
{
    if (climb == m_inputs.climb)
        return;
    m_inputs.climb = std::move(climb);
    update();
}

// Usually called far more often than setClimb(). It leaves the climb alone, so the cached image
// stays valid and only the mark and figures are redrawn. A NaN distance never equals itself and
// therefore repaints on each call.
void ClimbProPanel::setPosition(double riderDistance, Grade grade)
{
    if (riderDistance == m_inputs.riderDistance && grade == m_inputs.grade)
        return;
    m_inputs.riderDistance = riderDistance;
    m_inputs.grade = grade;
    update();
}

// Depends only on the theme, which is set once in the constructor, so the setters need not
// announce a new size.
QSize ClimbProPanel::sizeHint() const
{
    return climbProPanelSize(m_theme).toSize();
}

void ClimbProPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintClimbProPanel(painter, size(), m_inputs, m_theme, &m_layers);
}

} // namespace kestrovel
