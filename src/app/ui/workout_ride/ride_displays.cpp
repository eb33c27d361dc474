/*
 * Draws the ride page's displays with QPainter and wires its buttons to the workout runner and the
 * page's actions. Values go in through setSign, setPercent, setMode or setInputs, or through a
 * frame built by a free function such as centralReadoutsFrame and handed to its matching paint
 * function. The widgets compare what they are given with what they hold, so an unchanged value
 * costs no new picture. The central readouts share one set of metrics between measuring and
 * painting, so a gap changed in one place must change in the other. Click handlers read the
 * current mode at the moment of the click and start runner commands without waiting for them.
 */
#include "ui/workout_ride/ride_displays.h"

#include "core/log.h"
#include "ui/kit/animation.h"
#include "ui/kit/button.h"
#include "ui/ride/broadcast_cluster.h"
#include "ui/ride/end_button.h"
#include "ui/ride/ride_icons.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainterPath>

#include <qcoro/qcorotask.h>

#include <algorithm>

namespace kestrovel {

namespace {

// Logical pixels. The title row of 28 and the target row of 22 add up to 50, which fits the 52 px
// block.
constexpr double kSignPad = 12.0;
constexpr double kSignBlock = 52.0;
constexpr QRgb kHeartRed = 0xFFE74C3C;

// The runner's commands from a click: nobody awaits them, so nothing may escape.
QCoro::Task<> runCommand(QCoro::Task<> command)
{
    // The command is taken by value, so it lives in this coroutine's frame after the click handler
    // has returned. Without the catch, an exception would stay in a task that no one reads and
    // leave no trace in the log.
    try {
        co_await std::move(command);
    } catch (...) {
        logLine(QStringLiteral("Workout ride: a runner command failed"));
    }
}

// A figure in `font`, shrunk until it fits `box`.
void drawFittedText(QPainter& painter, const QRectF& box, QFont font, const QString& text, Qt::Alignment align)
{
    // Text width grows about in proportion to pixel size, so one division is enough: a 26 px text
    // 80 wide in a box of 60 becomes int(26 * 60 / 80) = 19 px. The floor of 6 px wins in very
    // narrow boxes, where the text can still be wider than the box. The font must have its size in
    // pixels, since pixelSize() is -1 for one sized in points.
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    if (natural > box.width() && natural > 0)
        font.setPixelSize(std::max(6, int(font.pixelSize() * box.width() / natural)));
    painter.setFont(font);
    painter.drawText(box, align | Qt::AlignVCenter, text);
}

// Draws a block arrow centred in the slot, or nothing for Correction::None. Heights are fractions
// of the box: with a box from 0 to 100, an upward arrow has its tip at 10, the base of its head at
// 55 and its tail at 90, and a downward one mirrors these to 90, 45 and 10. The head spans 12 to
// 88 across and the shaft 36 to 64.
void paintArrow(QPainter& painter, const QRectF& slot, Correction correction, const QColor& color)
{
    if (correction == Correction::None)
        return;
    const double size = slot.width() * 0.9;
    const QRectF box(slot.center().x() - size / 2, slot.center().y() - size / 2, size, size);
    const bool up = correction == Correction::Up;
    QPainterPath path;
    const double tipY = up ? box.top() + size * 0.1 : box.bottom() - size * 0.1;
    const double baseY = up ? box.top() + size * 0.55 : box.bottom() - size * 0.55;
    const double tailY = up ? box.bottom() - size * 0.1 : box.top() + size * 0.1;
    path.moveTo(box.center().x(), tipY);
    path.lineTo(box.left() + size * 0.12, baseY);
    path.lineTo(box.left() + size * 0.36, baseY);
    path.lineTo(box.left() + size * 0.36, tailY);
    path.lineTo(box.right() - size * 0.36, tailY);
    path.lineTo(box.right() - size * 0.36, baseY);
    path.lineTo(box.right() - size * 0.12, baseY);
    path.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
}

// The spacing is in absolute pixels, so it stays 1.6 at each caption size and does not shrink with
// the text.
QFont captionFont(const Theme& theme, double size)
{
    QFont f = theme.font(size, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    return f;
}

// Sizes in logical pixels before paintCentralReadouts scales them: the side of the icon, the pixel
// size of the figure and the side of the square that holds the arrow.
struct ReadoutMetrics {
    double icon;
    double figure;
    double slot;
};
constexpr ReadoutMetrics kPowerMetrics{40, 90, 44};
constexpr ReadoutMetrics kCadenceMetrics{28, 60, 30};

// The figure's share comes from the font and a fixed count of 3, not from the reading, so the
// layout does not shift when a value gains or loses a digit. The 8 and the 4 are the gaps that
// paintReadout leaves around the figure. For power the fixed part is 40 + 8 + 4 + 44 = 96.
double readoutWidth(const ReadoutMetrics& m, const Theme& theme)
{
    return m.icon + 8 + widthOf(3, theme.readoutFont(m.figure, QFont::DemiBold)) + 4 + m.slot;
}

// Paints one readout with its top left corner at `origin`: icon, figure and arrow in a row,
// centred on the figure's height, and the caption below. The arrow's slot is reserved even when
// there is no correction, so the caption does not move.
void paintReadout(QPainter& painter, QPointF origin, const ReadoutMetrics& m, const Readout& r, bool bolt,
                  const CentralReadoutsFrame& frame, const Theme& theme, FigurePictures* figures)
{
    const QFont figure = theme.readoutFont(m.figure, QFont::DemiBold);
    const double figureWidth = widthOf(3, figure);
    const double figureHeight = m.figure * 1.05;
    const QRectF icon(origin.x(), origin.y() + (figureHeight - m.icon) / 2, m.icon, m.icon);
    if (bolt)
        paintIcon(painter, Icon::Bolt, icon, frame.secondary);
    else
        paintCadenceIcon(painter, icon, frame.secondary);
    // A readout without a colour of its own falls back to the frame's text colour. The arrow takes
    // the same colour as the figure.
    const QColor color = r.color().value_or(frame.text);
    const QRectF value(icon.right() + 8, origin.y(), figureWidth, figureHeight);
    // Both branches align the figure right and centre it vertically in the same box, so callers
    // can pass null without a change of layout.
    if (figures) {
        figures->draw(painter, value, figure, r.value, color);
    } else {
        painter.setPen(color);
        painter.setFont(figure);
        painter.drawText(value, Qt::AlignRight | Qt::AlignVCenter, r.value);
    }
    paintArrow(painter, QRectF(value.right() + 4, origin.y() + (figureHeight - m.slot) / 2, m.slot, m.slot),
               r.correction, color);
    painter.setPen(frame.secondary);
    painter.setFont(captionFont(theme, 13));
    // The caption is centred on the whole readout, arrow slot included. For power it ends at 94.5
    // + 2 + 20 = 116.5, inside the 118.5 that centralReadoutsSize reports.
    painter.drawText(QRectF(icon.left(), value.bottom() + 2, readoutWidth(m, theme), 20), Qt::AlignCenter, r.caption);
}

} // namespace

// A width of 200 gives 56. Widths under about 29 stay at 8 and those over about 285 stay at 80.
// The time figures are placed in these side margins by place().
double TargetBar::inset(double width)
{
    return std::clamp(0.28 * width, 8.0, 80.0);
}

// The base class is initialised before m_theme, so the painter's lambda copies `theme` before it
// is moved from. The lambda keeps that copy and does not touch members, which do not exist yet at
// this point.
TargetBar::TargetBar(Theme theme, QWidget* parent) :
    FrameDisplay<TargetSignFrame>(
        [theme](QPainter& p, QSizeF area, const TargetSignFrame& f) {
            // The half pixel puts the 1 px outline on pixel centres, so it is drawn sharp and is
            // not cut at the widget's edge.
            const QRectF box = QRectF(QPointF(0, 0), area).adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath shape;
            shape.addRoundedRect(box, 12, 12);
            p.fillPath(shape, theme.surfaceContainerHighest);
            // The clip makes the 3 px colour strip follow the rounded corners. It has to be undone
            // before the outline, or the outer half of that line would be cut off.
            p.save();
            p.setClipPath(shape);
            p.fillRect(QRectF(0, 0, 3, area.height()), f.color);
            p.restore();
            p.setPen(QPen(theme.outline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shape);
            const double in = TargetBar::inset(area.width());
            // With a step the text sits at the top to leave room for the bar under it. Without one
            // it is centred: a height of 90 gives (90 - 52) / 2 = 19.
            const double top = f.hasStep ? kSignPad : (area.height() - kSignBlock) / 2;
            const QRectF text(in, top, std::max(0.0, area.width() - 2 * in), kSignBlock);
            QFont title = theme.condensedFont(22, QFont::Bold);
            title.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
            p.setPen(f.color);
            p.setFont(title);
            const QFontMetricsF tm(title);
            p.drawText(QRectF(text.left(), text.top(), text.width(), 28), Qt::AlignCenter,
                       tm.elidedText(f.title, Qt::ElideRight, text.width()));
            p.setPen(theme.onSurface);
            const QFont target = theme.font(14, QFont::Medium);
            p.setFont(target);
            p.drawText(QRectF(text.left(), text.top() + 28, text.width(), 22), Qt::AlignCenter,
                       QFontMetricsF(target).elidedText(f.target, Qt::ElideRight, text.width()));
        },
        parent),
    m_theme(std::move(theme))
{
    setObjectName(QStringLiteral("cartel-paso"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The font is taken from m_theme because `theme` has been moved from by now. The lambda holds
    // the font by value, so both time figures can use it.
    const auto figure = [font = m_theme.readoutFont(26, QFont::DemiBold)](QPainter& p, QSizeF area, const Figure& f) {
        p.setPen(f.color);
        drawFittedText(p, QRectF(QPointF(0, 0), area), font, f.text, f.alignment);
    };
    m_ridden = new FrameDisplay<Figure>(figure, this);
    m_ridden->setObjectName(QStringLiteral("paso-transcurrido"));
    m_left = new FrameDisplay<Figure>(figure, this);
    m_left->setObjectName(QStringLiteral("paso-restante"));
    m_bar = new FrameDisplay<Bar>(
        [](QPainter& p, QSizeF area, const Bar& b) {
            const QRectF track(QPointF(0, 0), area);
            p.setPen(Qt::NoPen);
            p.setBrush(b.track);
            p.drawRoundedRect(track, 3, 3);
            // `fill` is a fraction of the width: 0.25 of 240 px paints 60. At zero the step is
            // skipped and the bare track remains.
            if (b.fill > 0) {
                p.setBrush(b.color);
                p.drawRoundedRect(QRectF(0, 0, area.width() * b.fill, area.height()), 3, 3);
            }
        },
        this);
    m_bar->setObjectName(QStringLiteral("paso-barra"));
    for (QWidget* part : {static_cast<QWidget*>(m_ridden), static_cast<QWidget*>(m_left), static_cast<QWidget*>(m_bar)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Gives the parts their theme colours and a visibility that agrees with an empty sign before
    // the first real one arrives.
    setSign({});
}

// Splits one sign between this widget and its three parts. The parts receive their frames even
// while hidden, so riddenText(), leftText() and barFill() answer for the latest sign. The times
// use the theme's text colour, while the bar's fill takes the sign's own colour.
void TargetBar::setSign(const TargetSignFrame& sign)
{
    setFrame(sign);
    m_ridden->setFrame({sign.ridden, Qt::AlignLeft, m_theme.onSurface});
    m_left->setFrame({sign.left, Qt::AlignRight, m_theme.onSurface});
    m_bar->setFrame({sign.progress, sign.color, withOpacity(m_theme.onSurface, 0.1)});
    m_ridden->setVisible(sign.hasStep);
    m_left->setVisible(sign.hasStep);
    m_bar->setVisible(sign.hasStep);
}

// The parts are placed by hand and not by a layout, so they follow the sign's size through this
// call alone.
void TargetBar::resizeEvent(QResizeEvent* event)
{
    FrameDisplay<TargetSignFrame>::resizeEvent(event);
    place();
}

// At a width of 300 the inset is 80, so each time is 66 wide: one from 14 to 80, the other from
// 222 to 288, on either side of the title's 80 to 220. The bar runs from 14 to 288 at y = 70. The
// extra 2 px keep the left side clear of the colour strip. In a narrow sign the width of the times
// drops to 0, and FrameDisplay then paints nothing for them.
void TargetBar::place()
{
    const double w = width();
    const double in = inset(w);
    const double figureWidth = std::max(0.0, in - kSignPad - 2);
    m_ridden->setGeometry(QRectF(kSignPad + 2, kSignPad, figureWidth, kSignBlock).toRect());
    m_left->setGeometry(QRectF(w - in + 2, kSignPad, figureWidth, kSignBlock).toRect());
    m_bar->setGeometry(
        QRectF(kSignPad + 2, kSignPad + kSignBlock + 6, std::max(0.0, w - 2 * kSignPad - 2), 6).toRect());
}

CentralReadoutsFrame centralReadoutsFrame(const TrainerMetrics& latest, int target, std::optional<int> cadenceTarget,
                                          bool showCadence, const Theme& theme)
{
    CentralReadoutsFrame f;
    // `cadence` is left empty when it is not to be shown, which is different from a missing
    // reading. centralReadoutsSize and paintCentralReadouts both test it, so they agree on the
    // layout.
    f.power = powerReadout(latest.power, target);
    if (showCadence)
        f.cadence = cadenceReadout(latest.cadence, cadenceTarget);
    f.text = theme.onSurface;
    f.secondary = theme.onSurfaceVariant;
    return f;
}

// The 40 is the gap between the readouts, repeated in paintCentralReadouts. The 24 makes room for
// the caption. The height depends on power alone, because the smaller cadence readout ends at
// 15.75 + 63 + 22 = 100.75, above the bottom at 118.5.
QSizeF centralReadoutsSize(const CentralReadoutsFrame& frame, const Theme& theme)
{
    double width = readoutWidth(kPowerMetrics, theme);
    if (frame.cadence)
        width += 40 + readoutWidth(kCadenceMetrics, theme);
    return {width, kPowerMetrics.figure * 1.05 + 24};
}

void FigurePictures::draw(QPainter& painter, const QRectF& box, const QFont& font, const QString& text,
                          const QColor& color)
{
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    // Kept pictures can stand in for text only under an even, positive scale. Mirrored or unevenly
    // scaled painters also take the direct path, which restores the pen and font it sets.
    if (device.type() > QTransform::TxScale || scale <= 0 || device.m22() != scale) {
        painter.save();
        painter.setPen(color);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
        painter.restore();
        return;
    }
    // Room for the parts of a glyph that stand out of its advance.
    constexpr double kPad = 4.0;
    constexpr qsizetype kMostPictures = 256;
    const QFontMetricsF metrics(font);
    const double top = box.top() + (box.height() - metrics.height()) / 2;
    // The prefix holds what changes a character's look, so a new colour or scale makes new
    // pictures and does not reuse wrong ones. The scale includes the shrinking done by
    // paintCentralReadouts, so resizing the display adds entries too.
    const QString prefix = QStringLiteral("%1|%2|%3|").arg(font.key()).arg(color.rgba()).arg(scale);
    double right = box.right();
    // Going from the last character leftwards aligns the text right without measuring it first.
    // With advances of 50 and a right edge at 200, "245" puts the 5 at 150, the 4 at 100 and the 2
    // at 50.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QString character(text[i]);
        const QString key = prefix + character;
        auto found = m_pictures.constFind(key);
        if (found == m_pictures.cend()) {
            // Resizing would otherwise let the map grow without limit. Clearing it here does no
            // harm to the loop: earlier characters are already drawn, and `found` is set again by
            // the insert below.
            if (m_pictures.size() >= kMostPictures)
                m_pictures.clear();
            const double advance = metrics.horizontalAdvance(character);
            // Drawn at device resolution with the scale on the painter, then marked with it: a painter on an image
            // whose ratio is below 1 lays text out at the wrong size.
            QImage picture
                = transparentLayer((QSizeF(advance + 2 * kPad, metrics.height() + 2 * kPad) * scale).toSize(), 1.0);
            QPainter p(&picture);
            p.scale(scale, scale);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.setPen(color);
            p.setFont(font);
            // The baseline lies the ascent below the padding, so the line's top left corner is at
            // (kPad, kPad) in the picture. The drawImage below subtracts the same padding to bring
            // it back into place.
            p.drawText(QPointF(kPad, kPad + metrics.ascent()), character);
            // Painting has to end before the image's ratio changes and the image is moved into the
            // map.
            p.end();
            picture.setDevicePixelRatio(scale);
            found = m_pictures.insert(key, {std::move(picture), advance});
            ++m_draws;
        }
        right -= found->advance;
        painter.drawImage(QPointF(right - kPad, top - kPad), found->picture);
    }
}

void paintCentralReadouts(QPainter& painter, QSizeF area, const CentralReadoutsFrame& frame, const Theme& theme,
                          FigurePictures* figures)
{
    const QSizeF natural = centralReadoutsSize(frame, theme);
    // The scale is capped at 1, so the readouts shrink but do not grow. A natural size of 400 x
    // 118.5 in an area of 300 x 118.5 gives 0.75, and the 29.6 px left over in height are split
    // above and below. An empty area gives 0 and nothing is painted.
    const double scale = std::min({1.0, area.width() / natural.width(), area.height() / natural.height()});
    if (scale <= 0)
        return;
    painter.save();
    painter.translate((area.width() - natural.width() * scale) / 2, (area.height() - natural.height() * scale) / 2);
    painter.scale(scale, scale);
    paintReadout(painter, {0, 0}, kPowerMetrics, frame.power, true, frame, theme, figures);
    if (frame.cadence) {
        const double x = readoutWidth(kPowerMetrics, theme) + 40;
        // Lines up the centres of the two figures: (90 - 60) * 1.05 / 2 = 15.75, and 15.75 + 63 /
        // 2 equals 94.5 / 2.
        const double y = (kPowerMetrics.figure - kCadenceMetrics.figure) * 1.05 / 2;
        paintReadout(painter, {x, y}, kCadenceMetrics, *frame.cadence, false, frame, theme, figures);
    }
    painter.restore();
}

// A missing reading shows as "--", while a reading of 0 shows as 0. An empty `cadence` means that
// the row is left out.
SidePanelFrame sidePanelFrame(const TrainerMetrics& latest, bool showCadence)
{
    SidePanelFrame f;
    f.heartRate = (latest.heartRate ? QString::number(*latest.heartRate) : QStringLiteral("--"))
                + QStringLiteral(" bpm");
    if (showCadence)
        f.cadence = (latest.cadence ? QString::number(*latest.cadence) : QStringLiteral("--")) + QStringLiteral(" rpm");
    return f;
}

void paintSidePanel(QPainter& painter, QSizeF area, const SidePanelFrame& frame, const Theme& theme)
{
    const QFont font = theme.readoutFont(22, QFont::DemiBold);
    const double line = 30;
    const QFontMetricsF fm(font);
    painter.setFont(font);
    // Each row is laid out from the right edge: the text first, then a 20 px icon with a gap of 6
    // before it, so the icon moves as the text changes width. The second row starts at 30 + 14 =
    // 44.
    const auto row = [&](double y, const QString& text, const std::function<void(const QRectF&)>& icon) {
        const double textWidth = fm.horizontalAdvance(text);
        const QRectF textBox(area.width() - textWidth, y, textWidth, line);
        icon(QRectF(textBox.left() - 26, y + (line - 20) / 2, 20, 20));
        painter.setPen(theme.onSurface);
        painter.drawText(textBox, Qt::AlignRight | Qt::AlignVCenter, text);
    };
    row(0, frame.heartRate,
        [&](const QRectF& box) { paintIcon(painter, Icon::Heart, box, QColor::fromRgba(kHeartRed)); });
    if (frame.cadence)
        row(line + 14, *frame.cadence,
            [&](const QRectF& box) { paintCadenceIcon(painter, box, theme.onSurfaceVariant); });
}

// The three arrays are read by the same index, so their order must match. The area is split into
// equal columns, each with a 16 px caption above a 32 px value.
void paintTelemetryStrip(QPainter& painter, QSizeF area, const TelemetryTexts& texts, const Theme& theme)
{
    const QString captions[] = {QStringLiteral("TIEMPO"), QStringLiteral("DISTANCIA"), QStringLiteral("VELOCIDAD")};
    const QString values[] = {texts.time, texts.distance, texts.speed};
    const QString units[] = {QString(), QStringLiteral("m"), QStringLiteral("km/h")};
    const double column = area.width() / 3;
    const QFont value = theme.readoutFont(26, QFont::DemiBold);
    const QFont unit = theme.font(13, QFont::Medium);
    for (int i = 0; i < 3; ++i) {
        const double x = column * i;
        painter.setPen(theme.onSurfaceVariant);
        painter.setFont(captionFont(theme, 11));
        painter.drawText(QRectF(x, 0, column, 16), Qt::AlignLeft | Qt::AlignVCenter, captions[i]);
        painter.setPen(theme.onSurface);
        painter.setFont(value);
        // The unit follows the measured value and takes what is left of the column: in a column of
        // 100, a value 60 wide leaves 36 for it. Time has an empty unit and skips this.
        const double w = QFontMetricsF(value).horizontalAdvance(values[i]);
        painter.drawText(QRectF(x, 16, column, 32), Qt::AlignLeft | Qt::AlignVCenter, values[i]);
        if (!units[i].isEmpty()) {
            painter.setPen(theme.onSurfaceVariant);
            painter.setFont(unit);
            painter.drawText(QRectF(x + w + 4, 22, column - w - 4, 24), Qt::AlignLeft | Qt::AlignVCenter, units[i]);
        }
    }
}

RoundIconButton::RoundIconButton(Icon icon, QWidget* parent) : QAbstractButton(parent), m_icon(icon)
{
    setFixedSize(38, 38);
    setCursor(Qt::PointingHandCursor);
}

// The pressed state is the picture's key, so pressing or releasing the button changes the picture
// and other repaints can reuse it.
void RoundIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int state = isDown() ? 1 : 0;
    const QImage& picture = m_picture.get(state, size(), deviceScale(painter), [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(Qt::white, 0.35), 1));
        p.setBrush(state ? QColor(255, 255, 255, 40) : QColor(Qt::transparent));
        // A circle of 37 starting at 0.5 keeps the whole 1 px ring inside the 38 px button.
        p.drawEllipse(QRectF(0.5, 0.5, 37, 37));
        paintIcon(p, m_icon, QRectF(9, 9, 20, 20), Qt::white);
    });
    painter.drawImage(QPointF(0, 0), picture);
}

// The clicks hold `runner` by reference, so it must outlive this control. A click does not change
// the percentage shown: that happens when setPercent is called.
IntensityControl::IntensityControl(WorkoutRunner& runner, Theme theme, QWidget* parent) :
    FrameDisplay<IntensityFrame>(
        [theme](QPainter& p, QSizeF area, const IntensityFrame& f) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 107));
            p.drawRoundedRect(QRectF(QPointF(0, 0), area), 24, 24);
            // The middle starts after the 6 px margin and the 38 px minus button, at 44, and is 74
            // wide. The plus button follows at 118, and the sum with its margin is the 162 of
            // sizeHint().
            const QRectF middle(6 + 38, 0, 74, area.height());
            p.setPen(f.color);
            p.setFont(theme.readoutFont(20, QFont::Bold));
            p.drawText(QRectF(middle.left(), 5, middle.width(), 24), Qt::AlignCenter, f.percent);
            p.setPen(withOpacity(Qt::white, 0.75));
            p.setFont(captionFont(theme, 9));
            p.drawText(QRectF(middle.left() - 4, 29, middle.width() + 8, 14), Qt::AlignCenter,
                       QStringLiteral("INTENSIDAD"));
        },
        parent),
    m_theme(std::move(theme))
{
    m_minus = new RoundIconButton(Icon::Remove, this);
    m_minus->setToolTip(QStringLiteral("Bajar intensidad"));
    m_minus->move(6, 6);
    m_plus = new RoundIconButton(Icon::Add, this);
    m_plus->setToolTip(QStringLiteral("Subir intensidad"));
    m_plus->move(6 + 38 + 74, 6);
    QObject::connect(m_minus, &QAbstractButton::clicked, this, [&runner] { runCommand(runner.decreaseIntensity()); });
    QObject::connect(m_plus, &QAbstractButton::clicked, this, [&runner] { runCommand(runner.increaseIntensity()); });
    setFixedSize(sizeHint());
    setPercent(100);
}

void IntensityControl::setPercent(int percent)
{
    setFrame({intensityText(percent), intensityColor(percent, m_theme)});
}

TopControls::TopControls(const Clock& clock, Scheduler& scheduler, WorkoutRunner& runner, RideViewActions actions,
                         Theme theme, QWidget* parent) :
    QWidget(parent),
    m_runner(runner),
    m_actions(std::move(actions))
{
    m_pause = new Button(clock, scheduler,
                         {.style = ButtonStyle::Tonal, .icon = buttonIcon(Icon::Pause), .minimumWidth = 40}, theme,
                         this);
    m_skip = new Button(clock, scheduler,
                        {.style = ButtonStyle::Tonal, .icon = buttonIcon(Icon::Skip), .minimumWidth = 40}, theme, this);
    m_skip->setToolTip(QStringLiteral("Saltar al siguiente"));
    m_end = new EndButton(
        EndButtonLook::Compact,
        [this] {
            // The page may leave an action unset, and calling an empty std::function would throw.
            if (m_actions.end)
                m_actions.end();
        },
        theme, this);
    m_start = new Button(clock, scheduler,
                         {.style = ButtonStyle::Filled,
                          .text = QStringLiteral("Empezar"),
                          .icon = buttonIcon(Icon::Play),
                          .minimumHeight = 42},
                         theme, this);
    // One button serves two modes. Pausing goes straight to the runner, while resuming goes
    // through the same page action as starting.
    connect(m_pause, &QAbstractButton::clicked, this, [this] {
        if (m_mode == TopControlsMode::Pause)
            m_runner.pause();
        else if (m_mode == TopControlsMode::Resume && m_actions.start)
            m_actions.start();
    });
    connect(m_skip, &QAbstractButton::clicked, this, [this] {
        if (m_actions.skip)
            m_actions.skip();
    });
    connect(m_start, &QAbstractButton::clicked, this, [this] {
        if (m_mode == TopControlsMode::Start && m_actions.start)
            m_actions.start();
    });
    m_mode = TopControlsMode::Pause; // so that the first setMode lays out
    setMode(TopControlsMode::Start);
}

// Pause and Resume show the three riding buttons, and other modes show the start button, which is
// enabled in Start alone. Placement comes last because it depends on the mode, the visibility and
// the size hints set up before it.
void TopControls::setMode(TopControlsMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    const bool riding = mode == TopControlsMode::Pause || mode == TopControlsMode::Resume;
    m_pause->setVisible(riding);
    m_skip->setVisible(riding);
    m_end->setVisible(riding);
    m_start->setVisible(!riding);
    m_start->setEnabled(mode == TopControlsMode::Start);
    if (riding) {
        const bool running = mode == TopControlsMode::Pause;
        m_pause->setLeadingIcon(buttonIcon(running ? Icon::Pause : Icon::Play));
        m_pause->setToolTip(running ? QStringLiteral("Pausar") : QStringLiteral("Reanudar"));
    }
    place();
    // The size hint changes with the mode, so a surrounding layout has to be told to ask for it
    // again.
    updateGeometry();
}

// Buttons of 40, 40 and 90 px give 40 + 4 + 40 + 4 + 90 = 178, with the tallest one setting the
// height.
QSize TopControls::sizeHint() const
{
    if (m_mode == TopControlsMode::Pause || m_mode == TopControlsMode::Resume) {
        const QSize a = m_pause->sizeHint();
        const QSize b = m_skip->sizeHint();
        const QSize c = m_end->sizeHint();
        return {a.width() + 4 + b.width() + 4 + c.width(), std::max({a.height(), b.height(), c.height()})};
    }
    return m_start->sizeHint();
}

void TopControls::place()
{
    const QSize hint = sizeHint();
    resize(hint);
    // isVisibleTo(this) answers for the button's own flag. isVisible() would be false until the
    // window is shown, and the first placement runs in the constructor.
    if (m_start->isVisibleTo(this)) {
        m_start->setGeometry(QRect(QPoint(0, 0), m_start->sizeHint()));
        return;
    }
    int x = 0;
    for (QWidget* w : {static_cast<QWidget*>(m_pause), static_cast<QWidget*>(m_skip), static_cast<QWidget*>(m_end)}) {
        const QSize s = w->sizeHint();
        w->setGeometry(x, (hint.height() - s.height()) / 2, s.width(), s.height());
        x += s.width() + 4;
    }
}

GraphStrip::GraphStrip(double opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void GraphStrip::setInputs(WorkoutGraphInputs graph, MetricOverlayInputs overlay)
{
    // The comparisons must come before the moves below, which overwrite the old inputs. The
    // cursor's presence and the ink are compared here in addition to what workoutGraphNeedsRepaint
    // decides.
    const bool graphChanged = workoutGraphNeedsRepaint(m_graph, graph) || graph.showCursor != m_graph.showCursor
                           || graph.ink != m_graph.ink;
    const bool overlayChanged = overlay != m_overlay;
    // Inputs are stored even when nothing calls for a repaint, so graph() and overlay() return the
    // latest ones.
    m_graph = std::move(graph);
    m_overlay = std::move(overlay);
    if (graphChanged || overlayChanged) {
        // The flag stays set until the next paint, so several changes between two paints cost one
        // drawing.
        m_dirty = true;
        update();
    }
}

void GraphStrip::paintEvent(QPaintEvent*)
{
    if (size().isEmpty())
        return;
    QPainter painter(this);
    const double scale = deviceScale(painter);
    const QSize pixels = (QSizeF(size()) * scale).toSize();
    // Sizes are compared in device pixels: 400 x 100 at a scale of 1.5 needs 600 x 150. The ratio
    // is tested as well, because an equal pixel count at another ratio would be drawn at the wrong
    // size.
    if (m_dirty || m_picture.size() != pixels || m_picture.devicePixelRatio() != scale) {
        clearLayer(m_picture, pixels, scale);
        QPainter p(&m_picture);
        p.setOpacity(m_opacity);
        paintWorkoutGraph(p, size(), m_graph, &m_layers);
        // The strip's opacity applies to the graph. The overlay is painted at full strength, and
        // with fewer than two x positions it is left out.
        p.setOpacity(1.0);
        if (!m_overlay.series.empty() && m_overlay.xs.size() >= 2)
            m_overlayPainter.paint(p, size(), m_overlay);
        m_dirty = false;
        ++m_pictureDraws;
    }
    painter.drawImage(QPointF(0, 0), m_picture);
}

} // namespace kestrovel
