#pragma once

#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QWidget;

namespace kestrovel {

// A frame of the circuit video on screen: where the riders must stand is read from it, not from the rider.
struct VideoFrameShown {
    // The video's width as drawn: it fills the box cropped, so on a box narrower than its aspect it is wider.
    double drawnWidth = 0.0;
    // The distance along the lap, in metres, that the frame on screen shows.
    double lapDistanceMeters = 0.0;

    bool operator==(const VideoFrameShown&) const = default;
};

// Draws what stands in front of the world (the other riders, the own cyclist, the chip) over a box of `size`.
// `video` is the frame on screen, or none when the painted road is behind.
using RiderLayerPainter = std::function<void(QPainter&, QSize size, const std::optional<VideoFrameShown>& video)>;

// The circuit video as the ride scene holds it. The scene hands it the ride on every frame; while it shows a video
// frame its view covers the scene and draws that frame with the rider layer over it. Until its first frame is drawn,
// and for good once it has fallen back, the scene draws the painted road itself. The view stays shown over the scene
// while a frame may still come, see-through until the first: a video view that is never shown never starts.
class VideoWorld {
public:
    virtual ~VideoWorld() = default;

    // The widget that covers the scene while a frame is shown; a child of the parent the factory was given.
    virtual QWidget* view() = 0;
    // `lapMeters` is 0 while there is no circuit model: the video then follows the speed only.
    virtual void setRide(double speedKmh, double distanceMeters, double lapMeters) = 0;
    virtual void setRiderLayer(RiderLayerPainter painter) = 0;
    // True from the first drawn frame until the video falls back for good.
    virtual bool showsVideo() const = 0;
    // The video failed or was shut down: no frame will come, and the view is hidden for good.
    virtual bool hasFallenBack() const = 0;
    // Draws the frame on screen again with the rider layer over it; the scene calls it once per frame.
    virtual void repaint() = 0;
};

// Makes the video world for a scene, or none where no video can play (no player, no GL, turned off).
using VideoWorldFactory = std::function<std::unique_ptr<VideoWorld>(QWidget* parent)>;

} // namespace kestrovel
