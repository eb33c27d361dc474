#pragma once

#include <QImage>
#include <QPainter>

#include <functional>
#include <optional>

namespace kestrovel {

// Device pixels per logical pixel of what `painter` draws on: the device's pixel ratio and any scaling of the
// painter's transform.
double deviceScale(const QPainter& painter);

// An empty ARGB32 premultiplied image of `pixels`, at `scale` device pixels per logical pixel.
QImage transparentLayer(QSize pixels, double scale);
// Empties `image` for a new picture of `pixels` at `scale`, in place when it already has that size: a new buffer of
// a large picture costs its first touch of every page, several times the clearing.
void clearLayer(QImage& image, QSize pixels, double scale);

// A picture drawn once per key and reused while the key, the size and the scale hold. It is drawn at device
// resolution, so drawing it again reproduces the same pixels.
template <typename Key>
class CachedLayer {
public:
    // The picture for `key` over `size` logical pixels; `draw` paints it, in logical coordinates, when it is missing.
    const QImage& get(const Key& key, QSizeF size, double scale, const std::function<void(QPainter&)>& draw)
    {
        const QSize pixels = (size * scale).toSize();
        if (!m_key || !(*m_key == key) || m_image.size() != pixels || m_image.devicePixelRatio() != scale) {
            clearLayer(m_image, pixels, scale);
            QPainter painter(&m_image);
            draw(painter);
            m_key = key;
            ++m_draws;
        }
        return m_image;
    }

    // How many times the picture was drawn.
    int draws() const { return m_draws; }

private:
    std::optional<Key> m_key;
    QImage m_image;
    int m_draws = 0;
};

} // namespace kestrovel
