#pragma once

#include "ui/kit/cached_layer.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <utility>

namespace kestrovel {

// A display drawn from a value. The scene behind it repaints every frame and Qt then repaints each translucent
// widget over it, so the display keeps its picture and draws it again only when its value or its size changes.
template <typename Frame>
class FrameDisplay : public QWidget {
public:
    using Painter = std::function<void(QPainter&, QSizeF, const Frame&)>;

    explicit FrameDisplay(Painter paint, QWidget* parent = nullptr) : QWidget(parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void setFrame(const Frame& frame)
    {
        if (frame == m_frame)
            return;
        m_frame = frame;
        update();
    }
    const Frame& frame() const { return m_frame; }
    int pictureDraws() const { return m_picture.draws(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (size().isEmpty())
            return;
        QPainter painter(this);
        const QSizeF area = size();
        const QImage& picture = m_picture.get(m_frame, area, deviceScale(painter), [&](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            m_paint(p, area, m_frame);
        });
        painter.drawImage(QPointF(0, 0), picture);
    }

private:
    Painter m_paint;
    Frame m_frame{};
    CachedLayer<Frame> m_picture;
};

} // namespace kestrovel
