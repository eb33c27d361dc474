/*
 * Lays out and paints one workout as a clickable card. Measuring and painting share a single
 * geometry function, so the height a layout asks for is the height the painted parts need. The
 * widget keeps the painted card as an image and puts hover, press and keyboard focus on top of it,
 * so those changes do not redraw the texts or the graph.
 */
#include "ui/pickers/workout_card.h"

#include "ui/kit/icon.h"
#include "ui/views/workout_graph.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kestrovel {

namespace {

constexpr qreal kPadding = 16.0;
constexpr qreal kRadius = 12.0;
constexpr qreal kIconGap = 12.0;
constexpr qreal kTitleGap = 4.0;
constexpr qreal kGraphGap = 12.0;
constexpr qreal kFiguresGap = 8.0;
// Below this the texts would have no room at all.
constexpr int kMinimumWidth = 200;

// The three font functions are used both for measuring and for drawing. A font changed in only one
// of those places would make texts overflow or leave gaps.
QFont titleFont(const Theme& theme)
{
    return theme.font(17, QFont::DemiBold);
}

QFont subtitleFont(const Theme& theme)
{
    return theme.font(13);
}

QFont figuresFont(const Theme& theme)
{
    return theme.readoutFont(14, QFont::Medium);
}

} // namespace

// Stacks the parts from top to bottom, each placed from the bottom of the one above, with the play
// icon to the right of the texts. At width 360 the inner width is 328, the texts get 328 - 30 - 12
// = 286, and the icon spans 314 to 344, ending at the right padding.
WorkoutCardGeometry workoutCardGeometry(const WorkoutCardData& data, qreal width, const Theme& theme)
{
    WorkoutCardGeometry g;
    // Clamped so that a card narrower than its padding gives empty rectangles, not negative
    // widths.
    const qreal inner = std::max<qreal>(0.0, width - 2 * kPadding);
    const qreal textWidth = std::max<qreal>(0.0, inner - WorkoutCard::kPlayIconSize - kIconGap);
    const QFontMetricsF title(titleFont(theme));
    const QFontMetricsF subtitle(subtitleFont(theme));
    const QFontMetricsF figures(figuresFont(theme));
    // Heights are rounded up so that no text loses part of a pixel row.
    g.title = QRectF(kPadding, kPadding, textWidth, std::ceil(title.height()));
    // Descriptions wrap; the card grows with them.
    const qreal subtitleHeight
        = data.subtitle.isEmpty()
            ? 0.0
            : std::ceil(subtitle.boundingRect(QRectF(0, 0, textWidth, 1e6), Qt::TextWordWrap, data.subtitle).height());
    g.subtitle = QRectF(kPadding, g.title.bottom() + kTitleGap, textWidth, subtitleHeight);
    const qreal textBottom = g.subtitle.bottom();
    const qreal textTop = g.title.top();
    // Centred on the title and subtitle together. An empty subtitle still leaves the title gap:
    // with a title 21 high the texts run from 16 to 41, and the icon from 13.5 to 43.5.
    g.playIcon = QRectF(kPadding + inner - WorkoutCard::kPlayIconSize,
                        textTop + (textBottom - textTop - WorkoutCard::kPlayIconSize) / 2, WorkoutCard::kPlayIconSize,
                        WorkoutCard::kPlayIconSize);
    // The icon can reach lower than short texts, as in that case, where the graph starts at 43.5 +
    // 12 = 55.5.
    const qreal headBottom = std::max(textBottom, g.playIcon.bottom());
    g.graph = QRectF(kPadding, headBottom + kGraphGap, inner, WorkoutCard::kGraphHeight);
    g.figures = QRectF(kPadding, g.graph.bottom() + kFiguresGap, inner, std::ceil(figures.height()));
    // Rounded up to a whole number, so the conversion to int in heightForWidth() cuts nothing off.
    g.height = std::ceil(g.figures.bottom() + kPadding);
    return g;
}

// Takes only the width of `size` for the layout; the background fills the full size, so the height
// should come from the same geometry.
void paintWorkoutCard(QPainter& painter, QSizeF size, const WorkoutCardData& data, int ftp, const Theme& theme)
{
    const WorkoutCardGeometry g = workoutCardGeometry(data, size.width(), theme);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(QPointF(0, 0), size), kRadius, kRadius);
    painter.fillPath(card, theme.card);

    painter.setFont(titleFont(theme));
    painter.setPen(theme.onSurface);
    const QFontMetricsF titleMetrics(painter.font());
    // The title keeps to one line and ends in an ellipsis when too long, unlike the subtitle,
    // which wraps.
    painter.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(data.title, Qt::ElideRight, g.title.width()));
    if (!data.subtitle.isEmpty()) {
        painter.setFont(subtitleFont(theme));
        painter.setPen(theme.onSurfaceVariant);
        painter.drawText(g.subtitle, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, data.subtitle);
    }
    paintIcon(painter, Icon::Play, g.playIcon, theme.primary);

    // The graph is drawn from its own origin. Restoring removes that shift, and any painter state
    // the graph changed, before the figures are placed in card coordinates.
    painter.save();
    painter.translate(g.graph.topLeft());
    paintWorkoutGraph(painter, g.graph.size(),
                      WorkoutGraphInputs{.workout = data.workout, .ftp = ftp, .ink = theme.onSurface});
    painter.restore();

    painter.setFont(figuresFont(theme));
    painter.setPen(theme.onSurfaceVariant);
    painter.drawText(g.figures, Qt::AlignLeft | Qt::AlignVCenter, data.figures);
}

WorkoutCard::WorkoutCard(WorkoutCardData data, int ftp, Theme theme, QWidget* parent) :
    QAbstractButton(parent),
    m_data(std::move(data)),
    m_ftp(ftp),
    m_theme(std::move(theme))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Screen readers and tests read the card by its texts.
    setAccessibleName(m_data.title);
    setAccessibleDescription(m_data.subtitle + QLatin1Char('\n') + m_data.figures);
}

int WorkoutCard::heightForWidth(int width) const
{
    return int(workoutCardGeometry(m_data, width, m_theme).height);
}

// Uses the current width, but at least 200, because the height depends on how the subtitle wraps
// at that width.
QSize WorkoutCard::sizeHint() const
{
    const int width = std::max(kMinimumWidth, this->width());
    return {width, heightForWidth(width)};
}

QSize WorkoutCard::minimumSizeHint() const
{
    return {kMinimumWidth, heightForWidth(kMinimumWidth)};
}

// Only records the hover state and asks for a repaint; each event still goes on to the base class,
// which needs it for its own button handling.
bool WorkoutCard::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
        m_hovered = true;
        update();
        break;
    case QEvent::HoverLeave:
        m_hovered = false;
        update();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void WorkoutCard::keyPressEvent(QKeyEvent* event)
{
    // QAbstractButton answers only Space; a list of choices is also confirmed with Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() takes the same route as a tap, so listeners need only the clicked() signal.
        // Other keys, Space among them, go to the base class.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void WorkoutCard::focusInEvent(QFocusEvent* event)
{
    // Set before the base class call, which schedules the repaint that shows the ring. Focus
    // gained by a mouse click or from the window leaves the flag false.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void WorkoutCard::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void WorkoutCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSizeF size = this->size();
    // The key can stay 0 because the data, the FTP and the theme are fixed at construction; a
    // setter for one of them would need a key that changes with it. Size and device scale are
    // passed separately.
    const QImage& picture = m_picture.get(0, size, deviceScale(painter),
                                          [&](QPainter& p) { paintWorkoutCard(p, size, m_data, m_ftp, m_theme); });
    painter.setOpacity(opacity());
    painter.drawImage(QPointF(0, 0), picture);
    if (m_hovered || isDown() || m_keyboardFocus) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        // Back to full opacity, so the highlight and the focus ring are as strong on a faded card
        // as on others. A pressed card gets a tint of 0.10, a hovered or focused one 0.05.
        painter.setOpacity(1.0);
        painter.fillPath(card, withOpacity(m_theme.onSurface, isDown() ? 0.10 : 0.05));
        if (m_keyboardFocus) {
            painter.setPen(QPen(m_theme.primary, 2));
            painter.drawPath(card);
        }
    }
}

} // namespace kestrovel
