/*
 * Runs a loop between a ride and a video player: setRide() merely stores the ride's numbers, and
 * the periodic follow() compares the place on the lap with the player's position, then pauses,
 * seeks or changes the rate. The player answers through signals that drive repaints, the switch to
 * showing the video, the display hold and the fallback. Fallback, app exit and destruction all end
 * in shutDown(), which leaves m_player null, so later calls test the pointer or the m_fellBack and
 * m_shutDown flags before using it.
 */
#include "ui/scene/route_video_world.h"

#include "core/log.h"
#include "platform/display_sleep.h"
#include "platform/video_output.h"
#include "ui/kit/exit_hooks.h"
#include "ui/scene/asset_path.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kStandStillKmh = 0.5;
constexpr double kRateStep = 0.01;

// A position or duration that is not finite becomes 0, which the callers treat as a duration not
// yet known.
double wholeMillis(double seconds)
{
    return std::isfinite(seconds) ? std::round(seconds * 1000.0) / 1000.0 : 0.0;
}

// Needs a lap above 0, which callers check. fmod keeps the sign of the distance, so -50 m on a 400
// m lap gives -50 and then 350.
double lapPlace(double distance, double lap)
{
    double q = std::fmod(std::isfinite(distance) ? distance : 0.0, lap);
    if (q < 0.0)
        q += lap;
    // A tiny negative remainder plus the lap can round to the lap itself, which is the same place
    // as 0.
    return q >= lap ? 0.0 : q;
}

} // namespace

double followRate(double speedKmh, double lagSeconds)
{
    const double speed = std::isfinite(speedKmh) ? speedKmh : 0.0;
    const double lag = std::isfinite(lagSeconds) ? lagSeconds : 0.0;
    // At 36 km/h and 1 s behind this gives 1.2 + 0.25 = 1.45. The correction reaches its limit at
    // a lag of 1.6 s, and the lower bound keeps the rate positive when a slow rider's video is
    // ahead.
    return std::clamp(speed / RouteVideoWorld::kReferenceKmh + std::clamp(0.25 * lag, -0.4, 0.4), 0.05, 4.0);
}

double videoLagSeconds(double target, double position, double duration)
{
    if (!(duration > 0.0) || !std::isfinite(duration) || !std::isfinite(target) || !std::isfinite(position))
        return 0.0;
    // With a 100 s video, target 2 and position 98 leave -96, which wraps to 4: the video is 4 s
    // behind across the loop point. Swapped, 96 exceeds half the duration and becomes -4.
    double r = std::fmod(target - position, duration);
    if (r < 0.0)
        r += duration;
    if (r >= duration)
        r = 0.0;
    if (r > duration / 2.0)
        r -= duration;
    if (r < -duration / 2.0)
        r += duration;
    return r;
}

RouteVideoWorld::RouteVideoWorld(std::unique_ptr<VideoPlayer> player, const QString& file,
                                 const RouteVideoServices& services, QWidget* parent) :
    m_player(std::move(player)),
    m_services(services)
{
    Q_ASSERT(m_services.scheduler);
    // No signal is sent here, since nobody can be connected yet; hasFallenBack() tells the caller
    // instead, and view() stays null.
    if (!m_player || file.isEmpty()) {
        m_player.reset();
        m_fellBack = true;
        return;
    }
    // The view is see-through until its first frame, so the scene's own painted road and riders show until then.
    m_view = m_player->createView(parent, [this](QPainter& painter, QSize size) {
        if (m_riderLayer && m_showsVideo)
            m_riderLayer(painter, size, frameShown(size));
    });
    connect(m_player.get(), &VideoPlayer::failed, this, &RouteVideoWorld::fallBack);
    connect(m_player.get(), &VideoPlayer::playingChanged, this, &RouteVideoWorld::onPlayingChanged);
    connect(m_player.get(), &VideoPlayer::frameReady, this, &RouteVideoWorld::onFrameReady);
    connect(m_player.get(), &VideoPlayer::frameDrawn, this, &RouteVideoWorld::onFrameDrawn);
    connect(m_player.get(), &VideoPlayer::seekDone, this, [this] { m_seekPending = false; });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &RouteVideoWorld::setApplicationState);

    // Read before open(), so the logged wait includes the time that call takes.
    if (m_services.clock)
        m_openedAt = m_services.clock->monotonic();
    m_player->open(file);
    m_followTimer = m_services.scheduler->periodic(kFollowInterval, [this] { follow(); });
    if (m_services.exitHooks) {
        // The hook holds a QPointer rather than a bare this, and the destructor removes it under
        // the same key.
        m_services.exitHooks->add(this, QStringLiteral("route video"), [self = QPointer(this)]() -> QCoro::Task<> {
            if (self)
                self->shutDown();
            co_return;
        });
    }
}

RouteVideoWorld::~RouteVideoWorld()
{
    if (m_services.exitHooks)
        m_services.exitHooks->remove(this);
    m_followTimer.cancel();
    shutDown();
    // A parent widget may have deleted the view already; the QPointer is then null and the delete
    // does nothing.
    delete m_view.data();
}

QWidget* RouteVideoWorld::view()
{
    return m_view.data();
}

void RouteVideoWorld::setRide(double speedKmh, double distanceMeters, double lapMeters)
{
    m_speedKmh = speedKmh;
    m_distanceMeters = distanceMeters;
    // A lap of 0 means unknown: follow() then sets the rate from the speed alone and does not
    // seek.
    m_lapMeters = std::isfinite(lapMeters) ? std::max(lapMeters, 0.0) : 0.0;
}

void RouteVideoWorld::setRiderLayer(RiderLayerPainter painter)
{
    m_riderLayer = std::move(painter);
}

void RouteVideoWorld::repaint()
{
    if (m_view && m_view->isVisible())
        m_view->update();
}

VideoFrameShown RouteVideoWorld::frameShown(QSize size) const
{
    VideoFrameShown shown;
    const double aspect = m_player ? m_player->aspect() : 0.0;
    // The picture fills the height and may be wider than the view: 800 by 600 at an aspect of 1.5
    // gives 900.
    shown.drawnWidth = std::max<double>(size.width(), aspect > 0.0 ? size.height() * aspect : 0.0);
    if (!m_player)
        return shown;
    const double duration = wholeMillis(m_player->durationSeconds());
    if (m_lapMeters > 0.0 && duration > 0.0)
        shown.lapDistanceMeters = lapPlace(wholeMillis(m_player->positionSeconds()) / duration * m_lapMeters,
                                           m_lapMeters);
    return shown;
}

void RouteVideoWorld::follow()
{
    if (!m_player || m_shutDown || m_fellBack)
        return;
    // NaN fails the first comparison, so it needs the second test to count as standing still.
    if (m_speedKmh < kStandStillKmh || !std::isfinite(m_speedKmh)) {
        if (m_player->isPlaying())
            m_player->pause();
        return;
    }
    double lag = 0.0;
    const double duration = wholeMillis(m_player->durationSeconds());
    // While a seek is under way the position is still the old one: reading it would seek again and again on a
    // machine slower than the step.
    if (m_lapMeters > 0.0 && duration > 0.0 && !m_seekPending) {
        // The whole video stands for one lap: 100 m into 400 m on a 120 s video is 30 s.
        const double target = lapPlace(m_distanceMeters, m_lapMeters) / m_lapMeters * duration;
        lag = videoLagSeconds(target, wholeMillis(m_player->positionSeconds()), duration);
        if (std::abs(lag) > kSeekBeyondSeconds) {
            // Set before the call, so a seekDone sent from within seek() is not overwritten.
            m_seekPending = true;
            m_player->seek(wholeMillis(target));
            lag = 0.0;
        }
    }
    const double rate = followRate(m_speedKmh, lag);
    // Compared with the last rate sent, not the last one computed, so small changes add up until
    // they are passed on.
    if (std::abs(rate - m_lastRate) >= kRateStep) {
        m_lastRate = rate;
        m_player->setRate(rate);
    }
    // Minimised or hidden, the video stays paused until the window is back.
    if (!m_player->isPlaying() && !m_inBackground)
        m_player->play();
}

void RouteVideoWorld::fallBack(const QString& reason)
{
    if (m_fellBack)
        return;
    logLine(QStringLiteral("Video: falling back to the painted road: %1").arg(reason));
    m_fellBack = true;
    const bool wasShowing = m_showsVideo;
    m_showsVideo = false;
    if (m_view)
        m_view->hide();
    shutDown();
    // Sent last, when the flags are settled and the player is gone, and only if the video had been
    // showing.
    if (wasShowing)
        Q_EMIT showsVideoChanged(false);
}

void RouteVideoWorld::onPlayingChanged(bool playing)
{
    holdDisplay(playing && !m_fellBack && !m_shutDown);
}

void RouteVideoWorld::onFrameReady()
{
    if (m_fellBack || m_shutDown || !m_view)
        return;
    m_view->update();
}

void RouteVideoWorld::onFrameDrawn()
{
    if (m_showsVideo || m_fellBack || m_shutDown)
        return;
    m_showsVideo = true;
    if (m_services.clock) {
        const auto waited = std::chrono::duration_cast<Millis>(m_services.clock->monotonic() - m_openedAt);
        logLine(QStringLiteral("Video: first frame drawn %1 ms after opening").arg(waited.count()));
    }
    Q_EMIT showsVideoChanged(true);
}

void RouteVideoWorld::setApplicationState(Qt::ApplicationState state)
{
    // Focus moving to another window is no reason to stop; only a window out of sight is.
    m_inBackground = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
    // Nothing resumes here on return; the next follow() starts playback if the rider is moving.
    if (m_inBackground && m_player && !m_shutDown && m_player->isPlaying())
        m_player->pause();
}

void RouteVideoWorld::holdDisplay(bool hold)
{
    // Repeated requests stop here, so each hold() is matched by one release().
    if (hold == m_holdingDisplay || !m_services.displaySleep)
        return;
    m_holdingDisplay = hold;
    if (hold)
        m_services.displaySleep->hold();
    else
        m_services.displaySleep->release();
}

void RouteVideoWorld::shutDown()
{
    if (!m_player || m_shutDown)
        return;
    m_shutDown = true;
    m_followTimer.cancel();
    // Released by hand because the disconnect that follows keeps the player's own playingChanged
    // from arriving during stop().
    holdDisplay(false);
    disconnect(m_player.get(), nullptr, this, nullptr);
    m_player->stop();
    m_player.reset();
}

VideoWorldFactory makeRouteVideoWorldFactory(const RouteVideoServices& services)
{
    // The services are copied into the factory, but their pointers stay borrowed. A null result
    // leaves the scene on the painted road.
    return [services](QWidget* parent) -> std::unique_ptr<VideoWorld> {
        if (!services.output || !services.output->available() || !services.scheduler)
            return nullptr;
        const QString file = assetFile(QStringLiteral("assets/route/route.mp4"));
        if (file.isEmpty()) {
            logLine(QStringLiteral("Video: no circuit video among the assets; the painted road stands in"));
            return nullptr;
        }
        std::unique_ptr<VideoPlayer> player = services.output->createPlayer();
        if (!player)
            return nullptr;
        return std::make_unique<RouteVideoWorld>(std::move(player), file, services, parent);
    };
}

} // namespace kestrovel
