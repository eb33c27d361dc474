#pragma once

#include "domain/grade.h"
#include "multiplayer/nearby_rider.h"
#include "ui/scene/scene_world.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrovel {

class CircuitProfile;

// The light of the scene. Only daylight exists, and it leaves the picture as it is.
enum class TimeOfDay { Day };

// What a ride page hands the scene whenever its readings change.
struct RideSceneInputs {
    double speedKmh = 0.0;
    Grade grade;
    std::optional<int> cadence; // rpm
    double draftFactor = 0.0;   // 0 to 0.5, the share of air resistance saved
    // The rider's distance; 0 or less lets the scene integrate the speed itself (the workout ride).
    double distanceMeters = 0.0;
    std::vector<NearbyRider> nearby;
    TimeOfDay timeOfDay = TimeOfDay::Day;
    // The world is the circuit video (the painted road while no video frame is on screen).
    bool video = false;
    std::optional<QColor> kitColor;
    bool focusMode = false;

    bool operator==(const RideSceneInputs&) const = default;
};

// The rider's own cyclist: the box its picture fits (the tyre on the bottom edge) and how it turns.
struct OwnRiderPlacement {
    QRectF box;
    double yaw = 0.0;  // radians, as the sprite takes it
    double lean = 0.0; // radians
    double cadence = 0.0;

    bool operator==(const OwnRiderPlacement&) const = default;
};

// Another rider as drawn: its picture's box (the tyre on the bottom edge, at wheelY) and the band above it where
// its name stands.
struct RiderPlacement {
    QString riderId;
    int gapMeters = 0;
    QRectF spriteBox;
    QRectF labelBand;
    double wheelY = 0.0;
    double scale = 0.0;
    // Across the road, a share of its half-width from its centre line (negative left).
    double lane = 0.0;
    double opacity = 1.0;
    // Empty when the rider is too small to carry a name.
    QString label;
    double labelPixelSize = 13.0;
    bool drafted = false;
    // Added to the pedalling phase, so the riders do not pedal in step.
    double phaseOffset = 0.0;

    bool operator==(const RiderPlacement&) const = default;
};

// One frame of the ride scene, laid out: what is drawn where, with no pixels yet.
struct RideSceneFrame {
    QSizeF size;
    // Focus mode: only the dark backdrop.
    bool focus = false;
    // The painted road is behind (no video frame on screen).
    bool paintedRoad = true;
    double worldDistanceMeters = 0.0;
    Grade grade;
    TimeOfDay timeOfDay = TimeOfDay::Day;
    // Where the road 30 m ahead lies across the view, for the light; 0 without the circuit camera.
    double lookAheadX = 0.0;
    double horizonY = 0.0;
    OwnRiderPlacement own;
    // Farthest first, so nearer riders are drawn over farther ones.
    std::vector<RiderPlacement> riders;
    // The draft chip's percent, when the rider drafts.
    std::optional<int> chipPercent;

    bool operator==(const RideSceneFrame&) const = default;
};

// The scene's distance: the page's when it gives one (greater than 0), else the one the scene integrated.
double sceneDistance(const RideSceneInputs& inputs, double localDistanceMeters);

// The world's distance on the scene's frames while the page gives one. The page's distance changes only at its
// controller's steps, so between them the world moves on from the last step at the current speed; a step that
// finds the world ahead or behind is caught up within a quarter of a second, never by moving the world back.
class FrameDistance {
public:
    // Farther than this from the world shown (a new ride, a jump along the route), a step is taken at once.
    static constexpr double kSnapMeters = 25.0;
    static constexpr double kEaseSeconds = 0.25;

    // Past the last step the world runs on at most this long before it waits for the next.
    static constexpr double kFarthestAheadSeconds = 1.0;

    // A distance from the page at `atSeconds` on the scene's clock; the same distance again (a refresh between
    // steps) is no new step.
    void anchor(double meters, double atSeconds);
    // A frame at `atSeconds`, dtSeconds after the previous one, riding at speedKmh.
    void advance(double atSeconds, double dtSeconds, double speedKmh);
    // The world stood still until `atSeconds` (the scene was at rest): it moves on from where it stands.
    void resume(double atSeconds);
    double meters() const { return m_shown; }

private:
    double m_anchor = 0.0;
    double m_anchorAt = 0.0;
    double m_shown = 0.0;
    bool m_anchored = false;
};

// Lays out one frame on a box of `size`. `model` is the circuit model when loaded; its camera places things only
// while `video` says a video frame is on screen, and then from the distance and drawn width of that frame. With no
// frame on screen the painted road's own perspective is used, so riders stand on the road that is drawn.
RideSceneFrame rideSceneFrame(const RideSceneInputs& inputs, QSizeF size, const CircuitProfile* model,
                              const std::optional<VideoFrameShown>& video, double localDistanceMeters = 0.0);
// The same at the world distance the scene shows on this frame, whatever distance the inputs carry.
RideSceneFrame rideSceneFrameAt(const RideSceneInputs& inputs, QSizeF size, const CircuitProfile* model,
                                const std::optional<VideoFrameShown>& video, double worldDistanceMeters);

// The lane a rider keeps while nobody is in its way, a share of the road's half-width from -0.6 (left) to 0.6, fixed
// by its id so that riders keep their places from frame to frame. A frame moves a rider off it only to keep it clear
// of a nearer one, and draws the rider being drafted straight ahead of the rider.
double riderLane(const QString& riderId);
// A fixed pedalling phase offset from 0 to 1 for a rider.
double riderPhaseOffset(const QString& riderId);
// A name from outside as one line: line breaks and other control characters become spaces.
QString oneLineName(const QString& name);
// "A RUEDA  −33%", with the minus sign.
QString draftChipText(int percent);

} // namespace kestrovel
