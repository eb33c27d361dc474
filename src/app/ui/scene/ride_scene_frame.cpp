#include "ui/scene/ride_scene_frame.h"

#include "core/numbers.h"
#include "ui/scene/circuit_profile.h"
#include "ui/scene/scene_painter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kestrovel {

namespace {

constexpr double kDrawnNearM = 2.0;
constexpr double kDrawnFarM = 79.0;
constexpr double kDraftNearM = 1.0;
constexpr double kDraftFarM = 12.0;
constexpr double kDraftThreshold = 0.02;
constexpr double kWheelLineWithoutModel = 0.9392;
constexpr double kOwnHeightShare = 0.4 * 1.047;
// The sprites are drawn 0.78 as wide as high, the tyre touching their bottom row.
constexpr double kSpriteAspect = 0.78;
constexpr double kOwnAlignX = -0.45;
constexpr double kOwnYawBias = 0.297;
constexpr double kLabelBand = 16.0;
constexpr double kDefaultLensMm = 42.0;
constexpr double kDefaultSensorMm = 36.0;
// Half the width of the filmed road, so lanes keep riders on it under the circuit camera.
constexpr double kFilmedRoadHalfWidthM = 2.5;
// The painted road's half-width at scale s is this share of the box width times s.
constexpr double kPaintedRoadHalfWidth = 0.62;
constexpr const char* kBotIdPrefix = "bot-";

std::uint32_t idHash(const QString& id, std::uint32_t seed)
{
    // FNV-1a over the UTF-8 bytes, then a finaliser to spread close ids: stable from run to run, unlike qHash.
    std::uint32_t h = 2166136261u ^ seed;
    for (const char c : id.toUtf8()) {
        h ^= std::uint8_t(c);
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

} // namespace

double sceneDistance(const RideSceneInputs& inputs, double localDistanceMeters)
{
    const double given = finiteOr(inputs.distanceMeters, 0.0);
    return given > 0.0 ? given : finiteOr(localDistanceMeters, 0.0);
}

double riderLane(const QString& riderId)
{
    // Simulated riders and riders of the service keep to lanes of their own, half a picture apart, so a rider of
    // the service never hides behind a bot at the same gap.
    static constexpr double kBotLanes[] = {-0.6, 0.0, 0.6};
    static constexpr double kServiceLanes[] = {-0.3, 0.3};
    const std::uint32_t h = idHash(riderId, 0u);
    if (riderId.startsWith(QLatin1String(kBotIdPrefix)))
        return kBotLanes[h % std::size(kBotLanes)];
    return kServiceLanes[h % std::size(kServiceLanes)];
}

double riderPhaseOffset(const QString& riderId)
{
    return double(idHash(riderId, 0x5BD1E995u) % 1000u) / 1000.0;
}

QString oneLineName(const QString& name)
{
    QString out = name;
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return out;
}

QString draftChipText(int percent)
{
    return QStringLiteral("A RUEDA  \u2212%1%").arg(percent);
}

RideSceneFrame rideSceneFrame(const RideSceneInputs& inputs, QSizeF size, const CircuitProfile* model,
                              const std::optional<VideoFrameShown>& video, double localDistanceMeters)
{
    RideSceneFrame frame;
    frame.size = size;
    frame.grade = inputs.grade;
    frame.timeOfDay = inputs.timeOfDay;
    frame.worldDistanceMeters = sceneDistance(inputs, localDistanceMeters);
    const double w = size.width();
    const double h = size.height();
    frame.horizonY = sceneHorizonY(inputs.grade, h);
    if (inputs.focusMode) {
        frame.focus = true;
        return frame;
    }
    frame.paintedRoad = !video.has_value();

    // The camera belongs to the video: over the painted road it would place riders off the road that is drawn.
    const CircuitProfile* camera = video ? model : nullptr;
    // The video fills the box cropped, so on a narrow box it is drawn wider than the box: the camera sees that width.
    const double cameraW = video ? std::max(w, finiteOr(video->drawnWidth, 0.0)) : w;
    // Where the picture on screen was filmed; it may lag or lead the rider by seconds.
    const double d = video ? finiteOr(video->lapDistanceMeters, 0.0) : frame.worldDistanceMeters;
    const double s = frame.worldDistanceMeters;

    frame.lookAheadX = camera ? camera->lookAheadXAt(d) : 0.0;
    const double turn = std::clamp(frame.lookAheadX, -1.0, 1.0);
    const auto bend = [turn](double k, double limit) { return std::clamp(k * turn, -limit, limit); };
    const auto cameraDistance = [&](double gap) {
        return camera ? camera->cameraDistance(gap, 0.4 * h, cameraW) : gap;
    };

    // The own rider.
    const double wheelLine = camera ? camera->screenY(d, cameraDistance(0.0), cameraW, h) / h : kWheelLineWithoutModel;
    const double ownH = kOwnHeightShare * h;
    const double ownW = kSpriteAspect * ownH;
    const double alignX = kOwnAlignX + bend(0.5, 0.08);
    frame.own.box = QRectF((w - ownW) / 2.0 * (1.0 + alignX), wheelLine * h - ownH, ownW, ownH);
    const double lens = camera ? camera->lensMm() : kDefaultLensMm;
    const double sensor = camera ? camera->sensorMm() : kDefaultSensorMm;
    const double focal = (cameraW / 2.0) / ((sensor / 2.0) / lens);
    const double yaw = std::clamp(std::atan2(-alignX * w / 2.0, focal) + bend(0.6, 0.1), -0.45, 0.45);
    frame.own.yaw = yaw - kOwnYawBias;
    frame.own.lean = bend(0.6, 0.09);
    frame.own.cadence = inputs.cadence.value_or(0);

    // The riders in the drawn range, farthest first; equal gaps keep the order they came in.
    std::vector<const NearbyRider*> drawn;
    for (const NearbyRider& rider : inputs.nearby) {
        if (rider.gapMeters >= kDrawnNearM && rider.gapMeters <= kDrawnFarM)
            drawn.push_back(&rider);
    }
    std::ranges::stable_sort(drawn,
                             [](const NearbyRider* a, const NearbyRider* b) { return a->gapMeters > b->gapMeters; });
    const bool drafting = inputs.draftFactor > kDraftThreshold;
    const NearbyRider* draftedRider = nullptr;
    if (drafting) {
        for (const NearbyRider* rider : drawn) {
            if (rider->gapMeters < kDraftNearM || rider->gapMeters > kDraftFarM)
                continue;
            if (!draftedRider || rider->gapMeters < draftedRider->gapMeters)
                draftedRider = rider;
        }
        frame.chipPercent = roundToInt(inputs.draftFactor * 100.0, 0, 100);
    }

    const double ownCamera = camera ? camera->ownCameraDistance(0.4 * h, cameraW) : 0.0;
    for (const NearbyRider* rider : drawn) {
        const double gap = rider->gapMeters;
        const double dCam = cameraDistance(gap);
        const double roadDx = camera ? camera->screenDx(d, dCam, cameraW) : roadCurveDx(s, gap, w);
        double wheelY = 0.0;
        double scale = 0.0;
        if (camera) {
            if (std::abs(roadDx) > w / 2.0 || !camera->canSee(d, dCam))
                continue;
            wheelY = camera->screenY(d, dCam, cameraW, h);
            if (!(wheelY > -0.1 * h && wheelY < 1.1 * h))
                continue;
            scale = ownCamera / (ownCamera + std::max(gap, 0.0));
        } else {
            scale = 4.0 / (gap + 4.0);
            const double dip = -std::sin(0.0013 * s + 0.6) * gap * gap * h * 5e-6;
            wheelY = frame.horizonY + (h - frame.horizonY) * scale + dip;
        }
        const double z = scale * h * (camera ? 0.4 : 0.85);
        // A lane across the road, so riders at one gap do not hide each other.
        const double lane = riderLane(rider->riderId);
        const double laneDx = camera ? lane * kFilmedRoadHalfWidthM * camera->focalPx(cameraW) / dCam
                                     : lane * kPaintedRoadHalfWidth * w * scale;
        const double left = w / 2.0 + roadDx + laneDx - kSpriteAspect / 2.0 * z;

        RiderPlacement placed;
        placed.riderId = rider->riderId;
        placed.gapMeters = rider->gapMeters;
        placed.drafted = rider == draftedRider;
        placed.scale = scale;
        placed.wheelY = wheelY;
        placed.spriteBox = QRectF(left, wheelY - z, kSpriteAspect * z, z);
        placed.labelBand = QRectF(left, wheelY - z - kLabelBand, kSpriteAspect * z, kLabelBand);
        placed.opacity = placed.drafted ? 1.0 : std::clamp(0.45 + scale, 0.35, 1.0);
        if (scale > 0.22)
            placed.label = oneLineName(rider->name) + (placed.drafted ? QStringLiteral(" · A RUEDA") : QString());
        placed.labelPixelSize = std::clamp(11.0 * scale + 6.0, 8.0, 13.0);
        placed.phaseOffset = riderPhaseOffset(rider->riderId);
        frame.riders.push_back(std::move(placed));
    }
    return frame;
}

} // namespace kestrovel
