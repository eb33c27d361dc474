#pragma once

#include "domain/grade.h"

#include <QColor>
#include <QRegion>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace kestrovel {

// The painted road: a dusk landscape seen from a camera 4 m behind the rider, a road that bends and rises with the
// distance, and trees, bushes and poles at fixed places along it. It depends on the distance and the grade alone.
struct ScenePainter {
    double distanceMeters = 0.0;
    Grade grade;

    bool operator==(const ScenePainter&) const = default;
    // A new painter repaints when either value changed.
    bool shouldRepaint(const ScenePainter& previous) const { return !(*this == previous); }
};

// Layers that do not change from frame to frame (the sky with its sun, one picture of each cloud layer, the
// vignette), kept between frames and drawn again only when the size, the horizon or the pixel ratio changes; and the
// sky band as shown, with its clouds and ridges, drawn again only when a cloud or a ridge has moved. One cache per
// view; UI thread only.
class SceneLayerCache {
public:
    SceneLayerCache();
    ~SceneLayerCache();
    SceneLayerCache(const SceneLayerCache&) = delete;
    SceneLayerCache& operator=(const SceneLayerCache&) = delete;

    // How many times the sky was drawn afresh (the clouds' pictures with it when the width changed).
    int builds() const;

    struct Layers;
    Layers& layers() { return *m_layers; }

private:
    std::unique_ptr<Layers> m_layers;
};

// Paints the whole box; the painter never reads a clock.
void paintScene(QPainter& painter, QSizeF size, const ScenePainter& scene, SceneLayerCache& cache);

// What of the painted road differs when the distance moves from `before` to `after` on one box at one grade: the
// band from the highest road row down to the bottom edge, the ridges once they slid by a quarter of a pixel, and the
// clouds that moved by a pixel. The sky, the sun and the vignette never change with the distance.
QRegion sceneChange(QSizeF size, Grade grade, double before, double after, double ratio);

// The horizon for a grade: climbing lowers it, descending raises it, never outside 24 % to 56 % of the height.
double sceneHorizonY(Grade grade, double height);
// The road's sideways bend in pixels z metres ahead of distance s on a box w wide; riders drawn over the road use it
// too, so they stay on it.
double roadCurveDx(double s, double z, double w);
// A tree, bush or pole beside the road, where it touches the ground.
struct RoadsideObject {
    enum class Kind { Tree, Bush, Pole };

    Kind kind = Kind::Tree;
    std::int64_t slot = 0; // one slot every 13 m of the world
    int side = -1;         // -1 left, +1 right
    double x = 0.0;
    double y = 0.0;
    double size = 0.0;  // pixels
    double shade = 0.0; // the slot's number from 0 to 0.999; a tree's leaves darken with it
    double fog = 0.0;   // 0 near to 1 far

    bool operator==(const RoadsideObject&) const = default;
};

// The objects in view from distance s on a box of `size`, far to near, left before right in each slot. The same
// distance always gives the same objects in the same places.
std::vector<RoadsideObject> roadsideObjects(double s, QSizeF size, Grade grade);

// The fixed pseudo-random number of a roadside slot and side (key = 2 * slot, plus 1 on the right), in 31 bits.
std::uint32_t roadsideHash(std::int64_t key);

} // namespace kestrovel

namespace kestrovel {

// The painted road's colours, for whatever draws the same road another way: the circuit video's generator.
struct PaintedRoadColours {
    QColor skyTop, skyMiddle, skyHorizon;
    QColor sunGlow, sun;
    QColor farRidge, nearRidge;
    QColor ground, grassStripe;
    QColor kerbStripe, kerb;
    QColor asphaltStripe, asphalt, track, centreLine;
    // What far rows fade toward.
    QColor haze;
};
const PaintedRoadColours& paintedRoadColours();

// One roadside object as the painted road draws it: a tree, a bush or a pole at its base point.
void paintRoadsideObject(QPainter& painter, const RoadsideObject& object);

} // namespace kestrovel
