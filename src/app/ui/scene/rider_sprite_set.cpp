#include "ui/scene/rider_sprite_set.h"

#include "core/numbers.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovel {

namespace {

// Device-pixel heights the riders' pictures are decoded at; the frames are drawn 360 pixels high, so the largest is
// their own size and every other halves the one before.
constexpr int kHeights[] = {45, 90, 180, 360};
constexpr double kBobShare = 0.0035;

} // namespace

// Riders' sizes change with their whole-metre gaps, every second or so, and each new size scales its frames anew:
// taken from fresh memory each time, their pixels would be faulted in page by page at every size.
struct ScaledFrameBuffers {
    struct Buffer {
        std::unique_ptr<uchar[]> bytes;
        qsizetype size = 0;
    };
    std::vector<Buffer> free;
    std::int64_t freeBytes = 0;
    int reused = 0;

    // A buffer of at least `size` bytes, the smallest that fits when one is spare and no more than twice as large.
    Buffer take(qsizetype size)
    {
        auto best = free.end();
        for (auto it = free.begin(); it != free.end(); ++it) {
            if (it->size >= size && it->size <= 2 * size && (best == free.end() || it->size < best->size))
                best = it;
        }
        if (best == free.end())
            return Buffer{std::make_unique<uchar[]>(size_t(size)), size};
        Buffer buffer = std::move(*best);
        free.erase(best);
        freeBytes -= buffer.size;
        ++reused;
        return buffer;
    }

    void give(Buffer buffer)
    {
        freeBytes += buffer.size;
        free.push_back(std::move(buffer));
        // The oldest go first past the budget.
        while (freeBytes > RiderSpriteSet::kSpareBudgetBytes && !free.empty()) {
            freeBytes -= free.front().size;
            free.erase(free.begin());
        }
    }
};

namespace {

// What a scaled frame's image hands back when its last copy goes.
struct ReturnedBuffer {
    std::weak_ptr<ScaledFrameBuffers> spares;
    ScaledFrameBuffers::Buffer buffer;
};

void returnBuffer(void* info)
{
    std::unique_ptr<ReturnedBuffer> returned(static_cast<ReturnedBuffer*>(info));
    if (const std::shared_ptr<ScaledFrameBuffers> spares = returned->spares.lock())
        spares->give(std::move(returned->buffer));
}

} // namespace

RiderSpriteSet::RiderSpriteSet() : m_spares(std::make_shared<ScaledFrameBuffers>()) { }

RiderSpriteSet::~RiderSpriteSet()
{
    // The spares go first, so the kept frames' buffers are freed with them rather than handed back.
    m_spares.reset();
}

int RiderSpriteSet::reusedBuffers() const
{
    return m_spares->reused;
}

std::int64_t RiderSpriteSet::spareBytes() const
{
    return m_spares->freeBytes;
}

std::vector<SpriteDecodeRequest> RiderSpriteSet::requests(const QString& prefix)
{
    QStringList paths;
    for (int i = 1; i <= kFrameCount; ++i)
        paths.append(prefix + QStringLiteral("%1.png").arg(i, 4, 10, QLatin1Char('0')));
    std::vector<SpriteDecodeRequest> out;
    std::uint64_t ticket = 0;
    for (const int height : kHeights)
        out.push_back(SpriteDecodeRequest{.ticket = ++ticket, .framePaths = paths, .height = height});
    return out;
}

void RiderSpriteSet::install(std::vector<SpritePictures> sets)
{
    m_sets.clear();
    for (SpritePictures& decoded : sets) {
        Set set{.height = decoded.height};
        for (const QImage& frame : decoded.frames)
            set.frameSizes.push_back(frame.size());
        set.pictures = std::move(decoded.composed);
        if (!set.frameSizes.empty() && set.pictures.size() == set.frameSizes.size())
            m_sets.push_back(std::move(set));
    }
    std::ranges::sort(m_sets, {}, &Set::height);
}

std::vector<int> RiderSpriteSet::heights() const
{
    std::vector<int> out;
    for (const Set& set : m_sets)
        out.push_back(set.height);
    return out;
}

int RiderSpriteSet::heightFor(double devicePixels) const
{
    return m_sets.empty() ? 0 : setFor(devicePixels).height;
}

const RiderSpriteSet::Set& RiderSpriteSet::setFor(double devicePixels) const
{
    // Drawn down from a larger picture, never up from a smaller one, while one is held.
    for (const Set& set : m_sets) {
        if (set.height >= devicePixels * 0.95)
            return set;
    }
    return m_sets.back();
}

double RiderSpriteSet::bobOffset(double h, double phase)
{
    const double m = 1.0 + 0.5 * (1.0 - kCadence / 100.0);
    const double wave = -0.5 * std::cos(4.0 * std::numbers::pi * phase) - 0.5;
    return wave * h * kBobShare * kBob * m;
}

RiderSpriteSet::Scaled& RiderSpriteSet::scaledFor(QSize box, double ratio) const
{
    ++m_uses;
    for (Scaled& scaled : m_scaled) {
        if (scaled.box == box && scaled.ratio == ratio) {
            scaled.lastUse = m_uses;
            return scaled;
        }
    }
    // Past the budget the sizes drawn least recently go first; the sizes on screen were all used a moment ago.
    while (!m_scaled.empty() && m_scaledBytes > kScaledBudgetBytes) {
        auto oldest = std::ranges::min_element(m_scaled, {}, &Scaled::lastUse);
        m_scaledBytes -= oldest->bytes;
        m_scaled.erase(oldest);
    }
    const size_t count = m_sets.front().pictures.size();
    m_scaled.push_back(Scaled{.box = box,
                              .ratio = ratio,
                              .frames = std::vector<QImage>(count),
                              .corners = std::vector<QPointF>(count),
                              .lastUse = m_uses});
    return m_scaled.back();
}

void RiderSpriteSet::paint(QPainter& painter, const QRectF& box, double phase) const
{
    if (m_sets.empty() || box.height() < 1.0)
        return;
    const double ratio = painter.device()->devicePixelRatioF();
    const Set& set = setFor(box.height() * ratio);
    const int count = int(set.pictures.size());
    double turn = std::fmod(finiteOr(phase, 0.0), 1.0);
    if (turn < 0.0)
        turn += 1.0;
    const int index = std::clamp(int(std::floor(turn * count)), 0, count - 1);
    const SpritePicture& cut = set.pictures[size_t(index)];
    const QSize frame = set.frameSizes[size_t(index)];
    if (cut.image.isNull() || frame.isEmpty())
        return;
    const QSize devicePixels(std::max(1, roundToInt(box.width() * ratio)),
                             std::max(1, roundToInt(box.height() * ratio)));
    const bool plainCopy = painter.transform().type() <= QTransform::TxTranslate;
    // The whole frame fits the box keeping its shape, centred across and standing on the bottom edge.
    const double scale = std::min(double(devicePixels.width()) / frame.width(),
                                  double(devicePixels.height()) / frame.height());
    const QPointF corner(devicePixels.width() / 2.0 - frame.width() * scale / 2.0,
                         devicePixels.height() - frame.height() * scale);
    const QRectF target(corner + QPointF(cut.offset) * scale, QSizeF(cut.image.size()) * scale);
    const double bob = bobOffset(box.height(), turn);
    if (!plainCopy) {
        const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(box.topLeft() + QPointF(0.0, bob) + target.topLeft() / ratio, target.size() / ratio),
                          cut.image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        return;
    }
    Scaled& scaled = scaledFor(devicePixels, ratio);
    QImage& image = scaled.frames[size_t(index)];
    if (image.isNull()) {
        // Scaled once to whole device pixels, then copied at every frame that shows it.
        const QRect pixels = target.toAlignedRect();
        // Filtered by the painter: the image scaler is several times slower where riders are drawn larger than
        // their pictures, close to the camera.
        const qsizetype bytesPerLine = qsizetype(std::max(1, pixels.width())) * 4;
        const QSize sized = pixels.size().expandedTo(QSize(1, 1));
        auto returned
            = std::make_unique<ReturnedBuffer>(ReturnedBuffer{m_spares, m_spares->take(bytesPerLine * sized.height())});
        uchar* bytes = returned->buffer.bytes.get();
        image = QImage(bytes, sized.width(), sized.height(), bytesPerLine, QImage::Format_ARGB32_Premultiplied,
                       returnBuffer, returned.release());
        image.fill(Qt::transparent);
        QPainter scaler(&image);
        scaler.setRenderHint(QPainter::SmoothPixmapTransform);
        scaler.drawImage(target.translated(-pixels.topLeft()), cut.image);
        scaler.end();
        image.setDevicePixelRatio(ratio);
        scaled.corners[size_t(index)] = QPointF(pixels.topLeft());
        scaled.bytes += image.sizeInBytes();
        m_scaledBytes += image.sizeInBytes();
        ++m_scaledFrames;
    }
    // Placed on whole device pixels, so the copy is not resampled.
    const QPointF at = box.topLeft() * ratio + scaled.corners[size_t(index)] + QPointF(0.0, bob * ratio);
    painter.drawImage(QPointF(std::round(at.x()), std::round(at.y())) / ratio, image);
}

} // namespace kestrovel
