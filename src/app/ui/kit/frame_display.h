#pragma once

#include "ui/kit/cached_layer.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <optional>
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

// The smallest rectangle of `image` (in its pixels) that holds everything drawn on it.
QRect paintedBounds(const QImage& image);

// A display that fills its area but draws only a small part of it (a notice centred over the scene): its picture is
// drawn over the whole area once per value and size, then only the painted part is kept, so a frame blends that
// part and not a picture of the whole window.
template <typename Frame>
class TrimmedDisplay : public QWidget {
public:
    using Painter = std::function<void(QPainter&, QSizeF, const Frame&)>;

    explicit TrimmedDisplay(Painter paint, QWidget* parent = nullptr) : QWidget(parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setFrame(const Frame& frame)
    {
        if (m_frame && *m_frame == frame)
            return;
        m_frame = frame;
        m_kept = QImage();
        update();
    }
    const std::optional<Frame>& frame() const { return m_frame; }
    int pictureDraws() const { return m_draws; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_frame || size().isEmpty())
            return;
        QPainter painter(this);
        const double scale = deviceScale(painter);
        if (m_kept.isNull() || m_keptFor != size() || m_keptScale != scale) {
            QImage whole = transparentLayer((QSizeF(size()) * scale).toSize(), scale);
            {
                QPainter p(&whole);
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::TextAntialiasing);
                m_paint(p, size(), *m_frame);
            }
            const QRect bounds = paintedBounds(whole);
            m_kept = bounds.isEmpty() ? QImage() : whole.copy(bounds);
            m_kept.setDevicePixelRatio(scale);
            m_keptAt = QPointF(bounds.topLeft()) / scale;
            m_keptFor = size();
            m_keptScale = scale;
            ++m_draws;
        }
        if (!m_kept.isNull())
            painter.drawImage(m_keptAt, m_kept);
    }

private:
    Painter m_paint;
    std::optional<Frame> m_frame;
    QImage m_kept;
    QPointF m_keptAt;
    QSize m_keptFor;
    double m_keptScale = 0.0;
    int m_draws = 0;
};

} // namespace kestrovel
