#include "ui/scene/ride_scene.h"

#include "core/log.h"
#include "core/numbers.h"

#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cmath>

namespace kestrovel {

namespace {

CyclistSpriteConfig ownConfig(const RideSceneInputs& inputs, const OwnRiderPlacement& own)
{
    return CyclistSpriteConfig{.cadence = own.cadence,
                               .prefix = QString::fromLatin1(RideScene::kOwnPrefix),
                               .lean = own.lean,
                               .yaw = own.yaw,
                               .bob = 1.0,
                               .kitColor = inputs.kitColor,
                               .jerseyLayer = true};
}

} // namespace

RideScene::RideScene(Options options, QWidget* parent) :
    QWidget(parent),
    m_options(std::move(options)),
    m_ticker(m_options.clock, m_options.scheduler, FrameTicker::Start::Later),
    m_own(CyclistSpriteConfig{.prefix = QString::fromLatin1(kOwnPrefix), .jerseyLayer = true}, SpriteSources::Release)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&m_ticker, &FrameTicker::ticked, this, &RideScene::onTick);
    decodeRiders();
}

RideScene::~RideScene()
{
    // The video view paints through this scene; it goes first.
    m_video.reset();
}

void RideScene::setInputs(RideSceneInputs inputs)
{
    // The page refreshes on every reading; the same values again change nothing on screen.
    if (inputs == m_inputs && m_marked)
        return;
    // Values that only move things (a step's distance and speed, the riders' gaps, the draft) mark what moved; any
    // other change redraws the whole scene.
    RideSceneInputs still = inputs;
    still.speedKmh = m_inputs.speedKmh;
    still.cadence = m_inputs.cadence;
    still.distanceMeters = m_inputs.distanceMeters;
    still.nearby = m_inputs.nearby;
    still.draftFactor = m_inputs.draftFactor;
    const bool onlyMoved = still == m_inputs && m_marked;
    m_inputs = std::move(inputs);
    updateTicker();
    if (m_inputs.distanceMeters > 0.0)
        m_frameDistance.anchor(m_inputs.distanceMeters, m_ticker.elapsedSeconds());
    if (m_inputs.video)
        ensureVideo();
    syncWorld(onlyMoved ? std::optional<RiderLayerMotion>(RiderLayerMotion{}) : std::nullopt);
}

double RideScene::sceneDistanceMeters() const
{
    return m_inputs.distanceMeters > 0.0 ? m_frameDistance.meters() : finiteOr(m_localDistance, 0.0);
}

void RideScene::updateTicker()
{
    const bool moving = !m_inputs.focusMode
                     && (finiteOr(m_inputs.speedKmh, 0.0) > 0.0 || m_inputs.cadence.value_or(0) > 0);
    if (moving == m_ticker.isRunning())
        return;
    if (moving) {
        // Time at rest is no step: the first frame after it moves nothing, and the world moves on from where it
        // stood.
        m_lastElapsed = m_ticker.elapsedSeconds();
        m_frameDistance.resume(m_lastElapsed);
        m_ticker.start();
    } else {
        m_ticker.stop();
    }
}

void RideScene::ensureVideo()
{
    if (!m_askedModel && m_options.circuit) {
        m_askedModel = true;
        loadModel();
    }
    if (!m_triedVideo && m_options.videoWorld) {
        m_triedVideo = true;
        m_video = m_options.videoWorld(this);
        if (m_video)
            m_video->setRiderLayer(riderLayerPainter());
    }
}

RiderLayerPainter RideScene::riderLayerPainter()
{
    return [this](QPainter& painter, QSize size, const std::optional<VideoFrameShown>& video) {
        paintRiderLayerOver(painter, size, video);
    };
}

bool RideScene::showsVideo() const
{
    return m_video && m_inputs.video && !m_inputs.focusMode && m_video->showsVideo() && !m_video->hasFallenBack();
}

RideSceneFrame RideScene::currentFrame() const
{
    return rideSceneFrameAt(m_inputs, QSizeF(size()), m_model ? &*m_model : nullptr, std::nullopt,
                            sceneDistanceMeters());
}

void RideScene::onTick(double elapsedSeconds)
{
    double dt = elapsedSeconds - m_lastElapsed;
    m_lastElapsed = elapsedSeconds;
    const double ownPhase = m_own.phase();
    const double othersPhase = m_othersPhase;
    if (dt > 0.0) {
        dt = std::min(dt, kMaxFrameStepSeconds);
        m_localDistance += finiteOr(m_inputs.speedKmh, 0.0) / 3.6 * dt;
        m_frameDistance.advance(elapsedSeconds, dt, m_inputs.speedKmh);
        m_othersPhase = std::fmod(m_othersPhase + dt * RiderSpriteSet::kCadence / 60.0, 1.0);
    }
    m_own.tick(elapsedSeconds);
    syncWorld(RiderLayerMotion{.ownPedals = m_own.phase() != ownPhase, .othersPedal = m_othersPhase != othersPhase});
}

void RideScene::syncWorld(std::optional<RiderLayerMotion> motion)
{
    if (m_video) {
        const bool wanted = m_inputs.video && !m_inputs.focusMode;
        if (wanted)
            m_video->setRide(m_inputs.speedKmh, sceneDistanceMeters(), m_model ? m_model->lengthM() : 0.0);
        QWidget* view = m_video->view();
        // Shown before its first frame too: the player only opens its file once its view is on screen, and the view
        // is see-through until then, so the painted road below stays visible.
        if (wanted && !m_video->hasFallenBack()) {
            if (view->geometry() != rect())
                view->setGeometry(rect());
            if (view->isHidden()) {
                view->show();
                view->raise();
            }
            if (m_video->showsVideo()) {
                m_video->repaint();
                return;
            }
        } else if (!view->isHidden()) {
            view->hide();
        }
    }
    markChanged(motion);
}

void RideScene::markChanged(std::optional<RiderLayerMotion> motion)
{
    const QSizeF box(size());
    RideSceneFrame next = rideSceneFrameAt(m_inputs, box, m_model ? &*m_model : nullptr, std::nullopt,
                                           sceneDistanceMeters());
    QRegion change;
    const bool whole = !motion || !m_marked || m_marked->size != next.size || m_marked->focus != next.focus
                    || m_marked->horizonY != next.horizonY || m_marked->grade != next.grade;
    if (!whole) {
        if (!next.focus)
            change = sceneChange(box, next.grade, m_marked->worldDistanceMeters, next.worldDistanceMeters,
                                 devicePixelRatioF());
        change += riderLayerChange(*m_marked, next, *motion, m_options.theme);
    }
    m_marked = std::move(next);
    m_lastFrameRegion = whole ? QRegion(rect()) : change;
    if (whole)
        update();
    else if (!change.isEmpty())
        update(change);
}

void RideScene::paintEvent(QPaintEvent*)
{
    // The video world's view covers the whole scene and draws the rider layer itself.
    if (showsVideo() && !m_video->view()->isHidden())
        return;
    QPainter painter(this);
    if (!m_inputs.focusMode)
        paintScene(painter, QSizeF(size()), ScenePainter{sceneDistanceMeters(), m_inputs.grade}, m_roadLayers);
    paintRiderLayerOver(painter, size(), std::nullopt);
}

void RideScene::paintRiderLayerOver(QPainter& painter, QSize size, const std::optional<VideoFrameShown>& video)
{
    // Over the painted road the frame marked for this paint is the one to draw: every change of what it is made of
    // marks a new one. The video's frames and a size not marked yet are made here.
    std::optional<RideSceneFrame> fresh;
    if (video || !m_marked || m_marked->size != QSizeF(size))
        fresh = rideSceneFrameAt(m_inputs, QSizeF(size), m_model ? &*m_model : nullptr, video, sceneDistanceMeters());
    const RideSceneFrame& frame = fresh ? *fresh : *m_marked;
    if (!frame.focus)
        m_own.setConfig(ownConfig(m_inputs, frame.own));
    const double ratio = painter.device()->devicePixelRatioF();
    // Only the world on screen: the circuit camera's sizes are made when the video shows, not kept beside the
    // painted road's (megabytes each at screen height).
    const CircuitProfile* camera = video && m_model ? &*m_model : nullptr;
    const GlowKey glowKey{size, ratio, camera != nullptr};
    if (!frame.focus && m_glowKey != glowKey) {
        m_glowKey = glowKey;
        prepareGlows(draftedGlowSteps(QSizeF(size), camera, ratio), ratio);
    }
    const RiderLayerArt art{.own = &m_own, .others = &m_riders, .othersPhase = m_othersPhase};
    paintRiderLayer(painter, frame, art, m_pictures, m_options.theme);
    if (!frame.focus && m_own.needsDecode(frame.own.box.height(), ratio) && !m_afterFrame.isActive()) {
        // Decoding starts once this frame is on screen, so a new size never holds up the frame that shows it.
        const double height = frame.own.box.height();
        m_afterFrame = m_options.scheduler.singleShot(Millis{0}, [this, height, ratio] {
            if (std::optional<SpriteDecodeRequest> request = m_own.requestDecode(height, ratio))
                decodeOwn(std::move(*request));
        });
    }
}

QCoro::Task<> RideScene::loadModel()
{
    QPointer<RideScene> self = this;
    std::optional<CircuitProfile> model;
    // A copy in this frame: the source's captures stay alive while its task runs.
    const CircuitSource source = m_options.circuit;
    try {
        // Named, not a temporary: GCC 12 can destroy a temporary inside a co_await expression twice.
        QCoro::Task<std::optional<CircuitProfile>> loading = source();
        model = co_await std::move(loading);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("RideScene: the circuit model did not load: ") + QString::fromUtf8(e.what()));
    }
    if (!self || !model)
        co_return;
    m_model = std::move(model);
    syncWorld();
}

QCoro::Task<> RideScene::decodeRiders()
{
    QPointer<RideScene> self = this;
    QFuture<std::vector<SpritePictures>> decoding
        = QtConcurrent::run([decoder = m_options.decoder, requests = RiderSpriteSet::requests()] {
              std::vector<SpritePictures> sets;
              for (const SpriteDecodeRequest& request : requests)
                  sets.push_back(decoder(request));
              return sets;
          });
    std::vector<SpritePictures> sets;
    try {
        sets = co_await decoding;
    } catch (...) {
        // Nobody awaits this task: nothing may escape it. The riders are then drawn without pictures.
        logLine(QStringLiteral("RideScene: decoding the riders' pictures failed"));
        co_return;
    }
    if (!self)
        co_return;
    m_riders.install(std::move(sets));
    update();
}

QCoro::Task<> RideScene::prepareGlows(std::vector<int> steps, double ratio)
{
    QPointer<RideScene> self = this;
    QFuture<std::vector<RideLayerPictures::Glow>> making
        = QtConcurrent::run([steps = std::move(steps), ratio] { return RideLayerPictures::makeGlows(steps, ratio); });
    std::vector<RideLayerPictures::Glow> glows;
    try {
        glows = co_await making;
    } catch (...) {
        // A glow not made ahead is made when first drawn.
        co_return;
    }
    if (!self)
        co_return;
    m_pictures.installGlows(std::move(glows));
}

QCoro::Task<> RideScene::decodeOwn(SpriteDecodeRequest request)
{
    QPointer<RideScene> self = this;
    // Named, not a temporary: GCC 12 can destroy a temporary inside a co_await expression twice.
    QCoro::Task<std::optional<SpritePictures>> decoding = decodeOnPool(
        m_options.decoder, std::move(request), QStringLiteral("RideScene: decoding the own cyclist's pictures failed"));
    std::optional<SpritePictures> pictures = co_await std::move(decoding);
    if (!self || !pictures)
        co_return;
    if (installDecoded(m_own, std::move(*pictures)))
        update();
}

} // namespace kestrovel
