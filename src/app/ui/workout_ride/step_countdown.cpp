/*
 * Turns the next step and the time left in the current one into a frame of ready texts and a
 * colour, then draws it as a box with a large number that pops in. setInputs builds the frame,
 * which exists only in the last seconds of a step, and restarts the animation when the number
 * changes. The animation writes m_pop and asks for a repaint, and paintEvent draws the stored
 * frame from one of two kept pictures. The size, slot and paint functions rely on the same
 * constants and fonts, so a change of layout has to be made in all three.
 */
#include "ui/workout_ride/step_countdown.h"

#include "core/numbers.h"
#include "ui/kit/animation.h"
#include "ui/kit/easing.h"
#include "ui/views/workout_zone.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>

namespace kestrovel {

namespace {

constexpr double kPadX = 28.0;
constexpr double kPadY = 14.0;
// The number's height is fixed here instead of being measured from its font, so the texts below
// start at the same place for every digit.
constexpr double kNumberSlot = 86.0;

QFont numberFont(const Theme& theme)
{
    return theme.readoutFont(84, QFont::Thin);
}

QFont titleFont(const Theme& theme)
{
    QFont f = theme.font(14, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
    return f;
}

QFont lineFont(const Theme& theme)
{
    return theme.readoutFont(17, QFont::DemiBold);
}

QFont cadenceFont(const Theme& theme)
{
    return theme.readoutFont(14, QFont::Medium);
}

} // namespace

std::optional<int> countdownNumber(Micros left, int window)
{
    if (left < Micros{0})
        return std::nullopt;
    // Fractions of a millisecond are dropped before the rounding up: 3.0004 s left is 3000 ms and
    // shows 3, not 4. With 4.2 s left, (4200 + 999) / 1000 gives 5; with 5.001 s it gives 6, which
    // is outside a window of 5.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    const auto seconds = (ms + 999) / 1000;
    if (seconds < 1 || seconds > window)
        return std::nullopt;
    return int(seconds);
}

// Fractions of a second are dropped. A length below one second leaves both parts out, so the text
// is empty.
QString countdownDurationText(Micros duration)
{
    const auto total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const auto m = std::max<long long>(0, total / 60);
    const auto s = std::max<long long>(0, total % 60);
    QString text;
    if (m != 0)
        text = QStringLiteral("%1 min").arg(m);
    if (s != 0)
        text += m == 0 ? QStringLiteral("%1 s").arg(s) : QStringLiteral(" %1 s").arg(s);
    return text;
}

std::optional<StepCountdownFrame> stepCountdownFrame(const WorkoutInterval& next, Micros left, int ftp, int window)
{
    const auto number = countdownNumber(left, window);
    if (!number)
        return std::nullopt;
    StepCountdownFrame f;
    f.number = *number;
    f.color = workoutZoneColor(workoutZoneOfStep(next));
    f.title = next.label ? next.label->toUpper() : QStringLiteral("SIGUE");
    // A ramp is announced by its higher end: 0.5 to 0.75 of an FTP of 200 reads 150 W. The
    // intensity bias plays no part here.
    const int watts = roundToInt(std::max(next.startFtp, next.endFtp) * ftp);
    f.line = QStringLiteral("%1 W · ").arg(watts) + countdownDurationText(next.duration);
    if (next.cadence)
        f.cadence = QStringLiteral("%1 rpm").arg(*next.cadence);
    return f;
}

// The digit is measured as "8" whatever the number is, so the box keeps its size while it counts
// down. paintEvent depends on this when it reuses one box picture for several numbers.
QSizeF stepCountdownSize(const StepCountdownFrame& frame, const Theme& theme)
{
    const QFontMetricsF title(titleFont(theme));
    const QFontMetricsF line(lineFont(theme));
    const QFontMetricsF number(numberFont(theme));
    double width = std::max({title.horizontalAdvance(frame.title), line.horizontalAdvance(frame.line),
                             number.horizontalAdvance(QStringLiteral("8"))});
    // These gaps must match the steps of y in paintStepCountdownBox, or the last line would no
    // longer sit one kPadY above the bottom edge.
    double height = kPadY + kNumberSlot + 4 + title.height() + 4 + line.height() + kPadY;
    if (frame.cadence) {
        const QFontMetricsF cadence(cadenceFont(theme));
        width = std::max(width, cadence.horizontalAdvance(*frame.cadence));
        height += 2 + cadence.height();
    }
    // Texts narrower than 94 px still get a box of 150 px, since the padding takes 56 px.
    return {std::max(width + 2 * kPadX, 150.0), height};
}

QRectF stepCountdownNumberSlot(const StepCountdownFrame& frame, const Theme& theme)
{
    const QSizeF size = stepCountdownSize(frame, theme);
    // In the box's own coordinates and over its full width, so text centred in the slot is centred
    // in the box.
    return {0.0, kPadY, size.width(), kNumberSlot};
}

void paintStepCountdownBox(QPainter& painter, const StepCountdownFrame& frame, const Theme& theme)
{
    const QSizeF size = stepCountdownSize(frame, theme);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 3 px pen lies outside the path it follows; the inset of 1.5 px keeps the whole
    // border inside the picture.
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(frame.color, 3.0));
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawRoundedRect(box, 24, 24);

    double y = kPadY + kNumberSlot + 4;
    const QFont title = titleFont(theme);
    painter.setFont(title);
    painter.setPen(frame.color);
    const double titleHeight = QFontMetricsF(title).height();
    painter.drawText(QRectF(0, y, size.width(), titleHeight), Qt::AlignCenter, frame.title);
    y += titleHeight + 4;
    const QFont line = lineFont(theme);
    painter.setFont(line);
    painter.setPen(Qt::white);
    const double lineHeight = QFontMetricsF(line).height();
    painter.drawText(QRectF(0, y, size.width(), lineHeight), Qt::AlignCenter, frame.line);
    y += lineHeight + 2;
    if (frame.cadence) {
        const QFont cadence = cadenceFont(theme);
        painter.setFont(cadence);
        painter.setPen(withOpacity(Qt::white, 0.7));
        painter.drawText(QRectF(0, y, size.width(), QFontMetricsF(cadence).height()), Qt::AlignCenter, *frame.cadence);
    }
}

StepCountdown::StepCountdown(const Clock& clock, Scheduler& scheduler, const MotionPreference& motion, Theme theme,
                             QWidget* parent) :
    QWidget(parent),
    m_theme(std::move(theme))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt then leaves the widget's area unfilled before a paint, so the scene behind stays visible
    // around the box and through its translucent fill.
    setAttribute(Qt::WA_NoSystemBackground);
    m_animation = new Animation(clock, scheduler, motion,
                                {.duration = kPopIn,
                                 .from = 0.0,
                                 .to = 1.0,
                                 .easing = overshootEase,
                                 .onValue =
                                     [this](double v) {
                                         m_pop = v;
                                         update();
                                     },
                                 .onFinished = {}},
                                this);
}

// Can be called on every redraw: 4.6 s and 4.2 s left both give the number 5 and an equal frame,
// which returns early without a repaint.
void StepCountdown::setInputs(const std::optional<WorkoutInterval>& next, Micros left, int ftp)
{
    std::optional<StepCountdownFrame> frame;
    if (next)
        frame = stepCountdownFrame(*next, left, ftp);
    if (frame == m_frame)
        return;
    // Has to be worked out before m_frame is replaced. A change of the texts or the colour alone
    // repaints the box but does not make the number pop again.
    const bool newNumber = frame && (!m_frame || m_frame->number != frame->number);
    m_frame = std::move(frame);
    if (newNumber)
        m_animation->start();
    else if (!m_frame)
        m_animation->stop();
    // Also needed when the frame has just gone, to clear the last number from the screen.
    update();
}

bool StepCountdown::isAnimating() const
{
    return m_animation->isRunning();
}

void StepCountdown::paintEvent(QPaintEvent*)
{
    if (!m_frame)
        return;
    QPainter painter(this);
    const QSizeF size = stepCountdownSize(*m_frame, m_theme);
    const QPointF origin((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    const auto drawNumber = [&](QPainter& p, const QRectF& slot, double pop) {
        // Runs from 0.55 at pop 0 to 1.0 at pop 1. An overshoot to 1.1 gives 1.045, which is fine
        // for a scale but too much for an opacity, hence the clampedOpacity below.
        const double scale = kPopFrom + (1.0 - kPopFrom) * pop;
        p.save();
        p.setOpacity(clampedOpacity(kPopFrom + (1.0 - kPopFrom) * pop));
        // With the origin at the slot's centre the number grows from its middle; the text
        // rectangle is laid out around that origin.
        p.translate(slot.center());
        p.scale(scale, scale);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(numberFont(m_theme));
        p.setPen(m_frame->color);
        p.drawText(QRectF(-slot.width() / 2.0, -slot.height() / 2.0, slot.width(), slot.height()), Qt::AlignCenter,
                   QString::number(m_frame->number));
        p.restore();
    };
    const QRectF slot = stepCountdownNumberSlot(*m_frame, m_theme);
    // At rest the box and the number are one picture under the full frame as key, so repaints for
    // other reasons only copy an image.
    if (!isAnimating()) {
        const QImage& settled = m_settled.get(*m_frame, size, deviceScale(painter), [&](QPainter& p) {
            paintStepCountdownBox(p, *m_frame, m_theme);
            drawNumber(p, slot, 1.0);
        });
        painter.drawImage(origin, settled);
        return;
    }
    // While the number pops, the box and its lines are kept and only the number is drawn afresh.
    StepCountdownFrame boxKey = *m_frame;
    // Leaving the number out of the key lets 5, 4 and 3 share one box picture. This holds because
    // paintStepCountdownBox does not draw the number.
    boxKey.number = 0;
    const QImage& box = m_box.get(boxKey, size, deviceScale(painter),
                                  [&](QPainter& p) { paintStepCountdownBox(p, *m_frame, m_theme); });
    painter.drawImage(origin, box);
    // The slot is relative to the box, so it is moved by the same origin as the box picture.
    drawNumber(painter, slot.translated(origin), m_pop);
}

} // namespace kestrovel
