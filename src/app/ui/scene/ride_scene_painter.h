#pragma once

#include "ui/kit/gaussian_blur.h"
#include "ui/scene/ride_scene_frame.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace kestrovel {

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
// flag hold, the drafted rider's glow and the draft chip. One per view; UI thread only.
class RideLayerPictures {
public:
    // How many label pictures were drawn afresh.
    int labelDraws() const { return m_labelDraws; }
    int glowMisses() const { return m_glow.misses(); }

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
    QHash<QString, Label> m_labels;
    BlurCache m_glow{2};
    Chip m_chip;
    int m_labelDraws = 0;
};

// The dark backdrop of focus mode over the whole box.
void paintFocusBackdrop(QPainter& painter, QSizeF size);

// What the time of day does to the picture beneath: daylight leaves it as it is.
void paintTimeOfDay(QPainter& painter, QSizeF size, TimeOfDay time, double lookAheadX);

// Everything in front of the world: the other riders with their names (the drafted one on a glow), the own cyclist
// and the draft chip; in focus mode only the backdrop.
void paintRiderLayer(QPainter& painter, const RideSceneFrame& frame, const RiderLayerArt& art,
                     RideLayerPictures& pictures, const Theme& theme);

// Where a rider's name pill is drawn, in the scene's coordinates: centred over its picture, at most as wide.
QRectF riderLabelRect(const RiderPlacement& rider, const Theme& theme);
// Where the draft chip is drawn on a box of `size`: centred, 10 px below the top.
QRectF draftChipRect(QSizeF size, int percent, const Theme& theme);

} // namespace kestrovel
