/*
 * Shows the rides as painted rows and turns mouse and keyboard input into open, delete and refresh
 * signals; it removes nothing from the model itself. The press, move and release handlers share
 * the pressed row, the dragged row and its offset, and the delegate reads the hover and drag state
 * back from the list while painting, so the handlers request a repaint of the rows they affect.
 * Gestures handled here are kept from QListView, which could otherwise report them as clicks too.
 */
#include "ui/history/history_list.h"

#include "ui/kit/icon.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kSide = 16.0;
constexpr double kButtonSide = 40.0;
constexpr double kButtonMargin = 8.0;
constexpr double kColumnGap = 16.0;
// A move shorter than this is still a click.
constexpr int kDragSlop = 8;

} // namespace

// Serves both drawing and hit testing, so the two agree. For a row of 600 by 72 px at the origin
// it covers x 552 to 592 and y 16 to 56.
QRectF historyDeleteButtonRect(const QRectF& bounds)
{
    return {bounds.right() - kButtonMargin - kButtonSide, bounds.center().y() - kButtonSide / 2.0, kButtonSide,
            kButtonSide};
}

void paintHistoryRow(QPainter& painter, const HistoryRowFrame& frame, const Theme& theme)
{
    const QRectF bounds = frame.bounds;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The error colour and its icon stay put, while everything painted after the translate moves
    // with the row. At an offset of -100 in a 600 px row the page background ends at x = 500 and
    // leaves the last 100 px of the error colour showing.
    if (frame.dragOffset < 0.0) {
        painter.fillRect(bounds, theme.error);
        const QRectF icon(bounds.right() - 24.0 - 24.0, bounds.center().y() - 12.0, 24.0, 24.0);
        paintIcon(painter, Icon::Delete, icon, theme.onError);
        painter.translate(frame.dragOffset, 0.0);
        painter.fillRect(bounds, theme.pageBackground);
    }
    if (frame.selected || frame.hovered)
        painter.fillRect(bounds, withOpacity(theme.onSurface, frame.selected ? 0.08 : 0.04));

    // The delete button's room is kept free even when the button is not drawn, so the figures do
    // not jump on hover. In a 600 px row they end at x = 544.
    const double rightEdge = bounds.right() - kButtonMargin - kButtonSide - 8.0;
    const QFont powerFont = theme.readoutFont(15, QFont::DemiBold);
    const QFont tssFont = theme.readoutFont(12);
    const QFontMetricsF powerMetrics(powerFont);
    const QFontMetricsF tssMetrics(tssFont);
    const double figuresWidth = std::max(powerMetrics.horizontalAdvance(frame.texts.power),
                                         tssMetrics.horizontalAdvance(frame.texts.tss));
    const double cy = bounds.center().y();
    painter.setFont(powerFont);
    painter.setPen(theme.onSurface);
    painter.drawText(QPointF(rightEdge - powerMetrics.horizontalAdvance(frame.texts.power), cy - 4.0),
                     frame.texts.power);
    painter.setFont(tssFont);
    painter.setPen(theme.onSurfaceVariant);
    painter.drawText(QPointF(rightEdge - tssMetrics.horizontalAdvance(frame.texts.tss), cy + 4.0 + tssMetrics.ascent()),
                     frame.texts.tss);

    const double textLeft = bounds.left() + kSide;
    // Both text lines stop short of the wider figure: with figures 90 px wide in a 600 px row, 544
    // - 90 - 16 - 16 = 422 px remain. A narrow row could make this negative, hence the floor at 0.
    const double textWidth = std::max(0.0, rightEdge - figuresWidth - kColumnGap - textLeft);
    const QFont titleFont = theme.font(16, QFont::Medium);
    const QFont subtitleFont = theme.font(13);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    // The name comes from a workout or a GPX file: drawn as it is, cut to its room.
    painter.setFont(titleFont);
    painter.setPen(theme.onSurface);
    painter.drawText(QPointF(textLeft, cy - 4.0),
                     titleMetrics.elidedText(frame.texts.title, Qt::ElideRight, textWidth));
    painter.setFont(subtitleFont);
    painter.setPen(theme.onSurfaceVariant);
    painter.drawText(QPointF(textLeft, cy + 4.0 + subtitleMetrics.ascent()),
                     subtitleMetrics.elidedText(frame.texts.subtitle, Qt::ElideRight, textWidth));

    if (frame.deleteButton && frame.dragOffset == 0.0) {
        const QRectF button = historyDeleteButtonRect(bounds);
        paintIcon(painter, Icon::Delete, button.adjusted(9, 9, -9, -9), theme.onSurfaceVariant);
    }
    // Undoes the drag translation before the divider is drawn, so the line stays in place while
    // the row slides.
    painter.restore();

    painter.setPen(QPen(theme.outlineVariant, 1.0));
    painter.drawLine(QPointF(bounds.left(), bounds.bottom() - 0.5), QPointF(bounds.right(), bounds.bottom() - 0.5));
}

HistoryList::HistoryList(HistoryModel& model, Theme theme, QWidget* parent) : QListView(parent), m_model(model)
{
    setModel(&model);
    // A view does not take ownership of its delegate; passing the list as parent is what gets it
    // deleted.
    setItemDelegate(new HistoryRowDelegate(*this, std::move(theme), this));
    // Every row, the end row too, has one height, so the view lays out thousands of rows without asking each.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and plain hovering would
    // go unnoticed.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // One click opens a ride, as a tap does; a drag or the delete button never gets here.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (m_model.isRideRow(index.row()))
            Q_EMIT openRequested(index.row());
    });
    // Rows below a removed one shift up, so a remembered hover or drag row could now mean another
    // ride. The hover comes back with the next mouse move.
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_hoverRow = -1;
        m_dragRow = -1;
        m_dragOffset = 0.0;
    });
}

double HistoryList::pixelsBelow() const
{
    const QScrollBar* bar = verticalScrollBar();
    // These are pixels only because the constructor chose ScrollPerPixel; with per-item scrolling
    // the difference would count rows.
    return double(bar->maximum() - bar->value());
}

double HistoryList::dragThreshold() const
{
    return viewport()->width() / 3.0;
}

void HistoryList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        const int row = currentIndex().row();
        if (m_model.isRideRow(row))
            Q_EMIT deleteRequested(row);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const int row = currentIndex().row();
        if (m_model.isRideRow(row))
            Q_EMIT openRequested(row);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F5) {
        Q_EMIT refreshRequested();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void HistoryList::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Blank space and the end row give -1, so a drag or a button press cannot start there.
    m_pressRow = m_model.isRideRow(index.row()) ? index.row() : -1;
    m_pressPos = event->position().toPoint();
    m_pressOnDelete = m_pressRow >= 0 && event->button() == Qt::LeftButton
                   && historyDeleteButtonRect(QRectF(visualRect(index))).contains(event->position());
    // Kept from the base class so that the press cannot end as a click that opens the ride. The
    // base class would also have made the row current, so that is done here.
    if (m_pressOnDelete) {
        setCurrentIndex(index);
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void HistoryList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    setHoverRow(indexAt(pos).row());
    if ((event->buttons() & Qt::LeftButton) && m_pressRow >= 0 && !m_pressOnDelete) {
        const QPoint moved = pos - m_pressPos;
        // A drag starts only when the pointer has gone more than 8 px left and further sideways
        // than up or down: (-12, 5) starts one, (-12, 15) does not. Once started, vertical
        // movement no longer matters.
        if (m_dragRow < 0 && moved.x() < -kDragSlop && std::abs(moved.x()) > std::abs(moved.y()))
            m_dragRow = m_pressRow;
        if (m_dragRow >= 0) {
            // Moving back past the press point stops at 0. The row stays marked as dragged, so the
            // release still ends a drag and does not open the ride.
            m_dragOffset = std::min(0.0, double(moved.x()));
            viewport()->update(visualRect(m_model.index(m_dragRow)));
            event->accept();
            return;
        }
    }
    QListView::mouseMoveEvent(event);
}

void HistoryList::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressOnDelete) {
        const int row = m_pressRow;
        m_pressOnDelete = false;
        m_pressRow = -1;
        // The release must also land on the button; sliding off it before letting go cancels the
        // request.
        const QModelIndex index = m_model.index(row);
        if (historyDeleteButtonRect(QRectF(visualRect(index))).contains(event->position()))
            Q_EMIT deleteRequested(row);
        event->accept();
        return;
    }
    if (m_dragRow >= 0) {
        const int row = m_dragRow;
        // Has to be worked out before endDrag() zeroes the offset. In a 600 px viewport, 200 px to
        // the left is just enough.
        const bool farEnough = -m_dragOffset >= dragThreshold();
        endDrag();
        m_pressRow = -1;
        event->accept();
        // The row springs back; it leaves the list only once the rider confirms.
        if (farEnough)
            Q_EMIT deleteRequested(row);
        return;
    }
    m_pressRow = -1;
    QListView::mouseReleaseEvent(event);
}

void HistoryList::leaveEvent(QEvent* event)
{
    setHoverRow(-1);
    QListView::leaveEvent(event);
}

void HistoryList::setHoverRow(int row)
{
    // The end row and blank space count as no hover, so they get no highlight.
    if (!m_model.isRideRow(row))
        row = -1;
    if (row == m_hoverRow)
        return;
    // Both the row left and the row entered need a repaint, since the highlight and delete button
    // are drawn from the hover state.
    if (m_hoverRow >= 0)
        viewport()->update(visualRect(m_model.index(m_hoverRow)));
    m_hoverRow = row;
    if (row >= 0)
        viewport()->update(visualRect(m_model.index(row)));
}

void HistoryList::endDrag()
{
    if (m_dragRow >= 0)
        viewport()->update(visualRect(m_model.index(m_dragRow)));
    m_dragRow = -1;
    m_dragOffset = 0.0;
}

HistoryRowDelegate::HistoryRowDelegate(const HistoryList& list, Theme theme, QObject* parent) :
    QAbstractItemDelegate(parent),
    m_list(list),
    m_theme(std::move(theme))
{ }

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const HistoryModel& model = m_list.historyModel();
    const int row = index.row();
    if (!model.isRideRow(row))
        return; // the end row is a widget of its own
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = row == m_list.hoveredRow();
    // The texts come ready-made from the model; only the transient state is added here, and the
    // offset goes to the dragged row alone.
    paintHistoryRow(*painter,
                    HistoryRowFrame{.bounds = QRectF(option.rect),
                                    .texts = model.textsAt(row),
                                    .hovered = hovered,
                                    .selected = selected,
                                    .deleteButton = hovered || selected,
                                    .dragOffset = row == m_list.draggedRow() ? m_list.dragOffset() : 0.0},
                    m_theme);
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height must stay the same for every row, because the view measures one and applies it to
    // the rest.
    return {option.rect.width(), HistoryList::kRowHeight};
}

void HistoryRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

} // namespace kestrovel
