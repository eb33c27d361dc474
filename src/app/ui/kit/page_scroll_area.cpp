#include "ui/kit/page_scroll_area.h"

#include "ui/kit/cached_scroll_bar.h"

#include <QScrollArea>

namespace kestrovel {

QScrollArea* makePageScrollArea(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A short window shows the bar, and the style's own would cost most of each full repaint.
    useCachedScrollBars(*scroll);
    scroll->setWidget(content);
    // setWidget() turns filling on.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace kestrovel
