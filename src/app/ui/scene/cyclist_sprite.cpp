#include "ui/scene/cyclist_sprite.h"

#include "core/numbers.h"
#include "ui/scene/projective_draw.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrovel {

namespace {

constexpr double kMaxCadence = 200.0;
constexpr double kRedecodeShare = 0.15;
constexpr double kBobShare = 0.0035;
constexpr double kPerspective = 0.0016;
// Turns kept as drawn pictures are told apart to these steps, far below a pixel on a sprite of screen height.
constexpr double kYawStep = 0.002;
constexpr double kLeanStep = 0.001;

} // namespace

CyclistSprite::CyclistSprite(CyclistSpriteConfig config, SpriteSources sources) :
    m_config(std::move(config)),
    m_sources(sources)
{
    buildPaths();
}

void CyclistSprite::setConfig(CyclistSpriteConfig config)
{
    const bool sameSet = config.prefix == m_config.prefix && config.frameCount == m_config.frameCount
                      && config.jerseyLayer == m_config.jerseyLayer;
    const bool sameTint = config.kitColor == m_config.kitColor;
    m_config = std::move(config);
    // Without the sources the pictures of the old colour stay until a decode with the new one replaces them.
    const bool redecode = !sameSet || (!sameTint && m_loaded && !holdsSources());
    if (!sameTint && !redecode)
        forgetPictures();
    if (!redecode)
        return;
    if (!sameSet)
        buildPaths();
    // A decode of the old set (or colour) still running is overtaken too.
    ++m_ticket;
    m_setChanged = m_requestedHeight.has_value();
}

void CyclistSprite::buildPaths()
{
    m_frames.clear();
    m_jerseyPaths.clear();
    for (int i = 1; i <= std::max(m_config.frameCount, 1); ++i) {
        const QString path = m_config.prefix + QStringLiteral("%1.png").arg(i, 4, 10, QLatin1Char('0'));
        m_frames.append(path);
        m_jerseyPaths.append(jerseyLayerPath(path));
    }
}

void CyclistSprite::tick(double elapsedSeconds)
{
    const double dt = elapsedSeconds - m_lastElapsed;
    m_lastElapsed = elapsedSeconds;
    const double turns = dt * std::clamp(finiteOr(m_config.cadence, 0.0), 0.0, kMaxCadence) / 60.0;
    double phase = std::fmod(m_phase + finiteOr(turns, 0.0), 1.0);
    if (phase < 0.0)
        phase += 1.0;
    m_phase = phase >= 1.0 ? 0.0 : phase;
}

int CyclistSprite::frameIndex() const
{
    const int count = int(m_frames.size());
    return truncToInt(std::floor(m_phase * count), 0, count - 1);
}

double CyclistSprite::bobOffset(double h) const
{
    const double cadence = finiteOr(m_config.cadence, 0.0);
    if (cadence <= 1.0)
        return 0.0;
    const double m = 1.0 + 0.5 * (1.0 - std::clamp(cadence, 40.0, 100.0) / 100.0);
    const double wave = -0.5 * std::cos(4.0 * std::numbers::pi * m_phase) - 0.5;
    return wave * h * kBobShare * m_config.bob * m;
}

namespace {
int devicePixels(double h, double devicePixelRatio)
{
    return roundToInt(h * devicePixelRatio, 0, 1 << 15);
}
} // namespace

bool CyclistSprite::needsDecode(double h, double devicePixelRatio) const
{
    // Measured from the height last asked for, so a decode under way is not asked for again at every frame.
    const int height = devicePixels(h, devicePixelRatio);
    return !m_requestedHeight || m_setChanged
        || std::abs(height - *m_requestedHeight) >= kRedecodeShare * *m_requestedHeight;
}

std::optional<SpriteDecodeRequest> CyclistSprite::requestDecode(double h, double devicePixelRatio)
{
    if (!needsDecode(h, devicePixelRatio))
        return std::nullopt;
    m_requestedHeight = devicePixels(h, devicePixelRatio);
    m_setChanged = false;
    return SpriteDecodeRequest{.ticket = ++m_ticket,
                               .framePaths = m_frames,
                               .jerseyPaths = m_config.jerseyLayer ? m_jerseyPaths : QStringList(),
                               .height = *m_requestedHeight,
                               .tint = jerseyTint()};
}

bool CyclistSprite::install(SpritePictures pictures, std::vector<QImage>* replaced)
{
    if (!m_requestedHeight || pictures.ticket != m_ticket)
        return false;
    if (replaced) {
        const auto hand = [replaced](QImage& image) {
            if (!image.isNull())
                replaced->push_back(std::move(image));
        };
        std::ranges::for_each(m_frameImages, hand);
        std::ranges::for_each(m_jerseyImages, hand);
        for (std::optional<SpritePicture>& picture : m_pictures) {
            if (picture)
                hand(picture->image);
        }
        for (Turned& turned : m_turned)
            hand(turned.image);
    }
    // The old pictures stay on screen until the new ones replace them in one step.
    m_frameSizes.clear();
    for (const QImage& frame : pictures.frames)
        m_frameSizes.push_back(frame.size());
    m_frameImages = std::move(pictures.frames);
    m_jerseyImages = std::move(pictures.jersey);
    m_decodeHeight = pictures.height;
    forgetPictures();
    // Made for a kit colour that has changed since, they are made again as they are drawn.
    const bool composed = pictures.tint == jerseyTint() && pictures.composed.size() == m_pictures.size();
    if (composed)
        std::move(pictures.composed.begin(), pictures.composed.end(), m_pictures.begin());
    if (composed && m_sources == SpriteSources::Release) {
        if (replaced) {
            std::ranges::move(m_frameImages, std::back_inserter(*replaced));
            std::ranges::move(m_jerseyImages, std::back_inserter(*replaced));
        }
        m_frameImages.clear();
        m_jerseyImages.clear();
    }
    m_loaded = true;
    return true;
}

bool CyclistSprite::fitHeight(double h, double devicePixelRatio)
{
    const std::optional<SpriteDecodeRequest> request = requestDecode(h, devicePixelRatio);
    if (!request)
        return false;
    install(decodeSpritePictures(*request));
    return true;
}

void CyclistSprite::forgetPictures()
{
    m_pictures.assign(m_frameSizes.size(), std::nullopt);
    m_turned.assign(m_frameSizes.size(), Turned());
}

QColor CyclistSprite::jerseyTint() const
{
    return m_config.kitColor.value_or(QColor(QLatin1String(kJerseyTintDefault)));
}

const SpritePicture& CyclistSprite::picture(int index) const
{
    std::optional<SpritePicture>& picture = m_pictures[size_t(index)];
    // Without the sources every picture was composed with the decode.
    if (!picture && size_t(index) < m_frameImages.size()) {
        const bool jersey = m_config.jerseyLayer && size_t(index) < m_jerseyImages.size();
        picture = composeSpritePicture(m_frameImages[size_t(index)], jersey ? m_jerseyImages[size_t(index)] : QImage(),
                                       jerseyTint());
    }
    static const SpritePicture kNone;
    return picture ? *picture : kNone;
}

QTransform CyclistSprite::spriteTransform(const QRectF& box, double bobPx, double yaw, double lean)
{
    const QPointF pivot(box.center().x(), box.bottom());
    QTransform t = QTransform::fromTranslate(0.0, bobPx);
    if (std::abs(yaw) > 0.001) {
        // A turn about the vertical axis seen with perspective: x scaled by cos(yaw) and the far side shrunk.
        const QTransform turn(std::cos(yaw), 0.0, -kPerspective * std::sin(yaw), 0.0, 1.0, 0.0, 0.0, 0.0, 1.0);
        t *= QTransform::fromTranslate(-pivot.x(), -pivot.y()) * turn * QTransform::fromTranslate(pivot.x(), pivot.y());
    }
    if (std::abs(lean) >= 0.001) {
        QTransform roll;
        roll.translate(pivot.x(), pivot.y());
        roll.rotateRadians(lean);
        roll.translate(-pivot.x(), -pivot.y());
        t *= roll;
    }
    return t;
}

void CyclistSprite::paint(QPainter& painter, const QRectF& box) const
{
    if (!m_loaded) {
        const double r = std::min({box.width(), box.height(), 36.0}) / 2.0 - 1.0;
        if (r <= 0.0)
            return;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 200), 2.0, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        const int start = int(std::fmod(m_lastElapsed, 1.0) * -360.0 * 16.0);
        painter.drawArc(QRectF(box.center().x() - r, box.center().y() - r, 2 * r, 2 * r), start, 270 * 16);
        painter.restore();
        return;
    }
    const int index = frameIndex();
    if (size_t(index) >= m_frameSizes.size() || m_frameSizes[size_t(index)].isEmpty())
        return;
    const QSize frame = m_frameSizes[size_t(index)];
    const SpritePicture& cut = picture(index);
    if (cut.image.isNull())
        return;

    // The whole frame fits inside the box without distortion, centred; the cut sits where it was in the frame.
    const double scale = std::min(box.width() / frame.width(), box.height() / frame.height());
    const QPointF corner(box.center().x() - frame.width() * scale / 2.0,
                         box.center().y() - frame.height() * scale / 2.0);
    const QRectF target(corner + QPointF(cut.offset) * scale, QSizeF(cut.image.size()) * scale);

    const double bob = bobOffset(box.height());
    const bool turning = std::abs(m_config.yaw) > 0.001 || std::abs(m_config.lean) >= 0.001;
    if (turning && painter.transform().type() <= QTransform::TxTranslate) {
        // Drawing through a turn costs far more than a copy, so the turned frame is kept and copied while the turn
        // holds. The bob then moves the turned picture, which differs from bobbing before the turn by under a
        // fifth of a pixel.
        const double ratio = painter.device()->devicePixelRatioF();
        const std::int64_t yawStep = roundToInt64(m_config.yaw / kYawStep, -1000000, 1000000);
        const std::int64_t leanStep = roundToInt64(m_config.lean / kLeanStep, -1000000, 1000000);
        Turned& turned = m_turned[size_t(index)];
        if (!turned.built || turned.box != box || turned.ratio != ratio || turned.yawStep != yawStep
            || turned.leanStep != leanStep) {
            const QTransform turn = spriteTransform(box, 0.0, double(yawStep) * kYawStep, double(leanStep) * kLeanStep);
            const QRectF bounds = turn.mapRect(target);
            const QRect device = QRectF(bounds.topLeft() * ratio, bounds.size() * ratio).toAlignedRect();
            // The last picture's pixels are all replaced, so a picture of the same size is reused.
            const QSize size = device.size().expandedTo(QSize(1, 1));
            QImage image = turned.image.size() == size ? std::move(turned.image)
                                                       : QImage(size, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            // Source pixels to the picture's device pixels: into the target, turned, then shifted and scaled.
            const QTransform place = QTransform::fromScale(target.width() / cut.image.width(),
                                                           target.height() / cut.image.height())
                                   * QTransform::fromTranslate(target.left(), target.top()) * turn
                                   * QTransform::fromTranslate(-device.left() / ratio, -device.top() / ratio)
                                   * QTransform::fromScale(ratio, ratio);
            drawProjected(image, cut.image, place, cut.rows);
            turned = Turned{image, QPointF(device.topLeft()) / ratio, box, ratio, yawStep, leanStep, true};
        }
        painter.drawImage(turned.corner + QPointF(0.0, bob), turned.image);
        return;
    }

    painter.save();
    painter.setTransform(spriteTransform(box, bob, m_config.yaw, m_config.lean), true);
    // Decoded for this height, the picture is copied at its own size (a rounding of the height away); anything
    // else is filtered.
    const double ratio = painter.device()->devicePixelRatioF();
    const bool plain = painter.transform().type() <= QTransform::TxTranslate && std::abs(scale * ratio - 1.0) < 0.002;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !plain);
    painter.drawImage(plain ? QRectF(target.topLeft(), QSizeF(cut.image.size()) / ratio) : target, cut.image);
    painter.restore();
}

QString CyclistSprite::jerseyLayerPath(const QString& framePath)
{
    static const QString kFrame = QStringLiteral("cyclist_");
    const qsizetype at = framePath.lastIndexOf(kFrame);
    if (at < 0)
        return framePath;
    QString out = framePath;
    out.replace(at, kFrame.size(), QStringLiteral("ropa_"));
    return out;
}

double CyclistSprite::layoutHeight(double available)
{
    return std::isfinite(available) && available > 0.0 ? available : kUnboundedHeight;
}

} // namespace kestrovel
