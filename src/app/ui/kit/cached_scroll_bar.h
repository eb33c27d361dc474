#pragma once

#include "ui/kit/cached_layer.h"

#include <QScrollBar>

class QAbstractScrollArea;

namespace kestrovel {

// A scroll bar that looks exactly like the style's own but keeps its last picture: Fusion paints the groove and
// handle with gradients that cost a couple of milliseconds at full height, on every repaint of the page beneath.
// The picture is drawn again only when the bar's size, position, range, state or palette changes; under the pointer
// or pressed the bar paints itself as usual.
class CachedScrollBar final : public QScrollBar {
    Q_OBJECT
public:
    explicit CachedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // How many times the style has drawn the bar.
    int draws() const { return m_picture.draws(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What the style's picture depends on.
    struct PictureKey {
        int minimum = 0;
        int maximum = 0;
        int pageStep = 0;
        int singleStep = 0;
        int position = 0;
        int value = 0;
        int state = 0;
        int activeSubControls = 0;
        qint64 palette = 0;

        bool operator==(const PictureKey&) const = default;
    };

    CachedLayer<PictureKey> m_picture;
    bool m_pressed = false;
};

// Gives `area` cached scroll bars in place of its own.
void useCachedScrollBars(QAbstractScrollArea& area);

} // namespace kestrovel
