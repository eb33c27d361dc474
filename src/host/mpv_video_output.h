#pragma once

#include "core/clock.h"
#include "platform/video_output.h"

#include <QImage>
#include <QPointer>

#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_render_context;

namespace kestrovel {

class MpvVideoView;

// Whether KESTROVEL_VIDEO turns the video off, forces it on a software OpenGL renderer, or leaves it to the probe.
enum class VideoSetting { Auto, Off, Force };
VideoSetting videoSettingFromEnvironment();
// A renderer that draws on the CPU (llvmpipe, softpipe, swrast) costs a core or more at 25 fps: it counts as no GL.
bool isSoftwareRenderer(const QString& glRenderer);

// One libmpv core. Its picture is drawn through mpv's render API: into the OpenGL view that createView() makes, or,
// with no GL at all, into a QImage by renderSoftware() (the tests use it offscreen). mpv's own threads only post to
// the UI thread; every state change reaches the signals there. Destroying the player frees the render context
// (with its GL context current) before the core goes. UI thread only.
class MpvVideoPlayer final : public VideoPlayer {
    Q_OBJECT
public:
    // A new core with the app's settings (no configuration files, scripts, input, audio or subtitles; bilinear
    // scaling; the playlist looping, the file not), or none when libmpv cannot start.
    static std::unique_ptr<MpvVideoPlayer> create();
    ~MpvVideoPlayer() override;

    void open(const QString& path) override;
    bool isPlaying() const override;
    double positionSeconds() const override;
    double durationSeconds() const override { return m_duration; }
    double aspect() const override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void setRate(double rate) override;
    void stop() override;
    QWidget* createView(QWidget* parent, VideoOverlayPainter overlay) override;

    // Draws the current frame into `image` (RGB32, its own size, cropped to fill) with mpv's software renderer.
    // False before a frame is there. Not with a view.
    bool renderSoftware(QImage& image);
    double rate() const;

    // For the view: the core, its GL render context made and freed with the GL context current.
    mpv_handle* handle() const { return m_mpv; }
    void attachRenderContext(mpv_render_context* context);
    void detachRenderContext();
    // The view drew a frame that mpv had ready.
    void noteFrameDrawn();
    // What the UI thread spent on the last frame the view drew, the overlay included: a figure for the logs and
    // the measurements, not for decisions.
    Micros lastFrameCost() const { return m_lastFrameCost; }
    void noteFrameCost(Micros cost) { m_lastFrameCost = cost; }
    // mpv has given a frame since the file opened: the view may draw it.
    bool hasFrame() const { return m_hasFrame; }

private:
    explicit MpvVideoPlayer(mpv_handle* mpv);
    void drainEvents();
    void onRenderUpdate();
    void freeSoftwareContext();
    void loadPendingFile();

    mpv_handle* m_mpv = nullptr;
    mpv_render_context* m_softwareContext = nullptr;
    mpv_render_context* m_glContext = nullptr;
    QPointer<MpvVideoView> m_view;
    double m_duration = 0.0;
    enum class SeekState { None, Requested, Issued };
    SeekState m_seek = SeekState::None;
    bool m_paused = false;
    bool m_loaded = false;
    bool m_failed = false;
    bool m_frameWaiting = false;
    bool m_drawnOnce = false;
    bool m_hasFrame = false;
    QString m_pendingFile;
    Micros m_lastFrameCost{0};
};

// The argument that makes the host program run runGlRendererProbe() instead of the app.
inline constexpr char kGlRendererProbeArgument[] = "--gl-renderer-probe";

// The OpenGL renderer's name from a context made in this process; empty where none can be made (the offscreen
// platform has none). The GL driver stays loaded afterwards.
QString probeGlRenderer();
// The probe's own process: prints probeGlRenderer() on a line and returns 0, or 1 when it found none.
int runGlRendererProbe(int argc, char** argv);

// The host's video output through libmpv. A player is made only where a hardware OpenGL context exists (checked
// once), unless KESTROVEL_VIDEO says otherwise; the offscreen platform has none. With a probe program (the host
// itself, which answers kGlRendererProbeArgument), the check runs in that child process, so a machine that ends up
// on the painted road never loads its GL driver; without one it runs here.
class MpvVideoOutput final : public VideoOutput {
public:
    explicit MpvVideoOutput(VideoSetting setting = videoSettingFromEnvironment(), QString probeProgram = {});

    bool available() const override;
    std::unique_ptr<VideoPlayer> createPlayer() override;

    // The OpenGL renderer's name found by the probe; empty when no context could be made.
    QString glRenderer() const;
    // The player made last, while it lives: what the test hooks report of the video on screen.
    MpvVideoPlayer* lastPlayer() const { return m_lastPlayer.data(); }

private:
    VideoSetting m_setting;
    QString m_probeProgram;
    mutable std::optional<QString> m_renderer;
    QPointer<MpvVideoPlayer> m_lastPlayer;
};

} // namespace kestrovel
