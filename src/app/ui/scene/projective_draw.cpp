#include "ui/scene/projective_draw.h"

#include <QPointF>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrovel {

namespace {

// x weighted a / 256 and y weighted (256 - a) / 256, two channels at a time: each channel's sum stays within 16 bits
// and, for premultiplied pixels, at or below its alpha.
inline QRgb blend256(QRgb x, unsigned a, QRgb y)
{
    const unsigned b = 256 - a;
    const unsigned rb = (((x & 0xff00ffu) * a + (y & 0xff00ffu) * b) >> 8) & 0xff00ffu;
    const unsigned ag = (((x >> 8) & 0xff00ffu) * a + ((y >> 8) & 0xff00ffu) * b) & 0xff00ff00u;
    return ag | rb;
}

// The picture being sampled. Positions are texel coordinates in 16.16 fixed point held in unsigned 32 bits, so one left
// of or above the picture wraps round and fails the same bounds test as one beyond it.
struct Texels {
    const QRgb* bits = nullptr;
    qsizetype stride = 0;
    std::uint32_t limitU = 0; // positions below these have all four neighbouring texels inside
    std::uint32_t limitV = 0;

    bool usable(std::uint32_t u, std::uint32_t v) const { return u < limitU && v < limitV; }
    // Whether a texel index fits the vector path's 16-bit multiply-add (rows and columns are below 32000).
    bool fourAtOnce() const { return stride < 32768; }

    // Down first, then across, each in 1/256 steps.
    QRgb sample(std::uint32_t u, std::uint32_t v) const
    {
        const QRgb* t = bits + qsizetype(v >> 16) * stride + (u >> 16);
        const unsigned fx = (u >> 8) & 0xffu;
        const unsigned fy = (v >> 8) & 0xffu;
        return blend256(blend256(t[stride + 1], fy, t[1]), fx, blend256(t[stride], fy, t[0]));
    }
};

#if defined(__SSE2__)
// Per 16-bit lane, x weighted a and y weighted b (a + b = 256), for channels held one per lane.
inline __m128i blendLanes(__m128i x, __m128i a, __m128i y, __m128i b)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(x, a), _mm_mullo_epi16(y, b)), 8);
}

// Texels::sample for four positions at once, bit for bit; all four must be usable. Rows, columns and stride must be
// below 32768, so the texel index comes from one multiply-add of 16-bit halves.
inline __m128i sampleFour(__m128i u, __m128i v, const Texels& texels)
{
    const __m128i index
        = _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(v, 16), _mm_and_si128(u, _mm_set1_epi32(int(0xffff0000u)))),
                         _mm_set1_epi32(int(texels.stride) | (1 << 16)));
    const QRgb* t0 = texels.bits + _mm_cvtsi128_si32(index);
    const QRgb* t1 = texels.bits + _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1));
    const QRgb* t2 = texels.bits + _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 2));
    const QRgb* t3 = texels.bits + _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 3));

    // Texel pairs gathered four at a time, then split into left and right texels.
    const auto pair = [](const QRgb* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); };
    const auto split = [](__m128i p01, __m128i p23, __m128i& left, __m128i& right) {
        const __m128 a = _mm_castsi128_ps(p01);
        const __m128 b = _mm_castsi128_ps(p23);
        left = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        right = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    };
    const qsizetype s = texels.stride;
    _mm_prefetch(reinterpret_cast<const char*>(t0 + 4 * s), _MM_HINT_T0);
    __m128i tl, tr, bl, br;
    split(_mm_unpacklo_epi64(pair(t0), pair(t1)), _mm_unpacklo_epi64(pair(t2), pair(t3)), tl, tr);
    split(_mm_unpacklo_epi64(pair(t0 + s), pair(t1 + s)), _mm_unpacklo_epi64(pair(t2 + s), pair(t3 + s)), bl, br);

    // Each fraction in both 16-bit halves of its pixel's lane, and its complement to 256.
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128i x = _mm_and_si128(_mm_srli_epi32(u, 8), low);
    const __m128i y = _mm_and_si128(_mm_srli_epi32(v, 8), low);
    const __m128i fx = _mm_or_si128(x, _mm_slli_epi32(x, 16));
    const __m128i fy = _mm_or_si128(y, _mm_slli_epi32(y, 16));
    const __m128i gx = _mm_sub_epi16(_mm_set1_epi16(256), fx);
    const __m128i gy = _mm_sub_epi16(_mm_set1_epi16(256), fy);

    // Blue and red, then green and alpha, one channel per 16-bit lane.
    const __m128i mask = _mm_set1_epi32(0x00ff00ff);
    const auto filtered = [&](__m128i a, __m128i b, __m128i c, __m128i d) {
        return blendLanes(blendLanes(d, fy, b, gy), fx, blendLanes(c, fy, a, gy), gx);
    };
    const __m128i rb = filtered(_mm_and_si128(tl, mask), _mm_and_si128(tr, mask), _mm_and_si128(bl, mask),
                                _mm_and_si128(br, mask));
    const __m128i ag = filtered(_mm_and_si128(_mm_srli_epi32(tl, 8), mask), _mm_and_si128(_mm_srli_epi32(tr, 8), mask),
                                _mm_and_si128(_mm_srli_epi32(bl, 8), mask), _mm_and_si128(_mm_srli_epi32(br, 8), mask));
    return _mm_or_si128(rb, _mm_slli_epi32(ag, 8));
}
#endif

// Fills `count` out pixels, the first sampling at (u, v) and each next one (du, dv) further on.
void sampleRun(QRgb* out, int count, std::uint32_t u, std::uint32_t v, std::uint32_t du, std::uint32_t dv,
               const Texels& texels)
{
    int i = 0;
#if defined(__SSE2__)
    if (texels.fourAtOnce() && count >= 4) {
        // SSE2 compares signed, so both sides move by half the range to compare unsigned.
        const __m128i half = _mm_set1_epi32(int(0x80000000u));
        const __m128i limitU = _mm_set1_epi32(int(texels.limitU ^ 0x80000000u));
        const __m128i limitV = _mm_set1_epi32(int(texels.limitV ^ 0x80000000u));
        __m128i us = _mm_set_epi32(int(u + 3 * du), int(u + 2 * du), int(u + du), int(u));
        __m128i vs = _mm_set_epi32(int(v + 3 * dv), int(v + 2 * dv), int(v + dv), int(v));
        const __m128i stepU = _mm_set1_epi32(int(4 * du));
        const __m128i stepV = _mm_set1_epi32(int(4 * dv));
        for (; i + 4 <= count; i += 4) {
            const __m128i usable = _mm_and_si128(_mm_cmplt_epi32(_mm_xor_si128(us, half), limitU),
                                                 _mm_cmplt_epi32(_mm_xor_si128(vs, half), limitV));
            const int lanes = _mm_movemask_epi8(usable);
            if (lanes == 0xffff) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sampleFour(us, vs, texels));
            } else {
                for (int k = i; k < i + 4; ++k) {
                    const std::uint32_t uk = u + std::uint32_t(k) * du;
                    const std::uint32_t vk = v + std::uint32_t(k) * dv;
                    out[k] = texels.usable(uk, vk) ? texels.sample(uk, vk) : 0;
                }
            }
            us = _mm_add_epi32(us, stepU);
            vs = _mm_add_epi32(vs, stepV);
        }
        u += std::uint32_t(i) * du;
        v += std::uint32_t(i) * dv;
    }
#endif
    for (; i < count; ++i, u += du, v += dv)
        out[i] = texels.usable(u, v) ? texels.sample(u, v) : 0;
}

// Every column of every out row, for when nothing can be ruled out.
std::vector<std::pair<int, int>> wholeRows(int width, int height)
{
    return std::vector<std::pair<int, int>>(size_t(height), {0, width - 1});
}

// For each out row, the first and last column that can see an opaque texel (first > last: none). A texel row's opaque
// stretch reaches the out pixels whose sample point lies within a texel of one of its texel centres; the box round the
// four corners of that area, mapped, bounds them. Nothing is ruled out when a corner maps to or behind the eye, or
// nowhere.
std::vector<std::pair<int, int>> outReach(std::span<const OpaqueRow> rows, const QTransform& sourceToOut, int outWidth,
                                          int outHeight)
{
    std::vector<std::pair<int, int>> reach(size_t(outHeight), {INT_MAX, INT_MIN});
    for (int r = 0; r < int(rows.size()); ++r) {
        const OpaqueRow& row = rows[size_t(r)];
        if (row.right <= row.left)
            continue;
        double minX = HUGE_VAL;
        double maxX = -HUGE_VAL;
        double minY = HUGE_VAL;
        double maxY = -HUGE_VAL;
        for (const QPointF corner : {QPointF(row.left - 0.5, r - 0.5), QPointF(row.right + 0.5, r - 0.5),
                                     QPointF(row.left - 0.5, r + 1.5), QPointF(row.right + 0.5, r + 1.5)}) {
            const QTransform& t = sourceToOut;
            const double w = t.m13() * corner.x() + t.m23() * corner.y() + t.m33();
            if (!(w > 1e-9))
                return wholeRows(outWidth, outHeight);
            const double x = (t.m11() * corner.x() + t.m21() * corner.y() + t.m31()) / w;
            const double y = (t.m12() * corner.x() + t.m22() * corner.y() + t.m32()) / w;
            if (!std::isfinite(x) || !std::isfinite(y))
                return wholeRows(outWidth, outHeight);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        // Out pixel (i, j) samples at its centre (i + 0.5, j + 0.5).
        const auto index = [](double value, int size) { return int(std::clamp(value - 0.5, -1.0, double(size))); };
        const int top = std::max(index(std::floor(minY), outHeight), 0);
        const int bottom = std::min(index(std::ceil(maxY), outHeight), outHeight - 1);
        const int left = std::max(index(std::floor(minX), outWidth), 0);
        const int right = std::min(index(std::ceil(maxX), outWidth), outWidth - 1);
        for (int j = top; j <= bottom; ++j) {
            reach[size_t(j)].first = std::min(reach[size_t(j)].first, left);
            reach[size_t(j)].second = std::max(reach[size_t(j)].second, right);
        }
    }
    return reach;
}

} // namespace

std::vector<OpaqueRow> opaqueRows(const QImage& picture)
{
    std::vector<OpaqueRow> rows(size_t(std::max(picture.height(), 0)));
    if (picture.format() != QImage::Format_ARGB32_Premultiplied)
        return std::vector<OpaqueRow>(rows.size(), OpaqueRow{0, picture.width()});
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int left = 0;
        while (left < picture.width() && line[left] == 0)
            ++left;
        int right = picture.width();
        while (right > left && line[right - 1] == 0)
            --right;
        rows[size_t(y)] = left < right ? OpaqueRow{left, right} : OpaqueRow{};
    }
    return rows;
}

void drawProjected(QImage& out, const QImage& source, const QTransform& sourceToOut, std::span<const OpaqueRow> rows)
{
    if (out.format() != QImage::Format_ARGB32_Premultiplied || out.isNull())
        return;
    if (!sourceToOut.isInvertible() || source.format() != QImage::Format_ARGB32_Premultiplied || source.width() < 2
        || source.height() < 2 || source.width() > 32000 || source.height() > 32000) {
        out.fill(Qt::transparent);
        return;
    }
    const QTransform m = sourceToOut.inverted();
    const qsizetype stride = source.bytesPerLine() / qsizetype(sizeof(QRgb));
    const Texels texels{
        .bits = reinterpret_cast<const QRgb*>(source.constBits()),
        .stride = stride,
        .limitU = std::uint32_t(source.width() - 1) << 16,
        .limitV = std::uint32_t(source.height() - 1) << 16,
    };
    const int width = out.width();
    const int height = out.height();
    const auto reach = rows.size() == size_t(source.height()) ? outReach(rows, sourceToOut, width, height)
                                                              : wholeRows(width, height);

    // Where an out pixel samples, in texels, is exact at the ends of short stretches and stepped linearly between: over
    // 16 pixels a sprite's perspective bends the path by a few hundredths of a texel.
    constexpr int kStretchShift = 4;
    constexpr int kStretch = 1 << kStretchShift;
    // Far enough out to be outside any picture, near enough that 16.16 positions fit 32 bits.
    constexpr double kFar = 32000.0;
    const auto fixed = [](double value) {
        // Not a number lands far off as well.
        return std::int32_t((value > -kFar ? (value < kFar ? value : kFar) : -kFar) * 65536.0);
    };
    auto* outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    for (int j = 0; j < height; ++j) {
        auto* row = reinterpret_cast<QRgb*>(outBits + j * outStride);
        const int first = reach[size_t(j)].first;
        const int last = reach[size_t(j)].second;
        if (first > last) {
            std::fill(row, row + width, QRgb(0));
            continue;
        }
        std::fill(row, row + first, QRgb(0));
        std::fill(row + last + 1, row + width, QRgb(0));
        const double y = j + 0.5;
        const double rowU = m.m21() * y + m.m31();
        const double rowV = m.m22() * y + m.m32();
        const double rowW = m.m23() * y + m.m33();
        // Whether out pixel i's centre maps in front of the eye, and where.
        const auto at = [&](int i, std::int32_t& u, std::int32_t& v) {
            const double x = i + 0.5;
            const double w = m.m13() * x + rowW;
            if (!(w > 1e-9))
                return false;
            const double inverse = 1.0 / w;
            u = fixed((m.m11() * x + rowU) * inverse - 0.5);
            v = fixed((m.m12() * x + rowV) * inverse - 0.5);
            return true;
        };
        // Stretches keep their places whatever part of the row is sampled, so skipping changes no bit.
        std::int32_t uNext = 0;
        std::int32_t vNext = 0;
        const int firstStretch = first & ~(kStretch - 1);
        bool seenNext = at(firstStretch, uNext, vNext);
        for (int s0 = firstStretch; s0 <= last; s0 += kStretch) {
            const int count = std::min(kStretch, width - s0);
            const std::int32_t u = uNext;
            const std::int32_t v = vNext;
            const bool seen = seenNext;
            seenNext = at(s0 + count, uNext, vNext);
            // Whole groups of four: pixels outside the reach come out transparent either way.
            const int from = s0 + (std::max(first - s0, 0) & ~3);
            const int to = std::min(s0 + count, s0 + ((last + 1 - s0 + 3) & ~3));
            if (!seen || !seenNext) {
                // Only a transform that folds the picture behind the eye gets here; such a stretch shows nothing.
                std::fill(row + from, row + to, QRgb(0));
                continue;
            }
            // A step that does not fit 32 bits still adds up right modulo 2^32 wherever a sample can be inside.
            const std::int64_t spanU = std::int64_t(uNext) - u;
            const std::int64_t spanV = std::int64_t(vNext) - v;
            const auto du = std::uint32_t(count == kStretch ? spanU >> kStretchShift : spanU / count);
            const auto dv = std::uint32_t(count == kStretch ? spanV >> kStretchShift : spanV / count);
            const auto offset = std::uint32_t(from - s0);
            sampleRun(row + from, to - from, std::uint32_t(u) + offset * du, std::uint32_t(v) + offset * dv, du, dv,
                      texels);
        }
    }
}

} // namespace kestrovel
