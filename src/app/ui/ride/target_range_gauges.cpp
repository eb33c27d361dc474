/*
 * Shows how power and cadence sit against their targets on vertical gauges. The container turns a
 * set of inputs into readings and visibility; each gauge turns its target into a scale, and the
 * scale turns values into heights on the track. Those heights and the band's colour form a frame
 * that is both what the track is drawn from and the key of its cached image. The label is drawn
 * over the cached track at each paint, fitted into the band.
 */
#include "ui/ride/target_range_gauges.h"

#include "core/numbers.h"
#include "ui/kit/fit_scale.h"
#include "ui/ride/ride_glow.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kHalfRange = 0.26;
constexpr double kHalfBand = 0.10;
// The chevrons stand in this inset on either side of the track: 6 + 56 + 6 = 68, the gauge's fixed
// width.
constexpr double kTrackInset = 6.0;
constexpr double kTrackWidth = 56.0;
constexpr double kChevronHalf = 5.5;
constexpr double kLabelIcon = 18.0;
constexpr double kLabelGap = 2.0;
constexpr double kLabelTextSize = 22.0;

} // namespace

// For a target of 200 the scale runs from 148 to 252 and the band from 180 to 220.
std::optional<TargetScale> TargetScale::forTarget(double target)
{
    // Written as a negation so that NaN, for which every comparison is false, is refused as well.
    if (!(target >= 1))
        return std::nullopt;
    return TargetScale{.min = std::max(0.0, target - kHalfRange * target),
                       .max = target + kHalfRange * target,
                       .lo = (1 - kHalfBand) * target,
                       .hi = (1 + kHalfBand) * target};
}

// With a target of 200, a value of 200 gives (200 - 148) / (252 - 148) = 0.5, and 300 is pinned to
// 1. The division needs max > min, which holds for each scale made by forTarget().
double TargetScale::frac(double x) const
{
    return std::clamp((x - min) / (max - min), 0.0, 1.0);
}

// Flipped because y grows downwards in Qt. On a track 200 high with a target of 200, the band's
// top, 220, falls at about 61.5 and its bottom, 180, at about 138.5.
double TargetScale::y(double x, double height) const
{
    return height * (1 - frac(x));
}

QColor gaugeBandColor(bool inBand)
{
    return withOpacity(QColor::fromRgba(0xFF2ECC71), inBand ? 0.82 : 0.48);
}

// Fills three stacked areas, above, band and below, inside a rounded clip, then adds the chevrons
// outside it. It expects yHi <= yLo, since yHi is the upper edge on screen.
void paintGaugeTrack(QPainter& painter, const GaugeTrackFrame& frame)
{
    const double h = frame.height;
    const double left = frame.inset;
    const double right = frame.inset + frame.width;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(left, 0, frame.width, h), 12, 12);
    painter.setClipPath(track);
    if (frame.yHi > 0) {
        // Both gradients are strongest where they meet the band and fade towards the ends of the
        // track.
        QLinearGradient above(0, 0, 0, frame.yHi);
        above.setColorAt(0, withOpacity(Qt::white, 0.33));
        above.setColorAt(1, withOpacity(Qt::white, 0.55));
        painter.fillRect(QRectF(left, 0, frame.width, frame.yHi), above);
    }
    if (frame.yLo < h) {
        QLinearGradient below(0, frame.yLo, 0, h);
        below.setColorAt(0, withOpacity(Qt::white, 0.55));
        below.setColorAt(1, withOpacity(Qt::white, 0.33));
        painter.fillRect(QRectF(left, frame.yLo, frame.width, h - frame.yLo), below);
    }
    painter.fillRect(QRectF(left, frame.yHi, frame.width, frame.yLo - frame.yHi), frame.band);
    // The chevrons lie in the insets, outside the rounded track, so they would vanish if the clip
    // were still on.
    painter.setClipping(false);
    if (frame.yValue) {
        const double y = std::clamp(*frame.yValue, 0.0, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // Each chevron has its tip on the track's edge and its base on the canvas's edge, so the
        // pair points inwards at the value.
        const QPointF fromLeft[] = {{left, y}, {0, y - kChevronHalf}, {0, y + kChevronHalf}};
        painter.drawPolygon(fromLeft, 3);
        const double outer = right + frame.inset;
        const QPointF fromRight[] = {{right, y}, {outer, y - kChevronHalf}, {outer, y + kChevronHalf}};
        painter.drawPolygon(fromRight, 3);
    }
    painter.restore();
}

// The scale for target 1 is a valid placeholder: forTarget(1) has a value, so the dereference
// holds, and the gauge can be painted before its first reading without dividing by zero.
TargetRangeGauge::TargetRangeGauge(Icon icon, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_icon(icon),
    m_theme(std::move(theme)),
    m_scale(*TargetScale::forTarget(1))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void TargetRangeGauge::setReading(std::optional<double> value, double target)
{
    Q_ASSERT(target >= 1);
    // Where assertions are compiled out, a target below 1 keeps the previous scale instead of
    // dereferencing an empty optional.
    const TargetScale scale = TargetScale::forTarget(target).value_or(m_scale);
    if (value == m_value && scale == m_scale)
        return;
    m_value = value;
    m_scale = scale;
    update();
}

QString TargetRangeGauge::label() const
{
    return m_value ? QString::number(roundToInt(*m_value)) : QStringLiteral("–");
}

// All that affects the track's look has to be in this frame, because the cache is asked for an
// image by it. A value crossing the band's edge changes the colour, and a value beyond the scale
// stays at the track's end, since y() pins it.
GaugeTrackFrame TargetRangeGauge::trackFrame() const
{
    const double h = height();
    GaugeTrackFrame frame{.height = h,
                          .inset = kTrackInset,
                          .width = kTrackWidth,
                          .yHi = m_scale.y(m_scale.hi, h),
                          .yLo = m_scale.y(m_scale.lo, h),
                          .band = gaugeBandColor(inBand())};
    if (m_value)
        frame.yValue = m_scale.y(*m_value, h);
    return frame;
}

void TargetRangeGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const GaugeTrackFrame frame = trackFrame();
    painter.drawImage(QPointF(0, 0), m_track.get(frame, QSizeF(width(), height()), deviceScale(painter),
                                                 [&](QPainter& p) { paintGaugeTrack(p, frame); }));

    // The label over the band: the icon, 2 px, the value; scaled down to fit the band, never stretched.
    const QFont font = m_theme.readoutFont(kLabelTextSize, QFont::Bold);
    const QFontMetricsF metrics(font);
    const QString text = label();
    const QSizeF content(kLabelIcon + kLabelGap + metrics.horizontalAdvance(text),
                         std::max(kLabelIcon, metrics.height()));
    // The label is confined to the band, which takes 20/52 of the height: about 77 px on a gauge
    // 200 high.
    const double bandHeight = std::clamp(frame.yLo - frame.yHi, 0.0, frame.height);
    const QRectF box(kTrackInset, frame.yHi, kTrackWidth, bandHeight);
    // A gauge with no height leaves no box to fit the label into, so the track is all that is
    // drawn.
    if (box.height() <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on coordinates are those of the unscaled label. Content 70 wide in the 56 px band
    // is scaled by 0.8 if its height allows, and the shadows are drawn under the same transform as
    // the glyphs.
    painter.setTransform(fitTransform(content, box, {0, 0}), true);
    const QRectF icon(0, (content.height() - kLabelIcon) / 2, kLabelIcon, kLabelIcon);
    const QRectF value(kLabelIcon + kLabelGap, 0, content.width() - kLabelIcon - kLabelGap, content.height());
    // Both shadows go down before the icon and the text, so neither shadow darkens the white of
    // the other part.
    paintSoftShadow(painter, &m_shadows, QStringLiteral("icon:%1").arg(int(m_icon)), icon, 5.0, 0.87,
                    [&](QPainter& p) { paintIcon(p, m_icon, icon, Qt::black); });
    paintTextShadow(painter, &m_shadows, value, font, text, 3.0, 0.87);
    paintIcon(painter, m_icon, icon, Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(value, Qt::AlignLeft | Qt::AlignVCenter, text);
}

// The gauges start hidden to match the default inputs, whose target is 0: setInputs() returns
// early on equal inputs and would not hide them. The trailing stretch takes the spare width and
// keeps the gauges at the left.
TargetRangeGauges::TargetRangeGauges(Theme theme, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_power = new TargetRangeGauge(Icon::Bolt, theme, this);
    m_power->setObjectName(QStringLiteral("medidor-potencia"));
    m_cadence = new TargetRangeGauge(Icon::Cadence, theme, this);
    m_cadence->setObjectName(QStringLiteral("medidor-cadencia"));
    row->addWidget(m_power);
    row->addWidget(m_cadence);
    row->addStretch(1);
    m_power->hide();
    m_cadence->hide();
}

void TargetRangeGauges::setInputs(const TargetRangeInputs& inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = inputs;
    const bool showPower = inputs.target >= 1;
    // The cadence gauge depends on the power target too, so a step with a cadence target alone
    // shows neither gauge. Both conditions also ensure the minimum of 1 that setReading() asks
    // for.
    const bool showCadence = showPower && inputs.cadenceTarget && *inputs.cadenceTarget > 0;
    // The test is whether a reading exists, not whether it is non-zero: 0 W is shown as "0" with
    // its chevrons, a missing reading as a dash. A gauge about to be hidden keeps its last
    // reading.
    if (showPower)
        m_power->setReading(inputs.power ? std::optional<double>(*inputs.power) : std::nullopt, inputs.target);
    if (showCadence)
        m_cadence->setReading(inputs.cadence ? std::optional<double>(*inputs.cadence) : std::nullopt,
                              *inputs.cadenceTarget);
    m_power->setVisible(showPower);
    m_cadence->setVisible(showCadence);
}

} // namespace kestrovel
