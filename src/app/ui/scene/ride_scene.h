#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/theme.h"
#include "ui/scene/circuit_profile.h"
#include "ui/scene/cyclist_sprite.h"
#include "ui/scene/frame_ticker.h"
#include "ui/scene/ride_scene_frame.h"
#include "ui/scene/ride_scene_painter.h"
#include "ui/scene/rider_sprite_set.h"
#include "ui/scene/scene_painter.h"
#include "ui/scene/scene_world.h"
#include "ui/scene/sprite_decoding.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestrovel {

// The picture behind both rides: the world (the circuit video while it shows a frame, the painted road otherwise),
// the other riders at their gaps, the own cyclist and the draft chip. One frame ticker drives the scene and every
// sprite, and only while something moves (the rider rides or pedals): at rest the scene asks for no frames. A
// frame marks only what moved for repainting, so what lies over the still sky is not composed again. The layout of
// each frame is rideSceneFrameAt(), the drawing paintRiderLayer(). Pictures are decoded on Qt's
// thread pool, the riders' set when the scene starts and the own cyclist's after a frame whose height asks for it;
// the drafted rider's glows are made there too, for each size of the scene.
// UI thread only; the clock, the scheduler and whatever the options' functions capture must outlive it.
class RideScene : public QWidget {
    Q_OBJECT
public:
    // Answers the 3D circuit's model once it has loaded, or nothing when it never will.
    using CircuitSource = std::function<QCoro::Task<std::optional<CircuitProfile>>()>;
    // Decodes one request on the pool; it must not reach back into the scene.
    using Decoder = SpriteDecoder;

    // A frame's step longer than this (a suspend, a blocked loop) counts as this much, so a stall never moves the
    // rider on by the whole stall.
    static constexpr double kMaxFrameStepSeconds = 0.25;
    static constexpr const char* kOwnPrefix = "assets/sprites_rear_giro/cyclist_";

    struct Options {
        const Clock& clock;
        Scheduler& scheduler;
        // Asked once, the first time the inputs turn the video on.
        CircuitSource circuit;
        // Used only when the inputs turn the video on; none, or a factory that makes none, leaves the painted road.
        VideoWorldFactory videoWorld;
        Theme theme;
        Decoder decoder = decodeSpritePictures;
    };

    explicit RideScene(Options options, QWidget* parent = nullptr);
    ~RideScene() override;

    // The page's values, whenever its readings change.
    void setInputs(RideSceneInputs inputs);
    const RideSceneInputs& inputs() const { return m_inputs; }

    // The distance the scene integrated from the speed, read while the page gives none.
    double localDistanceMeters() const { return m_localDistance; }
    // The world's distance on this frame: the page's, moved on at the speed since its last step, or the local one.
    double sceneDistanceMeters() const;
    // Whether the frame ticker runs: the rider rides or pedals, and focus mode is off.
    bool isMoving() const { return m_ticker.isRunning(); }
    // What the last change marked for repainting, the whole scene included.
    const QRegion& lastFrameRegion() const { return m_lastFrameRegion; }
    const std::optional<CircuitProfile>& circuitModel() const { return m_model; }
    // Whether the video world's view covers the scene now.
    bool showsVideo() const;
    // The frame as the rider layer lays it out over this box with the world on screen now (the painted road when
    // the video shows no frame; what the video world hands the painter is known only while it draws).
    RideSceneFrame currentFrame() const;

    const CyclistSprite& ownSprite() const { return m_own; }
    const RiderSpriteSet& riderSprites() const { return m_riders; }
    const RideLayerPictures& layerPictures() const { return m_pictures; }

    // The painter the video world draws over its frame; the scene uses the same one over the painted road.
    RiderLayerPainter riderLayerPainter();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onTick(double elapsedSeconds);
    void ensureVideo();
    void updateTicker();
    // `motion` says what the frame moved; none asks for the whole scene.
    void syncWorld(std::optional<RiderLayerMotion> motion = std::nullopt);
    void markChanged(std::optional<RiderLayerMotion> motion);
    void paintRiderLayerOver(QPainter& painter, QSize size, const std::optional<VideoFrameShown>& video);
    void afterPaint();
    QCoro::Task<> loadModel();
    QCoro::Task<> decodeRiders();
    QCoro::Task<> decodeOwn(SpriteDecodeRequest request);
    QCoro::Task<> prepareGlows(std::vector<int> steps, double ratio);

    Options m_options;
    RideSceneInputs m_inputs;
    FrameTicker m_ticker;
    double m_lastElapsed = 0.0;
    double m_localDistance = 0.0;
    FrameDistance m_frameDistance;
    double m_othersPhase = 0.0;
    // The layout last marked for repainting, what a moving frame compares with.
    std::optional<RideSceneFrame> m_marked;
    QRegion m_lastFrameRegion;
    std::optional<CircuitProfile> m_model;
    bool m_askedModel = false;
    bool m_triedVideo = false;
    std::unique_ptr<VideoWorld> m_video;
    CyclistSprite m_own;
    RiderSpriteSet m_riders;
    RideLayerPictures m_pictures;
    SceneLayerCache m_roadLayers;
    TimerHandle m_afterFrame;
    // The box, pixel ratio and world (under the circuit camera or not) the drafted rider's glows were last made for.
    struct GlowKey {
        QSize size;
        double ratio = 0.0;
        bool model = false;
        bool operator==(const GlowKey&) const = default;
    };
    std::optional<GlowKey> m_glowKey;
};

} // namespace kestrovel
