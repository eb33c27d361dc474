#pragma once

#include "ui/scene/sprite_pictures.h"

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace kestrovel {

struct ScaledFrameBuffers;

// The one set of pictures that every other rider on the scene is drawn from: decoded once, off the UI thread, at a
// few fixed heights, and drawn scaled from the nearest height at or above the one asked for. Each rider brings its
// own pedalling phase. Each frame is scaled once to the device-pixel size of a rider's box and kept while riders
// are drawn at that size (a rider's size changes only with its whole-metre gap), so a frame is a plain copy; the
// sizes used least recently are let go past a memory budget. UI thread only; the decoding runs on values
// (decodeSpritePictures() per request).
class RiderSpriteSet {
public:
    static constexpr const char* kPrefix = "assets/sprites_rear/cyclist_";
    static constexpr int kFrameCount = 30;
    static constexpr double kCadence = 85.0;
    static constexpr double kBob = 0.5;

    // What to decode, one request per fixed height, smallest first.
    static std::vector<SpriteDecodeRequest> requests(const QString& prefix = QString::fromLatin1(kPrefix));

    // Takes the decoded sets (any order). The full frames are let go; only their sizes and the cut pictures stay.
    void install(std::vector<SpritePictures> sets);
    bool loaded() const { return !m_sets.empty(); }
    // The device-pixel heights held, smallest first.
    std::vector<int> heights() const;

    // The frame of `phase` (0 to 1 of a crank turn) fitted to `box`, tyre on its bottom edge, with the bob of an
    // 85 rpm rider. Nothing before the pictures are installed.
    void paint(QPainter& painter, const QRectF& box, double phase) const;
    // Pixels the picture moves down (negative: up) in a box h high at `phase`.
    static double bobOffset(double h, double phase);
    // The held height a box of `devicePixels` is drawn from.
    int heightFor(double devicePixels) const;
    // How many frames were scaled to a box's size, and the bytes of those kept.
    int scaledFrames() const { return m_scaledFrames; }
    std::int64_t scaledBytes() const { return m_scaledBytes; }
    // How many scaled frames were drawn into the pixels of a size let go rather than into fresh memory, and the
    // bytes of such pixels waiting to be taken again.
    int reusedBuffers() const;
    std::int64_t spareBytes() const;

    static constexpr std::int64_t kScaledBudgetBytes = 48ll << 20;
    static constexpr std::int64_t kSpareBudgetBytes = 16ll << 20;

    RiderSpriteSet();
    ~RiderSpriteSet();
    RiderSpriteSet(const RiderSpriteSet&) = delete;
    RiderSpriteSet& operator=(const RiderSpriteSet&) = delete;

private:
    struct Set {
        int height = 0;
        std::vector<QSize> frameSizes;
        std::vector<SpritePicture> pictures;
    };
    // The frames scaled to one box size in device pixels, made as they are first drawn.
    struct Scaled {
        QSize box;
        double ratio = 0.0;
        std::vector<QImage> frames;
        std::vector<QPointF> corners; // of each frame within the box, in device pixels
        std::uint64_t lastUse = 0;
        std::int64_t bytes = 0;
    };
    const Set& setFor(double devicePixels) const;
    Scaled& scaledFor(QSize box, double ratio) const;

    // Pixel buffers handed back by the scaled frames of sizes let go. Shared with those frames' images, which
    // return their buffer here when their last copy goes, or free it once the set has gone.
    std::shared_ptr<ScaledFrameBuffers> m_spares;
    std::vector<Set> m_sets;
    mutable std::vector<Scaled> m_scaled;
    mutable std::uint64_t m_uses = 0;
    mutable int m_scaledFrames = 0;
    mutable std::int64_t m_scaledBytes = 0;
};

} // namespace kestrovel
