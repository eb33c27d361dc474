#include "mpv_video_output.h"

#include "core/log.h"

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QProcess>
#include <QSurfaceFormat>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <utility>

namespace kestrovel {

namespace {

void* glProcAddress(void*, const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(QByteArray(name))) : nullptr;
}

enum Observed : uint64_t { kPause = 1, kDuration };
// The reply id of seek commands; other commands carry 0.
constexpr uint64_t kSeekReply = 100;
// A loaded machine takes its time to start a process and load a GL driver.
constexpr int kProbeLimitMs = 20000;

} // namespace

// The picture through mpv's OpenGL render API, then the overlay with a QPainter on the same frame. The render context
// lives with this widget's GL context: made in initializeGL, freed when Qt is about to destroy that context (a
// re-parent or a new window makes a fresh one) or when the player goes, always with the context current.
class MpvVideoView final : public QOpenGLWidget {
public:
    MpvVideoView(MpvVideoPlayer* player, QWidget* parent, VideoOverlayPainter overlay) :
        QOpenGLWidget(parent),
        m_player(player),
        m_overlay(std::move(overlay))
    {
        setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
        // Shown from the start, since GL and mpv's renderer only start in a shown widget, but see-through until
        // the first frame: the scene's painted road stays visible beneath it until then. Stacking on top is what
        // lets it show through; it also puts the view over every widget of the window, so it ends with that frame.
        setAttribute(Qt::WA_AlwaysStackOnTop);
        QSurfaceFormat surface = format();
        surface.setAlphaBufferSize(8);
        setFormat(surface);
    }
    ~MpvVideoView() override
    {
        freeRenderContext();
        // QOpenGLWidget's own destructor destroys the context, after this part of the object is gone.
        if (context())
            disconnect(context(), nullptr, this, nullptr);
    }

    void freeRenderContext()
    {
        if (!m_context)
            return;
        makeCurrent();
        if (m_player)
            m_player->detachRenderContext();
        mpv_render_context_free(m_context);
        m_context = nullptr;
        doneCurrent();
    }

protected:
    void initializeGL() override
    {
        connect(
            context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { freeRenderContext(); },
            Qt::DirectConnection);
        if (!m_player || !m_player->handle())
            return;
        mpv_opengl_init_params gl{.get_proc_address = glProcAddress, .get_proc_address_ctx = nullptr};
        int advanced = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_create(&m_context, m_player->handle(), params) < 0) {
            logLine(QStringLiteral("Video: mpv's OpenGL renderer did not start"));
            m_context = nullptr;
            return;
        }
        m_player->attachRenderContext(m_context);
    }

    void paintGL() override
    {
        const qreal ratio = devicePixelRatioF();
        const int w = int(std::lround(width() * ratio));
        const int h = int(std::lround(height() * ratio));
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        if (!m_context || !m_player || !m_player->hasFrame()) {
            gl->glClearColor(0, 0, 0, 0);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        mpv_opengl_fbo fbo{.fbo = int(defaultFramebufferObject()), .w = w, .h = h, .internal_format = 0};
        int flip = 1;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
            {MPV_RENDER_PARAM_FLIP_Y, &flip},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        QElapsedTimer cost;
        cost.start();
        if (mpv_render_context_render(m_context, params) < 0)
            return;
        // The frame must cover what lies beneath, whatever alpha mpv left.
        gl->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Told first, so whoever draws the riders knows a frame is under them.
        m_player->noteFrameDrawn();
        if (testAttribute(Qt::WA_AlwaysStackOnTop) && !m_restackQueued) {
            m_restackQueued = true;
            QMetaObject::invokeMethod(this, &MpvVideoView::stackInPlace, Qt::QueuedConnection);
        }
        if (m_overlay) {
            QPainter painter(this);
            m_overlay(painter, size());
        }
        m_player->noteFrameCost(Micros(cost.nsecsElapsed() / 1000));
    }

private:
    // From the first frame on the view covers what lies beneath it, and the widgets above it (the ride's readouts,
    // its buttons) must stay above. Without the attribute Qt punches a hole for the view in the window's picture
    // when it next paints the area, which the parent's repaint brings about.
    void stackInPlace()
    {
        setAttribute(Qt::WA_AlwaysStackOnTop, false);
        if (QWidget* parent = parentWidget())
            parent->update(geometry());
        update();
    }

    QPointer<MpvVideoPlayer> m_player;
    VideoOverlayPainter m_overlay;
    mpv_render_context* m_context = nullptr;
    bool m_restackQueued = false;
};

VideoSetting videoSettingFromEnvironment()
{
    const QString value = qEnvironmentVariable("KESTROVEL_VIDEO").trimmed().toLower();
    if (value == QLatin1String("off"))
        return VideoSetting::Off;
    if (value == QLatin1String("force"))
        return VideoSetting::Force;
    return VideoSetting::Auto;
}

bool isSoftwareRenderer(const QString& glRenderer)
{
    const QString name = glRenderer.toLower();
    return name.contains(QLatin1String("llvmpipe")) || name.contains(QLatin1String("softpipe"))
        || name.contains(QLatin1String("swrast")) || name.contains(QLatin1String("software rasterizer"));
}

std::unique_ptr<MpvVideoPlayer> MpvVideoPlayer::create()
{
    // mpv refuses to start unless numbers are read and written with a dot; Qt set the rider's locale at start.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* mpv = mpv_create();
    if (!mpv)
        return nullptr;
    const char* const options[][2] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"input-cursor", "no"},
        {"terminal", "no"},
        {"audio", "no"},
        {"sid", "no"},
        {"sub-auto", "no"},
        {"vo", "libmpv"},
        {"scale", "bilinear"},
        {"dscale", "bilinear"},
        {"cscale", "bilinear"},
        {"loop-file", "no"},
        {"loop-playlist", "yes"},
        {"idle", "yes"},
        {"keepaspect", "yes"},
        {"panscan", "1.0"},
        {"hwdec", "no"},
        // No probing of CUDA, VAAPI and the like for a decoder that is never used.
        {"gpu-hwdec-interop", "no"},
        {"osd-level", "0"},
    };
    for (const auto& option : options) {
        if (mpv_set_option_string(mpv, option[0], option[1]) < 0)
            logLine(QStringLiteral("Video: mpv does not take %1=%2")
                        .arg(QLatin1String(option[0]), QLatin1String(option[1])));
    }
    if (mpv_initialize(mpv) < 0) {
        mpv_terminate_destroy(mpv);
        return nullptr;
    }
    return std::unique_ptr<MpvVideoPlayer>(new MpvVideoPlayer(mpv));
}

MpvVideoPlayer::MpvVideoPlayer(mpv_handle* mpv) : m_mpv(mpv)
{
    mpv_observe_property(m_mpv, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
    // mpv's thread only posts; the events are read on the UI thread.
    mpv_set_wakeup_callback(
        m_mpv,
        [](void* self) {
            QMetaObject::invokeMethod(static_cast<MpvVideoPlayer*>(self), &MpvVideoPlayer::drainEvents,
                                      Qt::QueuedConnection);
        },
        this);
}

MpvVideoPlayer::~MpvVideoPlayer()
{
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    // The render contexts go first, the GL one with its context current.
    if (m_view)
        m_view->freeRenderContext();
    freeSoftwareContext();
    mpv_terminate_destroy(m_mpv);
}

void MpvVideoPlayer::open(const QString& path)
{
    m_loaded = false;
    m_failed = false;
    m_pendingFile = path;
    // With a view, mpv's video output needs the GL renderer before the file starts, or it plays nothing.
    if (!m_view || m_glContext)
        loadPendingFile();
}

void MpvVideoPlayer::loadPendingFile()
{
    if (m_pendingFile.isEmpty())
        return;
    const QByteArray file = std::exchange(m_pendingFile, QString()).toUtf8();
    const char* command[] = {"loadfile", file.constData(), nullptr};
    mpv_command_async(m_mpv, 0, command);
}

double MpvVideoPlayer::aspect() const
{
    double aspect = 0.0;
    if (mpv_get_property(m_mpv, "video-params/aspect", MPV_FORMAT_DOUBLE, &aspect) < 0 || !std::isfinite(aspect))
        return 0.0;
    return aspect;
}

bool MpvVideoPlayer::isPlaying() const
{
    return m_loaded && !m_paused && !m_failed;
}

double MpvVideoPlayer::positionSeconds() const
{
    double position = 0.0;
    if (mpv_get_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &position) < 0 || !std::isfinite(position))
        return 0.0;
    return std::round(position * 1000.0) / 1000.0;
}

double MpvVideoPlayer::rate() const
{
    double speed = 1.0;
    mpv_get_property(m_mpv, "speed", MPV_FORMAT_DOUBLE, &speed);
    return speed;
}

void MpvVideoPlayer::play()
{
    int flag = 0;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvVideoPlayer::pause()
{
    int flag = 1;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvVideoPlayer::seek(double seconds)
{
    const QByteArray target = QByteArray::number(seconds, 'f', 3);
    const char* command[] = {"seek", target.constData(), "absolute", nullptr};
    // Done is the playback restart that follows this command's reply, not one still on its way from before.
    m_seek = SeekState::Requested;
    mpv_command_async(m_mpv, kSeekReply, command);
}

void MpvVideoPlayer::setRate(double rate)
{
    mpv_set_property_async(m_mpv, 0, "speed", MPV_FORMAT_DOUBLE, &rate);
}

void MpvVideoPlayer::stop()
{
    const char* command[] = {"stop", nullptr};
    mpv_command_async(m_mpv, 0, command);
    m_loaded = false;
}

QWidget* MpvVideoPlayer::createView(QWidget* parent, VideoOverlayPainter overlay)
{
    Q_ASSERT(!m_view && !m_softwareContext);
    auto* view = new MpvVideoView(this, parent, std::move(overlay));
    m_view = view;
    return view;
}

void MpvVideoPlayer::attachRenderContext(mpv_render_context* context)
{
    m_glContext = context;
    mpv_render_context_set_update_callback(
        context,
        [](void* self) {
            QMetaObject::invokeMethod(static_cast<MpvVideoPlayer*>(self), &MpvVideoPlayer::onRenderUpdate,
                                      Qt::QueuedConnection);
        },
        this);
    loadPendingFile();
}

void MpvVideoPlayer::detachRenderContext()
{
    if (m_glContext)
        mpv_render_context_set_update_callback(m_glContext, nullptr, nullptr);
    m_glContext = nullptr;
}

void MpvVideoPlayer::noteFrameDrawn()
{
    if (!m_frameWaiting)
        return;
    m_frameWaiting = false;
    if (m_glContext)
        mpv_render_context_report_swap(m_glContext);
    Q_EMIT frameDrawn();
}

void MpvVideoPlayer::onRenderUpdate()
{
    mpv_render_context* context = m_glContext ? m_glContext : m_softwareContext;
    if (!context)
        return;
    if (mpv_render_context_update(context) & MPV_RENDER_UPDATE_FRAME) {
        m_frameWaiting = true;
        m_hasFrame = true;
        if (m_view)
            m_view->update();
        Q_EMIT frameReady();
    }
}

bool MpvVideoPlayer::renderSoftware(QImage& image)
{
    Q_ASSERT(!m_view);
    if (!m_softwareContext) {
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_create(&m_softwareContext, m_mpv, params) < 0) {
            m_softwareContext = nullptr;
            return false;
        }
        mpv_render_context_set_update_callback(
            m_softwareContext,
            [](void* self) {
                QMetaObject::invokeMethod(static_cast<MpvVideoPlayer*>(self), &MpvVideoPlayer::onRenderUpdate,
                                          Qt::QueuedConnection);
            },
            this);
    }
    if (!m_frameWaiting && !m_drawnOnce)
        return false;
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    int size[2] = {image.width(), image.height()};
    size_t stride = size_t(image.bytesPerLine());
    // QImage's RGB32 lies in memory as B, G, R, unused.
    char format[] = "bgr0";
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},      {MPV_RENDER_PARAM_SW_FORMAT, format},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride}, {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_render(m_softwareContext, params) < 0)
        return false;
    m_drawnOnce = true;
    if (m_frameWaiting) {
        m_frameWaiting = false;
        Q_EMIT frameDrawn();
    }
    return true;
}

void MpvVideoPlayer::freeSoftwareContext()
{
    if (!m_softwareContext)
        return;
    mpv_render_context_set_update_callback(m_softwareContext, nullptr, nullptr);
    mpv_render_context_free(m_softwareContext);
    m_softwareContext = nullptr;
}

void MpvVideoPlayer::drainEvents()
{
    while (m_mpv) {
        mpv_event* event = mpv_wait_event(m_mpv, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<mpv_event_property*>(event->data);
            if (event->reply_userdata == kPause && property->format == MPV_FORMAT_FLAG) {
                const bool wasPlaying = isPlaying();
                m_paused = *static_cast<int*>(property->data) != 0;
                if (wasPlaying != isPlaying())
                    Q_EMIT playingChanged(isPlaying());
            } else if (event->reply_userdata == kDuration) {
                m_duration = property->format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(property->data) : 0.0;
            }
            break;
        }
        case MPV_EVENT_FILE_LOADED: {
            // A file with no video track opens fine and shows nothing: that is a failure too.
            char* video = mpv_get_property_string(m_mpv, "current-tracks/video/id");
            const bool hasVideo = video != nullptr;
            mpv_free(video);
            if (!hasVideo) {
                m_failed = true;
                Q_EMIT failed(QStringLiteral("the file has no video"));
                break;
            }
            const bool wasPlaying = isPlaying();
            m_loaded = true;
            if (wasPlaying != isPlaying())
                Q_EMIT playingChanged(isPlaying());
            break;
        }
        case MPV_EVENT_COMMAND_REPLY:
            if (event->reply_userdata == kSeekReply && m_seek == SeekState::Requested) {
                m_seek = event->error < 0 ? SeekState::None : SeekState::Issued;
                // A seek that mpv refused is over too: the follow step may try again.
                if (m_seek == SeekState::None)
                    Q_EMIT seekDone();
            }
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            if (m_seek == SeekState::Issued) {
                m_seek = SeekState::None;
                Q_EMIT seekDone();
            }
            break;
        case MPV_EVENT_END_FILE: {
            // loadfile is accepted at once; a file that cannot be read ends here, with an error.
            const auto* end = static_cast<mpv_event_end_file*>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR && !m_failed) {
                const bool wasPlaying = isPlaying();
                m_failed = true;
                if (wasPlaying)
                    Q_EMIT playingChanged(false);
                Q_EMIT failed(QString::fromUtf8(mpv_error_string(end->error)));
            }
            break;
        }
        default:
            break;
        }
    }
}

MpvVideoOutput::MpvVideoOutput(VideoSetting setting, QString probeProgram) :
    m_setting(setting),
    m_probeProgram(std::move(probeProgram))
{ }

QString probeGlRenderer()
{
    if (!QGuiApplication::instance() || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return {};
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

int runGlRendererProbe(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString renderer = probeGlRenderer();
    std::printf("%s\n", renderer.toUtf8().constData());
    return renderer.isEmpty() ? 1 : 0;
}

QString MpvVideoOutput::glRenderer() const
{
    if (m_renderer)
        return *m_renderer;
    m_renderer = QString();
    if (m_probeProgram.isEmpty()) {
        m_renderer = probeGlRenderer();
        return *m_renderer;
    }
    // A context made here would keep the GL driver loaded for the rest of the run (tens of megabytes with a
    // software renderer, where the painted road is drawn anyway): a child process asks instead.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(m_probeProgram, {QString::fromLatin1(kGlRendererProbeArgument)});
    if (!probe.waitForFinished(kProbeLimitMs) || probe.exitStatus() != QProcess::NormalExit) {
        probe.kill();
        probe.waitForFinished(kProbeLimitMs);
        logLine(QStringLiteral("Video: the OpenGL probe did not answer; the painted road stands in"));
        return *m_renderer;
    }
    m_renderer = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    return *m_renderer;
}

bool MpvVideoOutput::available() const
{
    switch (m_setting) {
    case VideoSetting::Off:
        return false;
    case VideoSetting::Force:
        return !glRenderer().isEmpty();
    case VideoSetting::Auto:
        break;
    }
    const QString renderer = glRenderer();
    return !renderer.isEmpty() && !isSoftwareRenderer(renderer);
}

std::unique_ptr<VideoPlayer> MpvVideoOutput::createPlayer()
{
    if (!available())
        return nullptr;
    std::unique_ptr<MpvVideoPlayer> player = MpvVideoPlayer::create();
    m_lastPlayer = player.get();
    return player;
}

} // namespace kestrovel
