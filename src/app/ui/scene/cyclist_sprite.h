#pragma once

#include "ui/scene/projective_draw.h"
#include "ui/scene/sprite_pictures.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace kestrovel {

// What a cyclist sprite shows; the scene and the kit preview fill it.
struct CyclistSpriteConfig {
    double cadence = 0.0; // rpm
    int frameCount = 30;
    QString prefix;    // asset key up to the frame number, e.g. "assets/sprites_rear/cyclist_"
    double lean = 0.0; // radians, in the picture plane
    double yaw = 0.0;  // radians, about the vertical axis with perspective
    double bob = 1.0;  // amplitude factor
    std::optional<QColor> kitColor;
    bool jerseyLayer = false;

    bool operator==(const CyclistSpriteConfig&) const = default;
};

// What a sprite keeps of its decoded pictures besides the ones it draws.
enum class SpriteSources {
    // The decoded frames and jersey layers, so that a new kit colour is laid on at the next paint.
    Keep,
    // Only the frames' sizes, for a sprite whose kit colour rarely changes (the ride scene's, tens of megabytes at
    // screen height): a new colour asks for a new decode, and the old colour shows until it is installed.
    Release,
};

// A cyclist seen from behind, animated from one crank revolution of pictures: one pass per revolution at the rider's
// cadence, with a small bob, optional turn and lean, and for the own rider a jersey layer tinted with the kit colour.
// The owner drives time with tick() and, after each layout, has the pictures decoded for the height it draws at;
// the sprite never reads a clock. UI thread only; its pictures are decoded by decodeSpritePictures(), which an owner
// on screen runs on Qt's thread pool (CyclistSpriteView), and come back through install().
class CyclistSprite {
public:
    static constexpr double kUnboundedHeight = 180.0;
    static constexpr const char* kJerseyTintDefault = "#2B2F3A";

    explicit CyclistSprite(CyclistSpriteConfig config, SpriteSources sources = SpriteSources::Keep);

    const CyclistSpriteConfig& config() const { return m_config; }
    // New values from the owner. When the prefix, the frame count or the jersey layer changes, the frame set is
    // rebuilt and the next requestDecode() or fitHeight() decodes it again at any height; until then the old
    // pictures keep showing. A sprite that released its sources treats a new kit colour the same way.
    void setConfig(CyclistSpriteConfig config);

    // The ticker's time in seconds since it started; advances the pedalling phase.
    void tick(double elapsedSeconds);
    double phase() const { return m_phase; }
    int frameIndex() const;
    // Pixels the picture moves down (negative: up) in a box h high.
    double bobOffset(double h) const;

    // Whether the decoded frames and jersey layers are held (SpriteSources::Keep, or pictures still to compose).
    bool holdsSources() const { return !m_frameImages.empty(); }

    // Whether the pictures should be decoded again for h times the device pixel ratio: that height differs by
    // 15 % or more from the one last asked for, nothing was asked for yet, or the frame set has changed since.
    bool needsDecode(double h, double devicePixelRatio) const;
    // When needsDecode(), what to decode (decodeSpritePictures()) for that height, as the newest request: the
    // result of any earlier one is dropped by install(). The pictures shown stay until the result is installed.
    std::optional<SpriteDecodeRequest> requestDecode(double h, double devicePixelRatio);
    // Shows the decoded pictures when they answer the newest request and returns true; an overtaken result
    // changes nothing and returns false. With `replaced`, the pictures they take the place of are moved there
    // rather than freed here: letting go of tens of megabytes takes the UI thread milliseconds.
    bool install(SpritePictures pictures, std::vector<QImage>* replaced = nullptr);
    // requestDecode(), decoded on the calling thread and installed: for drawing off screen (an image, a test). A
    // sprite on screen decodes on the pool instead, as CyclistSpriteView does. Returns whether it decoded.
    bool fitHeight(double h, double devicePixelRatio);
    bool loaded() const { return m_loaded; }
    // The device-pixel height of the pictures installed.
    std::optional<int> decodeHeight() const { return m_decodeHeight; }

    // The current frame (or a progress ring while not loaded), scaled to fit `box`, bobbing, turned and leaned
    // about the box's bottom centre.
    void paint(QPainter& painter, const QRectF& box) const;

    const QStringList& framePaths() const { return m_frames; }
    const QStringList& jerseyPaths() const { return m_jerseyPaths; }

    // The jersey layer of a frame: the last "cyclist_" of the path becomes "ropa_".
    static QString jerseyLayerPath(const QString& framePath);
    // The height a sprite is laid out at: the available height, or 180 when that is unbounded or not positive.
    static double layoutHeight(double available);
    // The bob, yaw and lean of a picture drawn in `box`, pivoting on the box's bottom centre.
    static QTransform spriteTransform(const QRectF& box, double bobPx, double yaw, double lean);

private:
    void buildPaths();
    QColor jerseyTint() const;
    const SpritePicture& picture(int index) const;
    void forgetPictures();

    // A turned or leaning frame drawn once and kept while the turn stays the same, for its frame.
    struct Turned {
        QImage image;
        QPointF corner; // where its top-left goes, in the painter's coordinates, before the bob
        QRectF box;
        double ratio = 0.0;
        std::int64_t yawStep = 0;
        std::int64_t leanStep = 0;
        bool built = false;
    };

    CyclistSpriteConfig m_config;
    SpriteSources m_sources = SpriteSources::Keep;
    QStringList m_frames;
    QStringList m_jerseyPaths;
    double m_phase = 0.0;
    double m_lastElapsed = 0.0;
    bool m_loaded = false;
    std::optional<int> m_decodeHeight;
    // The newest request: its height, its ticket, and whether the frame set has changed after it.
    std::optional<int> m_requestedHeight;
    std::uint64_t m_ticket = 0;
    bool m_setChanged = false;
    // The installed frames' sizes (empty for a frame that could not be read), and the frames and jersey layers
    // themselves unless released.
    std::vector<QSize> m_frameSizes;
    std::vector<QImage> m_frameImages;
    std::vector<QImage> m_jerseyImages;
    // Made with the decode, or on first use after the kit colour changes: a turned or leaning picture costs per
    // pixel drawn, so the jersey is laid on once and the empty margins are cut away.
    mutable std::vector<std::optional<SpritePicture>> m_pictures;
    mutable std::vector<Turned> m_turned;
};

} // namespace kestrovel
