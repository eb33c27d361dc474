/*
 * Lays out session figures in a wrapping grid of fixed-size cells and paints them. The column and
 * row arithmetic sits in one layout struct, and both the painting and the widget's height
 * calculation go through it, so the height asked for matches what is drawn at that width.
 */
#include "ui/history/figure_grid.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kCaptionSize = 12.0;
constexpr double kValueSize = 24.0;
constexpr double kUnitSize = 12.0;
constexpr double kCaptionGap = 4.0;

} // namespace

FigureGridLayout FigureGridLayout::forWidth(double width, int cellCount)
{
    FigureGridLayout layout;
    // A row of n cells has n - 1 gaps, so one gap is added to the width before dividing: 436 px
    // gives 448 / 112 = 4 columns, 435 px gives 3. A width below one cell still gets one column,
    // which keeps cell() from dividing by zero.
    layout.columns = std::max(1, int(std::floor((width + kColumnGap) / (kCellWidth + kColumnGap))));
    // Rounds up: 9 cells in 4 columns make (9 + 3) / 4 = 3 rows, and no cells make 0.
    layout.rows = (cellCount + layout.columns - 1) / layout.columns;
    return layout;
}

QRectF FigureGridLayout::cell(int index) const
{
    const int row = index / columns;
    const int column = index % columns;
    return {column * (kCellWidth + kColumnGap), row * (kCellHeight + kRowGap), kCellWidth, kCellHeight};
}

double FigureGridLayout::height() const
{
    // Three rows take 3 * 50 + 2 * 20 = 190 px. Without the zero case an empty grid would come out
    // at -20.
    return rows == 0 ? 0.0 : rows * kCellHeight + (rows - 1) * kRowGap;
}

void paintFigureGrid(QPainter& painter, QSizeF size, const std::vector<SessionFigure>& figures, const Theme& theme)
{
    const FigureGridLayout layout = FigureGridLayout::forWidth(size.width(), int(figures.size()));
    const QFont caption = theme.font(kCaptionSize);
    const QFont value = theme.readoutFont(kValueSize, QFont::DemiBold);
    const QFont unit = theme.font(kUnitSize);
    const QFontMetricsF captionMetrics(caption);
    const QFontMetricsF valueMetrics(value);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (int i = 0; i < int(figures.size()); ++i) {
        const SessionFigure& figure = figures[std::size_t(i)];
        const QRectF box = layout.cell(i);
        painter.setFont(caption);
        painter.setPen(theme.onSurfaceVariant);
        painter.drawText(QPointF(box.left(), box.top() + captionMetrics.ascent()), figure.caption);
        // The value and its smaller unit share this baseline, so they read as one line.
        const double baseline = box.top() + captionMetrics.height() + kCaptionGap + valueMetrics.ascent();
        painter.setFont(value);
        painter.setPen(theme.onSurface);
        painter.drawText(QPointF(box.left(), baseline), figure.value);
        if (!figure.unit.isEmpty()) {
            painter.setFont(unit);
            painter.setPen(theme.onSurfaceVariant);
            const double x = box.left() + valueMetrics.horizontalAdvance(figure.value) + 4.0;
            painter.drawText(QPointF(x, baseline), figure.unit);
        }
    }
    painter.restore();
}

FigureGrid::FigureGrid(Theme theme, QWidget* parent) : QWidget(parent), m_theme(std::move(theme))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FigureGrid::setFigures(std::vector<SessionFigure> figures)
{
    m_figures = std::move(figures);
    // A different number of figures can change the row count, so the parent layout has to ask for
    // the height again.
    updateGeometry();
    update();
}

int FigureGrid::heightForWidth(int width) const
{
    return int(std::ceil(FigureGridLayout::forWidth(width, int(m_figures.size())).height()));
}

QSize FigureGrid::sizeHint() const
{
    const int width = 4 * int(FigureGridLayout::kCellWidth + FigureGridLayout::kColumnGap);
    return {width, heightForWidth(width)};
}

void FigureGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFigureGrid(painter, size(), m_figures, m_theme);
}

} // namespace kestrovel
