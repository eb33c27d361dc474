#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <list>
#include <utility>

namespace kestrovel {

// Gaussian blur of `source` with standard deviation `sigma` in pixels, as two one-dimensional passes (kernel
// radius ceil(3 sigma)); pixels outside the image count as transparent. The result is ARGB32 premultiplied and of
// the same size, so a caller that wants the whole spread leaves a margin of 3 sigma. sigma <= 0 copies.
QImage gaussianBlur(const QImage& source, double sigma);

// Blurred images kept by key, the `capacity` most recently used. The key must name everything the source image
// depends on (shape, colour, size); the source is only drawn on a miss.
class BlurCache {
public:
    explicit BlurCache(int capacity = 16) : m_capacity(capacity) { }

    QImage blurred(const QString& key, double sigma, const std::function<QImage()>& makeSource);

    int size() const { return int(m_entries.size()); }
    int misses() const { return m_misses; }

private:
    int m_capacity;
    int m_misses = 0;
    std::list<std::pair<QString, QImage>> m_entries;
};

} // namespace kestrovel
