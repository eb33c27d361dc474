/*
 * Draws two notices over the ride: one for a lost link, one for a pause. Free functions choose the
 * text and work out the geometry, and the widgets hold just enough state to call them again. The
 * connection notice reads the trainer anew on each signal, stores the resulting text, and derives
 * both the ring's place and the painted box from that text and the widget's size. The pause notice
 * is measured and drawn at its natural size, then fitted to the area through a painter transform.
 */
#include "ui/ride/ride_notices.h"

#include "trainer/trainer.h"
#include "ui/kit/fit_scale.h"
#include "ui/kit/icon.h"
#include "ui/kit/progress_ring.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr QPointF kConnectionAlignment{0, -0.72};
constexpr QPointF kPauseAlignment{0, -0.5};
constexpr double kSideMargin = 24.0;
constexpr double kRingSize = 14.0;
constexpr double kRingGap = 10.0;
constexpr double kConnectionTextSize = 14.0;
// Measuring and drawing the connection text share these flags, so the lines break in the same
// places in both.
constexpr int kWrap = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

constexpr double kPausePadX = 18.0;
constexpr double kPausePadY = 10.0;
constexpr double kPauseIcon = 22.0;
constexpr double kPauseGap = 10.0;

QColor amber(double opacity = 1.0)
{
    return withOpacity(QColor::fromRgba(kNoticeAmber), opacity);
}

// The layout measures with this font and the paint event draws with it; if the two differed, the
// text would no longer fit its rectangle.
QFont connectionFont(const Theme& theme)
{
    return theme.font(kConnectionTextSize, QFont::Bold);
}

} // namespace

// The painter's state is saved and restored here, so callers must set their own pen, font and
// hints after this call.
void paintNoticeBox(QPainter& painter, const QRectF& box, const QColor& border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 2));
    painter.setBrush(withOpacity(Qt::black, 0.55));
    // A 2 px pen is centred on its path, so the path is inset by 1 px to keep the whole border
    // inside `box`. The radius of 19 on that path gives 20 at the outer edge.
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 19, 19);
    painter.restore();
}

std::optional<QString> connectionNoticeText(TrainerConnectionState trainer, std::optional<bool> bandConnected)
{
    const QString suffix = QStringLiteral(" sin señal · reconectando");
    // Any state other than Connected counts as a loss, including one in which the link is still
    // being set up.
    if (trainer != TrainerConnectionState::Connected)
        return QStringLiteral("Rodillo") + suffix;
    // No band attached is not a lost band.
    if (bandConnected == false)
        return QStringLiteral("Banda cardíaca") + suffix;
    return std::nullopt;
}

// Works from the inside out: the text is wrapped to the room left for it, the box grows around the
// text and ring, and both are then placed relative to the aligned box. It depends on its arguments
// alone, so placing the ring and painting the box agree as long as they pass the same size and
// text.
ConnectionNoticeLayout connectionNoticeLayout(QSizeF area, const QString& text, const Theme& theme)
{
    constexpr double kPadX = 16.0;
    constexpr double kPadY = 8.0;
    const QFontMetricsF metrics(connectionFont(theme));
    // The room left for text once margins, padding, ring and gap are taken off: an area 400 wide
    // leaves 400 - 48 - 32 - 14 - 10 = 296. The floor of 1 keeps the wrapping width positive in a
    // very narrow area.
    const double maxText = std::max(1.0, area.width() - 2 * kSideMargin - 2 * kPadX - kRingSize - kRingGap);
    // The height of 1e6 is just room to wrap into; the bounds that come back give the height
    // really used.
    const QRectF textBounds = metrics.boundingRect(QRectF(0, 0, maxText, 1e6), kWrap, text);
    // Rounded up so that the drawing rectangle is not a fraction narrower than the measured text,
    // which could wrap it once more; the cap keeps the rounding within the room available.
    const double textWidth = std::min(maxText, std::ceil(textBounds.width()));
    const double contentHeight = std::max(kRingSize, std::ceil(textBounds.height()));
    // A text 200 wide and 17 high gives a box of 200 + 14 + 10 + 32 = 256 by 17 + 16 = 33.
    const QSizeF boxSize(textWidth + kRingSize + kRingGap + 2 * kPadX, contentHeight + 2 * kPadY);
    // Only the sides have a margin; the height stays whole, so the vertical alignment is taken
    // over the full area.
    const QRectF inner(kSideMargin, 0, std::max(0.0, area.width() - 2 * kSideMargin), area.height());
    ConnectionNoticeLayout layout;
    layout.box = alignedRect(boxSize, inner, kConnectionAlignment);
    layout.ring = QRectF(layout.box.left() + kPadX, layout.box.center().y() - kRingSize / 2, kRingSize, kRingSize);
    layout.text = QRectF(layout.ring.right() + kRingGap, layout.box.top() + kPadY, textWidth, contentHeight);
    return layout;
}

// The ring is a child widget, so Qt deletes it with the notice and paints it on top of what
// paintEvent draws. It has to exist before the first refresh(), which shows or hides it. That call
// is needed because the signals report later changes, not the state at construction.
ConnectionNotice::ConnectionNotice(Trainer& trainer, const Clock& clock, Scheduler& scheduler, Theme theme,
                                   QWidget* parent) :
    QWidget(parent),
    m_trainer(trainer),
    m_theme(std::move(theme))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_ring = new ProgressRing(clock, scheduler, {.diameter = kRingSize, .strokeWidth = 2, .color = amber()}, m_theme,
                              this);
    connect(&m_trainer, &Trainer::connectionStateChanged, this, &ConnectionNotice::refresh);
    connect(&m_trainer, &Trainer::bandConnectedChanged, this, &ConnectionNotice::refresh);
    refresh();
}

// Both signals lead here, and the text is worked out from the trainer's current state rather than
// from signal arguments, so it doesn't matter which of them arrives first.
void ConnectionNotice::refresh()
{
    m_text = connectionNoticeText(m_trainer.connectionState(), m_trainer.bandConnected());
    // Hidden, the ring's frame timer stops.
    m_ring->setVisible(m_text.has_value());
    // A new text changes the width of the box, and with it the ring's place, even when the
    // widget's size stays the same.
    placeRing();
    update();
}

// Child widgets sit on whole pixels, so the ring's layout position is rounded. Without a text
// there is no layout, and the hidden ring stays where it was.
void ConnectionNotice::placeRing()
{
    if (m_text)
        m_ring->move(connectionNoticeLayout(size(), *m_text, m_theme).ring.topLeft().toPoint());
}

// Painting reads the new size by itself, but the ring is a separate widget and has to be moved.
void ConnectionNotice::resizeEvent(QResizeEvent*)
{
    placeRing();
}

// Draws the box and the text; the ring paints itself in the space the layout leaves for it.
void ConnectionNotice::paintEvent(QPaintEvent*)
{
    if (!m_text)
        return;
    const ConnectionNoticeLayout layout = connectionNoticeLayout(size(), *m_text, m_theme);
    QPainter painter(this);
    paintNoticeBox(painter, layout.box, amber());
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(connectionFont(m_theme));
    painter.setPen(amber());
    painter.drawText(layout.text, kWrap, *m_text);
}

PauseNoticeLines pauseNoticeLines(bool autoPaused)
{
    if (autoPaused)
        return {QStringLiteral("En pausa · dejaste de pedalear"), QStringLiteral("Pedaleá para seguir")};
    return {QStringLiteral("En pausa"), QStringLiteral("Tocá ▶ para seguir")};
}

namespace {

struct PauseFonts {
    QFont title;
    QFont hint;
};

PauseFonts pauseFonts(const Theme& theme)
{
    return {theme.font(16, QFont::Bold), theme.font(12, QFont::Medium)};
}

} // namespace

// Both lines are measured unwrapped and the wider one sets the width. With a text 150 wide and 38
// high in total, the box is 36 + 22 + 10 + 150 = 218 by 20 + max(22, 38) = 58.
QSizeF pauseNoticeSize(bool autoPaused, const Theme& theme)
{
    const PauseNoticeLines lines = pauseNoticeLines(autoPaused);
    const PauseFonts fonts = pauseFonts(theme);
    const QFontMetricsF title(fonts.title);
    const QFontMetricsF hint(fonts.hint);
    const double textWidth = std::max(title.horizontalAdvance(lines.title), hint.horizontalAdvance(lines.hint));
    const double textHeight = title.height() + hint.height();
    return {std::ceil(2 * kPausePadX + kPauseIcon + kPauseGap + textWidth),
            std::ceil(2 * kPausePadY + std::max(kPauseIcon, textHeight))};
}

// Everything after the transform is laid out in the box's own coordinates, from (0, 0) to its
// natural size, so icon, text and border shrink together when the area is small.
void paintPauseNotice(QPainter& painter, QSizeF area, bool autoPaused, const Theme& theme)
{
    const QSizeF size = pauseNoticeSize(autoPaused, theme);
    const PauseNoticeLines lines = pauseNoticeLines(autoPaused);
    const PauseFonts fonts = pauseFonts(theme);
    const QFontMetricsF title(fonts.title);
    const QFontMetricsF hint(fonts.hint);
    painter.save();
    // The `true` combines this transform with the painter's current one instead of replacing it,
    // so an offset or scale set by the caller still applies.
    painter.setTransform(fitTransform(size, QRectF(QPointF(0, 0), area), kPauseAlignment), true);
    const QRectF box(QPointF(0, 0), size);
    paintNoticeBox(painter, box, amber());
    const double middle = size.height() / 2;
    paintIcon(painter, Icon::Pause, QRectF(kPausePadX, middle - kPauseIcon / 2, kPauseIcon, kPauseIcon), amber());
    const double left = kPausePadX + kPauseIcon + kPauseGap;
    // The two lines are centred as one block; the hint starts right where the title's height ends.
    const double top = middle - (title.height() + hint.height()) / 2;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(fonts.title);
    painter.setPen(amber());
    // The rectangle runs on to the box's right edge, so the right padding is spare room for the
    // text.
    painter.drawText(QRectF(left, top, size.width() - left, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     lines.title);
    painter.setFont(fonts.hint);
    painter.setPen(amber(0.85));
    painter.drawText(QRectF(left, top + title.height(), size.width() - left, hint.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, lines.hint);
    painter.restore();
}

PauseNotice::PauseNotice(bool autoPaused, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_autoPaused(autoPaused),
    m_theme(std::move(theme))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The box's size depends on the lines too, but it is worked out again at each paint, so a repaint
// is enough.
void PauseNotice::setAutoPaused(bool autoPaused)
{
    if (autoPaused == m_autoPaused)
        return;
    m_autoPaused = autoPaused;
    update();
}

void PauseNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPauseNotice(painter, size(), m_autoPaused, m_theme);
}

} // namespace kestrovel
