#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/scene/scene_world.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace kestrovel {

class DisplaySleep;
class ExitHooks;
class VideoOutput;
class VideoPlayer;

// The playback rate that follows a rider at `speedKmh` on a video filmed at 30 km/h, closing `lagSeconds` (positive
// when the video is behind): the correction is at most ±0.4 and the rate stays within 0.05 to 4.
double followRate(double speedKmh, double lagSeconds);
// The signed shortest way from `position` to `target` on a video of `duration` looping for ever, in
// (-duration / 2, duration / 2]; positive when the video is behind. 0 for a duration of 0 or less.
double videoLagSeconds(double target, double position, double duration);

// What a route video needs from the app: the host's player and display-sleep prevention (either may be none), the
// root's exit hook, and the run's clock and timers. All borrowed; they outlive every world.
struct RouteVideoServices {
    VideoOutput* output = nullptr;
    DisplaySleep* displaySleep = nullptr;
    ExitHooks* exitHooks = nullptr;
    const Clock* clock = nullptr;
    Scheduler* scheduler = nullptr;
};

// The circuit video behind a ride, kept in step with the rider. Every 250 ms it pauses the video while the rider
// stands still, jumps when the video has drifted more than 3 s from the rider's place on the lap, and otherwise
// sets the rate that follows the speed and closes small gaps. The scene keeps drawing the painted road until the
// first frame is drawn; a player that fails, even after it opened, falls back to the painted road for good. The
// display is kept awake only while the video plays.
//
// The player is stopped and released once: when the world is destroyed (the scene goes) or when the app quits
// through the exit hook, whichever comes first. UI thread only.
class RouteVideoWorld final : public QObject, public VideoWorld {
    Q_OBJECT
public:
    static constexpr Millis kFollowInterval{250};
    static constexpr double kReferenceKmh = 30.0;
    // Drifts beyond this are closed with a seek rather than a faster rate.
    static constexpr double kSeekBeyondSeconds = 3.0;

    // Opens `file` in `player` at once. An empty file name or no player falls back at once.
    RouteVideoWorld(std::unique_ptr<VideoPlayer> player, const QString& file, const RouteVideoServices& services,
                    QWidget* parent);
    ~RouteVideoWorld() override;

    QWidget* view() override;
    void setRide(double speedKmh, double distanceMeters, double lapMeters) override;
    void setRiderLayer(RiderLayerPainter painter) override;
    bool showsVideo() const override { return m_showsVideo; }
    void repaint() override;

    bool hasFallenBack() const override { return m_fellBack || m_shutDown; }
    bool isShutDown() const { return m_shutDown; }
    double lastRate() const { return m_lastRate; }
    // The frame the view would draw now: the lap place of the player's position.
    VideoFrameShown frameShown(QSize size) const;

    // Stops and releases the player; only the first call does anything.
    void shutDown();
    // Wired to the application's state: a window minimised or hidden pauses the video until it is back; a window
    // that merely lost the focus goes on playing.
    void setApplicationState(Qt::ApplicationState state);

Q_SIGNALS:
    // showsVideo() changed: the first frame was drawn, or the video fell back.
    void showsVideoChanged(bool showsVideo);

private:
    void follow();
    void fallBack(const QString& reason);
    void onPlayingChanged(bool playing);
    void onFrameReady();
    void onFrameDrawn();
    void holdDisplay(bool hold);

    std::unique_ptr<VideoPlayer> m_player;
    RouteVideoServices m_services;
    QPointer<QWidget> m_view;
    RiderLayerPainter m_riderLayer;
    TimerHandle m_followTimer;
    double m_speedKmh = 0.0;
    double m_distanceMeters = 0.0;
    double m_lapMeters = 0.0;
    double m_lastRate = 1.0;
    MonoTime m_openedAt{};
    bool m_seekPending = false;
    bool m_inBackground = false;
    bool m_holdingDisplay = false;
    bool m_showsVideo = false;
    bool m_fellBack = false;
    bool m_shutDown = false;
};

// The route video of the app's assets, opened in a player of `services.output`; the factory gives none where no
// player can be made or the video file is missing, and the scene then draws the painted road.
VideoWorldFactory makeRouteVideoWorldFactory(const RouteVideoServices& services);

} // namespace kestrovel
