#pragma once

#include "fake_clock.h"
#include "platform/display_sleep.h"
#include "platform/video_output.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

namespace kestrovel {

class FakeVideoView;

// What a fake player did, kept apart from the player so a test still reads it once the player is gone.
struct FakeVideoPlayerLog {
    std::vector<double> rates;
    std::vector<double> seeks;
    int opens = 0;
    int plays = 0;
    int pauses = 0;
    int stops = 0;
    int destroyed = 0;
    QString openedFile;
};

// A player whose position runs at its rate on a FakeClock while it plays, looping over its duration. Opening starts
// it playing. Seeks stay pending until completeSeek(); frames come when the test calls deliverFrame(), and are drawn
// only by a view that is shown, as the real player's GL view draws nothing hidden.
class FakeVideoPlayer final : public VideoPlayer {
    Q_OBJECT
public:
    FakeVideoPlayer(FakeClock& clock, std::shared_ptr<FakeVideoPlayerLog> log, double durationSeconds = 180.0);
    ~FakeVideoPlayer() override;

    void open(const QString& path) override;
    bool isPlaying() const override { return m_playing; }
    double positionSeconds() const override;
    double durationSeconds() const override { return m_opened ? m_duration : 0.0; }
    double aspect() const override { return 16.0 / 9.0; }
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void setRate(double rate) override;
    void stop() override;
    QWidget* createView(QWidget* parent, VideoOverlayPainter overlay) override;

    double rate() const { return m_rate; }
    bool seekPending() const { return m_seekPending; }
    // Ends the pending seek at its target and reports it done.
    void completeSeek();
    // A frame is ready (frameReady) and a shown view draws it (frameDrawn); a hidden view does not.
    void deliverFrame();
    void fail(const QString& reason) { Q_EMIT failed(reason); }
    // Moves the position without the clock, as a video that drifted.
    void setPosition(double seconds);

private:
    void settle();

    FakeClock& m_clock;
    std::shared_ptr<FakeVideoPlayerLog> m_log;
    double m_duration;
    double m_base = 0.0;
    MonoTime m_since;
    double m_rate = 1.0;
    double m_seekTarget = 0.0;
    bool m_seekPending = false;
    bool m_playing = false;
    bool m_opened = false;
    QPointer<FakeVideoView> m_view;
};

// A plain view that, once it has drawn a frame, fills itself black and paints the overlay, enough to read what the
// world draws over a frame; see-through before, like the player's.
class FakeVideoView final : public QWidget {
    Q_OBJECT
public:
    FakeVideoView(QWidget* parent, VideoOverlayPainter overlay);
    void noteFrame() { m_hasFrame = true; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VideoOverlayPainter m_overlay;
    bool m_hasFrame = false;
};

// Hands out fake players on one clock, sharing one log.
class FakeVideoOutput final : public VideoOutput {
public:
    explicit FakeVideoOutput(FakeClock& clock) : m_clock(clock) { }

    bool available() const override { return m_available; }
    std::unique_ptr<VideoPlayer> createPlayer() override;

    void setAvailable(bool available) { m_available = available; }
    std::shared_ptr<FakeVideoPlayerLog> log() const { return m_log; }
    // The last player made, while it lives.
    FakeVideoPlayer* lastPlayer() const { return m_last.data(); }

private:
    FakeClock& m_clock;
    std::shared_ptr<FakeVideoPlayerLog> m_log = std::make_shared<FakeVideoPlayerLog>();
    QPointer<FakeVideoPlayer> m_last;
    bool m_available = true;
};

// Counts holds and releases; the state is what the last call left.
class FakeDisplaySleep final : public DisplaySleep {
public:
    void hold() override
    {
        ++holdCalls;
        m_held = true;
    }
    void release() override
    {
        ++releaseCalls;
        m_held = false;
    }
    bool isHeld() const override { return m_held; }

    int holdCalls = 0;
    int releaseCalls = 0;

private:
    bool m_held = false;
};

// An assets folder with an empty circuit video, named by KESTROVEL_ASSETS_DIR while it lives: the route video
// world's factory finds the file there, and a fake player never reads it.
class FakeVideoAssets {
public:
    FakeVideoAssets() : m_previous(qgetenv("KESTROVEL_ASSETS_DIR"))
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("route"));
        QFile video(m_dir.filePath(QStringLiteral("route/route.mp4")));
        video.open(QIODevice::WriteOnly);
        qputenv("KESTROVEL_ASSETS_DIR", m_dir.path().toUtf8());
    }
    FakeVideoAssets(const FakeVideoAssets&) = delete;
    FakeVideoAssets& operator=(const FakeVideoAssets&) = delete;
    ~FakeVideoAssets() { qputenv("KESTROVEL_ASSETS_DIR", m_previous); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

} // namespace kestrovel
