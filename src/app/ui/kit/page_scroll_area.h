#pragma once

class QScrollArea;
class QWidget;

namespace kestrovel {

// The scroll area of a page's body: no frame, no sideways scrolling, the kit's cached bars, and `content` as its
// widget, sized to the page's width. Neither fills its background, so the page's own shows through.
QScrollArea* makePageScrollArea(QWidget* content, QWidget* parent = nullptr);

} // namespace kestrovel
