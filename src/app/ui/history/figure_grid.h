#pragma once

#include "ui/history/session_figures.h"
#include "ui/kit/theme.h"

#include <QWidget>

#include <vector>

class QPainter;

namespace kestrovel {

// Where the cells of a figure grid go across a width: 100 px cells, 12 px apart, rows 20 px apart, wrapping.
struct FigureGridLayout {
    static constexpr double kCellWidth = 100.0;
    static constexpr double kCellHeight = 50.0;
    static constexpr double kColumnGap = 12.0;
    static constexpr double kRowGap = 20.0;

    int columns = 1;
    int rows = 0;

    static FigureGridLayout forWidth(double width, int cellCount);
    QRectF cell(int index) const;
    double height() const;
};

// The cells over `size`: a small muted caption over the value in large tabular figures and its unit in small type.
void paintFigureGrid(QPainter& painter, QSizeF size, const std::vector<SessionFigure>& figures, const Theme& theme);

// The figures painted in one widget; its height follows its width.
class FigureGrid : public QWidget {
    Q_OBJECT
public:
    explicit FigureGrid(Theme theme, QWidget* parent = nullptr);

    void setFigures(std::vector<SessionFigure> figures);
    const std::vector<SessionFigure>& figures() const { return m_figures; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme m_theme;
    std::vector<SessionFigure> m_figures;
};

} // namespace kestrovel
