#pragma once

#include "ui/scene/projective_draw.h"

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

// A cyclist seen from behind, animated from one crank revolution of pictures: one pass per revolution at the rider's
// cadence, with a small bob, optional turn and lean, and for the own rider a jersey layer tinted with the kit colour.
// The owner drives time with tick() and calls fitHeight() after each layout; the sprite never reads a clock.
// UI thread only (the decoded pictures are shared through the process's pixmap cache).
class CyclistSprite {
public:
    static constexpr double kUnboundedHeight = 180.0;
    static constexpr const char* kJerseyTintDefault = "#2B2F3A";

    explicit CyclistSprite(CyclistSpriteConfig config);

    const CyclistSpriteConfig& config() const { return m_config; }
    // New values from the owner; the frame set is rebuilt (and decoded again) only when the prefix, the frame
    // count or the jersey layer changes.
    void setConfig(CyclistSpriteConfig config);

    // The ticker's time in seconds since it started; advances the pedalling phase.
    void tick(double elapsedSeconds);
    double phase() const { return m_phase; }
    int frameIndex() const;
    // Pixels the picture moves down (negative: up) in a box h high.
    double bobOffset(double h) const;

    // Decodes every picture at h times the device pixel ratio when that differs by 15 % or more from the height
    // last decoded (or nothing was decoded yet). Returns whether it decoded; the sprite is loaded afterwards.
    bool fitHeight(double h, double devicePixelRatio);
    bool needsDecode(double h, double devicePixelRatio) const;
    bool loaded() const { return m_loaded; }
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
    void preload();
    struct Picture {
        QImage image;                // the frame with its tinted jersey, cut to what is not transparent
        QPoint offset;               // of the cut within the frame, in decoded pixels
        std::vector<OpaqueRow> rows; // of the cut
        bool built = false;
    };
    const Picture& picture(int index) const;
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
    QStringList m_frames;
    QStringList m_jerseyPaths;
    double m_phase = 0.0;
    double m_lastElapsed = 0.0;
    bool m_loaded = false;
    std::optional<int> m_decodeHeight;
    std::vector<QImage> m_frameImages;
    std::vector<QImage> m_jerseyImages;
    // Built on first use: a turned or leaning picture costs per pixel drawn, so the jersey is laid on once and the
    // empty margins are cut away.
    mutable std::vector<Picture> m_pictures;
    mutable std::vector<Turned> m_turned;
};

// A layer multiplied by a colour: each colour channel scaled by the colour's, transparency kept as it was, so only
// the layer's own pixels take the tint.
QImage multiplyTint(const QImage& layer, const QColor& colour);

} // namespace kestrovel
