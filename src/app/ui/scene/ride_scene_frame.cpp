#include "ui/scene/ride_scene_frame.h"

#include "core/numbers.h"
#include "ui/scene/circuit_profile.h"
#include "ui/scene/scene_painter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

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
// Riders nearer than this scale carry their names.
constexpr double kLabelScale = 0.22;
constexpr double kDefaultLensMm = 42.0;
constexpr double kDefaultSensorMm = 36.0;
// Half the width of the filmed road, so lanes keep riders on it under the circuit camera.
constexpr double kFilmedRoadHalfWidthM = 2.5;
// The painted road's half-width at scale s is this share of the box width times s.
constexpr double kPaintedRoadHalfWidth = 0.62;
constexpr const char* kBotIdPrefix = "bot-";
// Riders keep the middle of their pictures on the road or its kerbs: this far from its centre line, as a share of
// its half-width. A picture is two thirds of the half-width wide, so four riders fit side by side.
constexpr double kMaxLane = 1.1;
// Neighbouring lanes are a picture's width apart and a little more, so riders side by side never touch.
constexpr double kLaneSpacing = 1.02;
constexpr int kLaneSteps = 6;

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

void FrameDistance::anchor(double meters, double atSeconds)
{
    meters = finiteOr(meters, 0.0);
    if (m_anchored && meters == m_anchor)
        return;
    if (!m_anchored || std::abs(meters - m_shown) > kSnapMeters)
        m_shown = meters;
    m_anchored = true;
    m_anchor = meters;
    m_anchorAt = finiteOr(atSeconds, 0.0);
}

void FrameDistance::resume(double atSeconds)
{
    m_anchor = m_shown;
    m_anchorAt = finiteOr(atSeconds, 0.0);
}

void FrameDistance::advance(double atSeconds, double dtSeconds, double speedKmh)
{
    if (!(dtSeconds > 0.0))
        return;
    const double speed = std::max(finiteOr(speedKmh, 0.0), 0.0) / 3.6;
    // A stall never carries the world on by more than a short while past the last step.
    const double since = std::clamp(finiteOr(atSeconds, 0.0) - m_anchorAt, 0.0, kFarthestAheadSeconds);
    // The gap to where the step puts the world closes in even parts over the time left of the ease.
    const double left = std::max(kEaseSeconds - (since - dtSeconds), dtSeconds);
    const double free = m_shown + speed * dtSeconds;
    const double aimed = m_anchor + speed * since;
    const double eased = free + (aimed - free) * std::min(1.0, dtSeconds / left);
    m_shown = std::max(m_shown, eased);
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
    return rideSceneFrameAt(inputs, size, model, video, sceneDistance(inputs, localDistanceMeters));
}

RideSceneFrame rideSceneFrameAt(const RideSceneInputs& inputs, QSizeF size, const CircuitProfile* model,
                                const std::optional<VideoFrameShown>& video, double worldDistanceMeters)
{
    RideSceneFrame frame;
    frame.size = size;
    frame.grade = inputs.grade;
    frame.timeOfDay = inputs.timeOfDay;
    frame.worldDistanceMeters = finiteOr(worldDistanceMeters, 0.0);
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
    // The riders in view with where the road puts them; a lane across the road is chosen below.
    struct Seen {
        const NearbyRider* rider;
        double roadDx;
        double wheelY;
        double scale;
        double z;
        double laneUnit; // pixels from the road's centre line to its edge at this rider
    };
    std::vector<Seen> seen;
    // Pixels from the road's centre line to its edge at a camera distance (circuit camera) or a scale (painted road).
    const auto laneUnitAt = [&](double dCam, double scale) {
        return camera ? kFilmedRoadHalfWidthM * camera->focalPx(cameraW) / dCam : kPaintedRoadHalfWidth * w * scale;
    };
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
        seen.push_back({rider, roadDx, wheelY, scale, scale * h * (camera ? 0.4 : 0.85), laneUnitAt(dCam, scale)});
    }

    // The own cyclist's lane, where the rider being drafted is drawn: straight ahead of the rider.
    double ownLane = 0.0;
    {
        const double dCam0 = cameraDistance(0.0);
        const double unit0 = laneUnitAt(dCam0, 1.0);
        const double roadDx0 = camera ? camera->screenDx(d, dCam0, cameraW) : 0.0;
        ownLane = unit0 > 0.0
                    ? std::clamp((frame.own.box.center().x() - w / 2.0 - roadDx0) / unit0, -kMaxLane, kMaxLane)
                    : 0.0;
    }
    const auto spriteAt = [&](const Seen& r, double lane) {
        const double width = kSpriteAspect * r.z;
        return QRectF(w / 2.0 + r.roadDx + lane * r.laneUnit - width / 2.0, r.wheelY - r.z, width, r.z);
    };
    const auto labelAt = [&](const Seen& r, double lane) {
        const QRectF sprite = spriteAt(r, lane);
        return QRectF(sprite.left(), sprite.top() - kLabelBand, sprite.width(), kLabelBand);
    };
    const auto area = [](const QRectF& a, const QRectF& b) {
        const QRectF both = a.intersected(b);
        return both.width() * both.height();
    };
    // How much a rider in `lane` covers the riders already placed: a rider at the same gap or a name covered counts
    // far more than a nearer rider standing in front of a farther one, which perspective allows.
    struct Placed {
        size_t index;
        double lane;
    };
    enum class Count { Everything, Hidden };
    const auto cost = [&](const Seen& r, double lane, const std::vector<Placed>& placed, Count count) {
        const QRectF sprite = spriteAt(r, lane);
        const QRectF label = labelAt(r, lane);
        double sum = 0.0;
        for (const Placed& p : placed) {
            const Seen& o = seen[p.index];
            const double covered = area(sprite.united(label), spriteAt(o, p.lane).united(labelAt(o, p.lane)));
            const bool sameGap = o.rider->gapMeters == r.rider->gapMeters;
            if (sameGap || count == Count::Everything)
                sum += covered * (sameGap ? 100.0 : 1.0);
            if (r.scale > kLabelScale && o.scale > kLabelScale)
                sum += 100.0 * area(label, labelAt(o, p.lane));
        }
        return sum;
    };
    // Nearest first, the drafted rider before all.
    std::vector<size_t> order(seen.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = order.size() - 1 - i;
    std::ranges::stable_partition(order, [&](size_t i) { return seen[i].rider == draftedRider; });
    const auto preferredLane = [&](const Seen& r) {
        return r.rider == draftedRider ? ownLane : riderLane(r.rider->riderId);
    };

    // Each rider keeps the lane of its id while no rider hides another at its gap and no name covers another.
    // Otherwise lanes are dealt out from the nearest rider on, across the road a picture's width apart from the own
    // cyclist's lane, each rider taking the clear one nearest its own.
    std::vector<double> lanes(seen.size(), 0.0);
    std::vector<Placed> placed;
    bool clear = true;
    for (const size_t i : order) {
        lanes[i] = preferredLane(seen[i]);
        clear = clear && cost(seen[i], lanes[i], placed, Count::Hidden) <= 0.0;
        placed.push_back({i, lanes[i]});
    }
    if (!clear) {
        placed.clear();
        for (const size_t i : order) {
            const Seen& r = seen[i];
            const double preferred = preferredLane(r);
            const double spacing = r.laneUnit > 0.0 ? kLaneSpacing * kSpriteAspect * r.z / r.laneUnit : 0.0;
            std::vector<double> candidates{ownLane};
            for (int k = 1; spacing > 0.0 && k <= kLaneSteps; ++k) {
                for (const double lane : {ownLane - k * spacing, ownLane + k * spacing}) {
                    if (std::abs(lane) <= kMaxLane + 1e-9)
                        candidates.push_back(lane);
                }
            }
            std::ranges::stable_sort(candidates, [preferred](double a, double b) {
                return std::abs(a - preferred) < std::abs(b - preferred);
            });
            double best = candidates.front();
            double bestCost = std::numeric_limits<double>::infinity();
            for (const double lane : candidates) {
                const double c = cost(r, lane, placed, Count::Everything);
                if (c < bestCost) {
                    best = lane;
                    bestCost = c;
                }
                if (c <= 0.0 || r.rider == draftedRider)
                    break;
            }
            lanes[i] = best;
            placed.push_back({i, best});
        }
    }

    // Names never overlap: where no lane keeps two apart, the farther rider goes without its name.
    std::vector<bool> named(seen.size(), false);
    std::vector<QRectF> names;
    for (const size_t i : order) {
        if (!(seen[i].scale > kLabelScale))
            continue;
        const QRectF band = labelAt(seen[i], lanes[i]);
        if (std::ranges::none_of(names, [&](const QRectF& other) { return other.intersects(band); })) {
            named[i] = true;
            names.push_back(band);
        }
    }

    for (size_t i = 0; i < seen.size(); ++i) {
        const Seen& r = seen[i];

        RiderPlacement placed;
        placed.riderId = r.rider->riderId;
        placed.gapMeters = r.rider->gapMeters;
        placed.drafted = r.rider == draftedRider;
        placed.scale = r.scale;
        placed.wheelY = r.wheelY;
        placed.lane = lanes[i];
        placed.spriteBox = spriteAt(r, lanes[i]);
        placed.labelBand = labelAt(r, lanes[i]);
        placed.opacity = placed.drafted ? 1.0 : std::clamp(0.45 + r.scale, 0.35, 1.0);
        if (named[i])
            placed.label = oneLineName(r.rider->name) + (placed.drafted ? QStringLiteral(" · A RUEDA") : QString());
        placed.labelPixelSize = std::clamp(11.0 * r.scale + 6.0, 8.0, 13.0);
        placed.phaseOffset = riderPhaseOffset(r.rider->riderId);
        frame.riders.push_back(std::move(placed));
    }
    return frame;
}

} // namespace kestrovel
