/*
 * Derives the playback position from the clock instead of ticking: a base position plus the time
 * since it was taken, times the rate. play(), pause() and setRate() fold the elapsed time into the
 * base before changing state, and after stop() the position reads zero. Calls are noted in a
 * shared log that a test can hold past the player's life, while a view paints only after a
 * delivered frame.
 */
#include "fake_video_player.h"

#include <QPainter>

#include <cmath>

namespace kestrovel {

FakeVideoPlayer::FakeVideoPlayer(FakeClock& clock, std::shared_ptr<FakeVideoPlayerLog> log, double durationSeconds) :
    m_clock(clock),
    m_log(std::move(log)),
    m_duration(durationSeconds),
    m_since(clock.monotonic())
{ }

FakeVideoPlayer::~FakeVideoPlayer()
{
    ++m_log->destroyed;
}

void FakeVideoPlayer::open(const QString& path)
{
    ++m_log->opens;
    m_log->openedFile = path;
    m_opened = true;
    m_base = 0.0;
    m_since = m_clock.monotonic();
    m_playing = true;
    Q_EMIT playingChanged(true);
}

double FakeVideoPlayer::positionSeconds() const
{
    if (!m_opened)
        return 0.0;
    double p = m_base;
    if (m_playing) {
        const double elapsed = std::chrono::duration<double>(m_clock.monotonic() - m_since).count();
        p += elapsed * m_rate;
    }
    // Loops past the end: base 170 s plus 10 s at rate 2 is 190 s, which wraps to 10 s of 180.
    p = std::fmod(p, m_duration);
    return std::round(p * 1000.0) / 1000.0;
}

void FakeVideoPlayer::settle()
{
    // The base must be taken before the start time moves, or the elapsed part would be lost.
    m_base = positionSeconds();
    m_since = m_clock.monotonic();
}

void FakeVideoPlayer::play()
{
    ++m_log->plays;
    if (m_playing)
        return;
    settle();
    m_playing = true;
    Q_EMIT playingChanged(true);
}

void FakeVideoPlayer::pause()
{
    ++m_log->pauses;
    if (!m_playing)
        return;
    settle();
    m_playing = false;
    Q_EMIT playingChanged(false);
}

void FakeVideoPlayer::seek(double seconds)
{
    m_log->seeks.push_back(seconds);
    // The position keeps its old course until completeSeek(); a second seek before that replaces
    // the target.
    m_seekTarget = seconds;
    m_seekPending = true;
}

void FakeVideoPlayer::completeSeek()
{
    if (!m_seekPending)
        return;
    m_seekPending = false;
    m_base = m_seekTarget;
    m_since = m_clock.monotonic();
    Q_EMIT seekDone();
}

void FakeVideoPlayer::setRate(double rate)
{
    m_log->rates.push_back(rate);
    // Settled at the old rate first; otherwise the new rate would apply to time already played.
    settle();
    m_rate = rate;
}

void FakeVideoPlayer::stop()
{
    ++m_log->stops;
    if (m_playing) {
        m_playing = false;
        Q_EMIT playingChanged(false);
    }
    m_opened = false;
}

void FakeVideoPlayer::setPosition(double seconds)
{
    m_base = seconds;
    m_since = m_clock.monotonic();
}

QWidget* FakeVideoPlayer::createView(QWidget* parent, VideoOverlayPainter overlay)
{
    auto* view = new FakeVideoView(parent, std::move(overlay));
    m_view = view;
    return view;
}

void FakeVideoPlayer::deliverFrame()
{
    Q_EMIT frameReady();
    if (!m_view || m_view->isHidden())
        return;
    // Noted before frameDrawn, so a paint triggered by a listener already fills and draws the
    // overlay.
    m_view->noteFrame();
    Q_EMIT frameDrawn();
}

FakeVideoView::FakeVideoView(QWidget* parent, VideoOverlayPainter overlay) :
    QWidget(parent),
    m_overlay(std::move(overlay))
{ }

void FakeVideoView::paintEvent(QPaintEvent*)
{
    if (!m_hasFrame)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_overlay)
        m_overlay(painter, size());
}

std::unique_ptr<VideoPlayer> FakeVideoOutput::createPlayer()
{
    if (!m_available)
        return nullptr;
    auto player = std::make_unique<FakeVideoPlayer>(m_clock, m_log);
    m_last = player.get();
    return player;
}

} // namespace kestrovel
