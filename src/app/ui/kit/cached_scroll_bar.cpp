/*
 * Paints a resting scroll bar from a stored picture and leaves a hovered or pressed one to
 * QScrollBar. At rest, paintEvent builds a key from the style option and asks the CachedLayer for
 * the picture, which calls the style only when key, size or scale differ. The mouse handlers keep
 * the pressed flag that paintEvent reads.
 */
#include "ui/kit/cached_scroll_bar.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QStyleOptionSlider>

namespace kestrovel {

CachedScrollBar::CachedScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) { }

void CachedScrollBar::paintEvent(QPaintEvent* event)
{
    // Under the pointer or pressed, the style shows which part is hovered or held, which only QScrollBar knows.
    if (m_pressed || underMouse() || isSliderDown())
        return QScrollBar::paintEvent(event);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // As QScrollBar paints itself at rest: every part, none of them active.
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    const PictureKey key{
        .minimum = option.minimum,
        .maximum = option.maximum,
        .pageStep = option.pageStep,
        .singleStep = option.singleStep,
        .position = option.sliderPosition,
        .value = option.sliderValue,
        .state = int(option.state),
        .activeSubControls = int(option.activeSubControls),
        .palette = option.palette.cacheKey(),
    };
    QPainter painter(this);
    // The draw callback runs inside get() or not at all, so capturing the local option by
    // reference is sound.
    const QImage& picture = m_picture.get(key, size(), deviceScale(painter), [&](QPainter& layer) {
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &layer, this);
    });
    painter.drawImage(QPointF(0, 0), picture);
}

void CachedScrollBar::mousePressEvent(QMouseEvent* event)
{
    // Set before the base handler runs, so that a repaint it causes already bypasses the picture.
    m_pressed = true;
    QScrollBar::mousePressEvent(event);
}

void CachedScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    QScrollBar::mouseReleaseEvent(event);
}

void useCachedScrollBars(QAbstractScrollArea& area)
{
    // The area takes ownership of the new bar and deletes the old one, so pointers and connections
    // to the old bar do not survive this call.
    area.setVerticalScrollBar(new CachedScrollBar(Qt::Vertical));
    area.setHorizontalScrollBar(new CachedScrollBar(Qt::Horizontal));
}

} // namespace kestrovel
