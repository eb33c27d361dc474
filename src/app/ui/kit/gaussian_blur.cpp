/*
 * Blurs an image with integer weights in two passes, across the rows and then down the columns,
 * and keeps recent results in a cache. The kernel is built once per blur and shared by both
 * passes, which swap two packed buffers as source and target. The cache is a list ordered by last
 * use: a hit moves to the front, a miss is blurred and put there, and the tail is dropped.
 */
#include "ui/kit/gaussian_blur.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrovel {

namespace {

constexpr int kWeightBits = 16;

// Integer weights summing to exactly 1 << kWeightBits, so a flat area stays exactly as it was.
std::vector<std::uint32_t> kernel(double sigma)
{
    const int radius = int(std::ceil(3.0 * sigma));
    std::vector<double> raw(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        raw[i + radius] = std::exp(-(i * i) / (2.0 * sigma * sigma));
        sum += raw[i + radius];
    }
    std::vector<std::uint32_t> weights(raw.size());
    std::uint32_t total = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        weights[i] = std::uint32_t(std::lround(raw[i] / sum * (1 << kWeightBits)));
        total += weights[i];
    }
    // The centre takes what rounding left over. For sigma 0.5 the weights 17, 6976, 51549, 6976,
    // 17 add up to 65535, so the centre becomes 51550. If the total is too high, the unsigned
    // difference wraps and the addition wraps back.
    weights[radius] += (1u << kWeightBits) - total;
    return weights;
}

// One pass along lines of `count` pixels, `stride` apart in memory; `lines` lines, `lineStep` apart.
void blurPass(const std::uint32_t* src, std::uint32_t* dst, int count, int stride, int lines, int lineStep,
              const std::vector<std::uint32_t>& weights)
{
    const int radius = int(weights.size() / 2);
    for (int line = 0; line < lines; ++line) {
        const std::uint32_t* in = src + std::ptrdiff_t(line) * lineStep;
        std::uint32_t* out = dst + std::ptrdiff_t(line) * lineStep;
        for (int i = 0; i < count; ++i) {
            std::uint64_t a = 0, r = 0, g = 0, b = 0;
            // The range is clipped to the line without rescaling the weights, so edges fade
            // towards transparent. With 5 pixels and radius 3, pixel 1 reads offsets -1 to 3.
            const int from = std::max(-radius, -i);
            const int to = std::min(radius, count - 1 - i);
            for (int k = from; k <= to; ++k) {
                const std::uint32_t px = in[std::ptrdiff_t(i + k) * stride];
                const std::uint64_t w = weights[k + radius];
                a += w * (px >> 24);
                r += w * ((px >> 16) & 0xff);
                g += w * ((px >> 8) & 0xff);
                b += w * (px & 0xff);
            }
            // Adding half rounds to nearest. Since the weights sum to 65536, a channel cannot
            // exceed 255 and spill into its neighbour.
            constexpr std::uint64_t half = 1u << (kWeightBits - 1);
            out[std::ptrdiff_t(i) * stride]
                = std::uint32_t(((a + half) >> kWeightBits) << 24 | ((r + half) >> kWeightBits) << 16
                                | ((g + half) >> kWeightBits) << 8 | ((b + half) >> kWeightBits));
        }
    }
}

} // namespace

QImage gaussianBlur(const QImage& source, double sigma)
{
    // Premultiplied colour keeps transparent pixels from tinting their neighbours.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Written as a negation so that a NaN sigma also returns here.
    if (!(sigma > 0) || image.isNull())
        return image;
    const auto weights = kernel(sigma);
    const int w = image.width();
    const int h = image.height();
    // Work on a tightly packed copy so both passes index pixels directly.
    std::vector<std::uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::copy(line, line + w, pixels.begin() + std::ptrdiff_t(y) * w);
    }
    std::vector<std::uint32_t> across(pixels.size());
    // The buffers must differ, because later pixels still read the unblurred values of earlier
    // ones.
    blurPass(pixels.data(), across.data(), w, 1, h, w, weights);
    blurPass(across.data(), pixels.data(), h, w, w, 1, weights);
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(source.devicePixelRatio());
    for (int y = 0; y < h; ++y)
        std::copy_n(pixels.begin() + std::ptrdiff_t(y) * w, w, reinterpret_cast<std::uint32_t*>(out.scanLine(y)));
    return out;
}

QImage BlurCache::blurred(const QString& key, double sigma, const std::function<QImage()>& makeSource)
{
    // Six significant digits: sigmas that differ only beyond that share an entry.
    const QString fullKey = key + QLatin1Char('|') + QString::number(sigma, 'g', 6);
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.first == fullKey; });
    if (it != m_entries.end()) {
        m_entries.splice(m_entries.begin(), m_entries, it);
        return m_entries.front().second;
    }
    ++m_misses;
    m_entries.emplace_front(fullKey, gaussianBlur(makeSource(), sigma));
    // At least one entry stays, even with a capacity of 0, so `front()` below is the image just
    // added.
    while (int(m_entries.size()) > std::max(1, m_capacity))
        m_entries.pop_back();
    return m_entries.front().second;
}

} // namespace kestrovel
