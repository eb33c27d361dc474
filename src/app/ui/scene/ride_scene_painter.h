#pragma once

#include "ui/kit/gaussian_blur.h"
#include "ui/scene/ride_scene_frame.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include <cstdint>
#include <vector>

class QPainter;

namespace kestrovel {

class CircuitProfile;
class CyclistSprite;
class RiderSpriteSet;
struct Theme;

// The sprites a rider layer draws; either may be missing (a test, a picture of the layout alone).
struct RiderLayerArt {
    const CyclistSprite* own = nullptr;
    const RiderSpriteSet* others = nullptr;
    // The other riders' shared pedalling phase, 0 to 1; each adds its own offset.
    double othersPhase = 0.0;
};

// Pictures of the rider layer kept from frame to frame: each rider's name label while its text, size and drafted
// flag hold, the drafted rider's glow at the sizes it was drawn at, and the draft chip. One per view; UI thread
// only, except makeGlows(), which works on values alone and may run on the pool.
class RideLayerPictures {
public:
    // The drafted rider's glow at one size: a sprite whose round glow has a radius of 2 * radiusStep device pixels.
    struct Glow {
        int radiusStep = -1;
        double ratio = 0.0;
        QImage image;
        std::uint64_t lastUse = 0;
    };
    static constexpr size_t kGlowsKept = 24;

    // The glows of these sizes, blurred and drawn; safe on any thread.
    static std::vector<Glow> makeGlows(const std::vector<int>& radiusSteps, double ratio);
    // Keeps glows made ahead, so the frame that first needs one does not make it.
    void installGlows(std::vector<Glow> glows);
    // The glow for a size, made here (its blur through the blur cache) when none was made ahead.
    const QImage& glow(int radiusStep, double ratio);

    // The sizes of the glows held, smallest first.
    std::vector<int> glowSteps() const;

    // How many label pictures were drawn afresh, and glows made while drawing.
    int labelDraws() const { return m_labelDraws; }
    int glowMisses() const { return m_glowMisses; }

private:
    friend void paintRiderLayer(QPainter&, const RideSceneFrame&, const RiderLayerArt&, RideLayerPictures&,
                                const Theme&);
    struct Label {
        QString text;
        int sizeStep = 0;
        int widthStep = 0;
        bool drafted = false;
        double ratio = 0.0;
        QImage image;
        QRectF rect; // relative to the label band's top-left
    };
    struct Chip {
        int percent = -1;
        double ratio = 0.0;
        QImage image;
    };
    Glow& keepGlow(Glow glow);

    QHash<QString, Label> m_labels;
    BlurCache m_blur{1};
    std::vector<Glow> m_glows;
    std::uint64_t m_uses = 0;
    Chip m_chip;
    int m_labelDraws = 0;
    int m_glowMisses = 0;
};

// The glow sizes the drafted rider can take on a box of `size`, over the painted road and, with the model, under
// the circuit camera: made ahead with RideLayerPictures::makeGlows().
std::vector<int> draftedGlowSteps(QSizeF size, const CircuitProfile* model, double ratio);

// The dark backdrop of focus mode over the whole box.
void paintFocusBackdrop(QPainter& painter, QSizeF size);

// What the time of day does to the picture beneath: daylight leaves it as it is.
void paintTimeOfDay(QPainter& painter, QSizeF size, TimeOfDay time, double lookAheadX);

// Everything in front of the world: the other riders with their names (the drafted one on a glow), the own cyclist
// and the draft chip; in focus mode only the backdrop.
void paintRiderLayer(QPainter& painter, const RideSceneFrame& frame, const RiderLayerArt& art,
                     RideLayerPictures& pictures, const Theme& theme);

// What moves on the rider layer from one frame to the next on the same box.
struct RiderLayerMotion {
    bool ownPedals = false;
    bool othersPedal = false;
};

// What of the rider layer differs between two frames laid out on the same box: the places of the riders that moved
// or pedal (their names and the drafted rider's glow with them), the own cyclist's while it moves, and the draft
// chip's when its figure changed.
QRegion riderLayerChange(const RideSceneFrame& before, const RideSceneFrame& after, RiderLayerMotion motion,
                         const Theme& theme);

// Where a rider's name pill is drawn, in the scene's coordinates: centred over its picture, at most as wide.
QRectF riderLabelRect(const RiderPlacement& rider, const Theme& theme);
// Where the draft chip is drawn on a box of `size`: centred, 10 px below the top.
QRectF draftChipRect(QSizeF size, int percent, const Theme& theme);

} // namespace kestrovel
