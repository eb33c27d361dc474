#pragma once

#include "ui/history/history_model.h"
#include "ui/kit/theme.h"

#include <QAbstractItemDelegate>
#include <QListView>

class QPainter;

namespace kestrovel {

// One ride row as it is drawn.
struct HistoryRowFrame {
    QRectF bounds;
    HistoryRowTexts texts;
    bool hovered = false;
    bool selected = false;
    // Shown on the hovered or selected row.
    bool deleteButton = false;
    // How far a drag has pulled the row to the left (0 or negative).
    double dragOffset = 0.0;
};

// Title and subtitle on the left, cut with an ellipsis; the figures in tabular digits on the right; the delete
// button at the right end; behind a row pulled to the left, the delete icon on the error colour; a divider below.
void paintHistoryRow(QPainter& painter, const HistoryRowFrame& frame, const Theme& theme);
// Where the delete button of a row in `bounds` stands.
QRectF historyDeleteButtonRect(const QRectF& bounds);

// The ride list: rows painted by one delegate, no widget per row. A click or Enter opens a ride. A drag to the left
// past a third of the width, the row's delete button and the Delete key ask to delete it; F5 asks to refresh.
class HistoryList : public QListView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 72;

    HistoryList(HistoryModel& model, Theme theme, QWidget* parent = nullptr);

    HistoryModel& historyModel() const { return m_model; }
    // The row being dragged, or -1; and how far.
    int draggedRow() const { return m_dragRow; }
    double dragOffset() const { return m_dragOffset; }
    int hoveredRow() const { return m_hoverRow; }
    // Pixels of content below the visible part.
    double pixelsBelow() const;

Q_SIGNALS:
    void deleteRequested(int row);
    void openRequested(int row);
    void refreshRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHoverRow(int row);
    void endDrag();
    double dragThreshold() const;

    HistoryModel& m_model;
    int m_hoverRow = -1;
    int m_pressRow = -1;
    QPoint m_pressPos;
    bool m_pressOnDelete = false;
    int m_dragRow = -1;
    double m_dragOffset = 0.0;
};

class HistoryRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    HistoryRowDelegate(const HistoryList& list, Theme theme, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The end row's widget fills its row.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    const HistoryList& m_list;
    Theme m_theme;
};

} // namespace kestrovel
