/*
 * Paints a selectable card and animates it between its two looks. setSelected sets the target and
 * starts a periodic timer; each tick derives the blend from the elapsed time and asks for a
 * repaint, and paintEvent passes a snapshot from frame() to paintModeCard, which keeps no state.
 * heightForWidth measures with the same fonts and paddings that paintModeCard draws with, so a
 * change to one needs the other.
 */
#include "ui/settings/mode_card.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrovel {

namespace {

constexpr int kPadding = 14;
constexpr int kTitleGap = 4;
constexpr Millis kFrame{16};

// Blends every channel, alpha included, in a straight line from `a` at 0 to `b` at 1: a channel
// going from 0.2 to 0.6 is 0.3 at t = 0.25.
QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QFont titleFont(const Theme& theme)
{
    QFont font = theme.font(14, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return font;
}

} // namespace

void paintModeCard(QPainter& painter, const ModeCardFrame& frame, const Theme& theme)
{
    const double t = std::clamp(frame.selectedness, 0.0, 1.0);
    // The border grows from 1 to 2 px with the blend. The text is placed from the full bounds
    // rather than this box, so it does not shift as the border thickens.
    const qreal border = 1.0 + t;
    const QRectF box = frame.bounds.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(mix(theme.surfaceContainerHighest, withOpacity(theme.primary, 0.16), t));
    painter.setPen(QPen(mix(theme.outlineVariant, theme.primary, t), border));
    painter.drawRoundedRect(box, ModeCard::kRadius, ModeCard::kRadius);

    const QFont title = titleFont(theme);
    const QRectF inner = frame.bounds.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const qreal titleHeight = QFontMetricsF(title).height();
    painter.setFont(title);
    painter.setPen(mix(theme.onSurface, theme.primary, t));
    painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(title).elidedText(frame.title.toUpper(), Qt::ElideRight, inner.width()));
    painter.setFont(theme.font(12));
    painter.setPen(theme.onSurfaceVariant);
    painter.drawText(QRectF(inner.left(), inner.top() + titleHeight + kTitleGap, inner.width(),
                            inner.height() - titleHeight - kTitleGap),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, frame.description);
    painter.restore();
}

ModeCard::ModeCard(const QString& title, const QString& description, const Clock& clock, Scheduler& scheduler,
                   Theme theme, QWidget* parent) :
    QAbstractButton(parent),
    m_title(title),
    m_description(description),
    m_clock(clock),
    m_scheduler(scheduler),
    m_theme(std::move(theme))
{
    setCheckable(true);
    setAccessibleName(title);
    setAccessibleDescription(description);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ModeCard::setSelected(bool selected)
{
    // Set before the early return: a click flips the check of a checkable button by itself, so a
    // call with an unchanged selection must still put it right.
    setChecked(selected);
    if (selected == m_selected)
        return;
    m_selected = selected;
    if (!isVisible()) {
        // Nothing to watch change: the card shows its new look at once.
        m_timer.cancel();
        m_selectedness = selected ? 1.0 : 0.0;
        update();
        return;
    }
    // The blend starts from what is on screen, so a change reversed halfway runs from 0.5 back to
    // 0 without a jump, again over the full duration.
    m_from = m_selectedness;
    m_changeStart = m_clock.monotonic();
    m_timer = m_scheduler.periodic(kFrame, [this] { tick(); });
    update();
}

void ModeCard::tick()
{
    // Progress comes from the clock and not from counting ticks, so late ticks do not stretch the
    // change: 100 ms of 200 is 0.5 however many ticks ran.
    const double elapsed = double(std::chrono::duration_cast<Millis>(m_clock.monotonic() - m_changeStart).count());
    const double progress = std::clamp(elapsed / double(kChangeDuration.count()), 0.0, 1.0);
    const double to = m_selected ? 1.0 : 0.0;
    m_selectedness = m_from + (to - m_from) * progress;
    if (progress >= 1.0)
        m_timer.cancel();
    update();
}

ModeCardFrame ModeCard::frame() const
{
    return {.bounds = QRectF(rect()), .title = m_title, .description = m_description, .selectedness = m_selectedness};
}

int ModeCard::heightForWidth(int width) const
{
    // Kept at 1 px or more, so a card narrower than its two paddings still gives a valid rectangle
    // to wrap in.
    const int inner = std::max(1, width - 2 * kPadding);
    const QRect text = QFontMetrics(m_theme.font(12))
                           .boundingRect(QRect(0, 0, inner, 1000), Qt::AlignLeft | Qt::TextWordWrap, m_description);
    return 2 * kPadding + QFontMetrics(titleFont(m_theme)).height() + kTitleGap + text.height();
}

QSize ModeCard::sizeHint() const
{
    return {200, heightForWidth(200)};
}

void ModeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintModeCard(painter, frame(), m_theme);
}

} // namespace kestrovel
