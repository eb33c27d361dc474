/*
 * Decodes the sampled lap and computes where its road appears to the camera. fromJson() rejects
 * figures that the later maths could not divide by, so the queries do not check them again.
 * Altitude and sideways position are read through at(), which wraps at the lap, while the forward
 * position goes through unrolledY(), which keeps growing. The screen methods combine these with
 * the camera's pitch and focal length.
 */
#include "ui/scene/circuit_profile.h"

#include "core/json_read.h"
#include "core/numbers.h"
#include "ui/scene/asset_path.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrovel {

namespace {

constexpr double kOwnCyclistHeightM = 1.55;
constexpr double kLookAheadM = 14.0;
constexpr double kSightClearanceM = 0.5;

// A missing list reads as an empty one; only a wrong type throws.
std::vector<double> numberList(const ParsedJson& object, std::string_view key)
{
    std::vector<double> out;
    const ParsedJson* list = optionalArray(object, key);
    if (!list)
        return out;
    out.reserve(list->size());
    for (const ParsedJson& value : *list) {
        if (!value.is_number())
            throw JsonTypeError("\"" + std::string(key) + "\" holds something other than numbers");
        out.push_back(value.get<double>());
    }
    return out;
}

double requireNumber(const ParsedJson& object, std::string_view key)
{
    const std::optional<double> value = optionalNumber(object, key);
    if (!value)
        throw JsonTypeError("\"" + std::string(key) + "\" is missing");
    return *value;
}

void requireAbove0(double value, const char* key)
{
    // Written as a negated comparison so that NaN fails too.
    if (!(value > 0.0) || !std::isfinite(value))
        throw std::invalid_argument(std::string(key) + " must be a finite number above 0");
}

// A distance that is not a number reads as the start of the lap.
double finiteDistance(double d)
{
    return std::isfinite(d) ? d : 0.0;
}

} // namespace

CircuitProfile CircuitProfile::fromJson(const QByteArray& bytes)
{
    const ParsedJson object = parseJsonObject(bytes);
    CircuitProfile p;
    p.m_stepM = requireNumber(object, "step_m");
    p.m_lengthM = requireNumber(object, "length_m");
    // Read only for its type check; the values are not kept.
    numberList(object, "grade_pct");
    p.m_altM = numberList(object, "alt_m");
    p.m_xM = numberList(object, "x_m");
    p.m_yM = numberList(object, "y_m");
    p.m_lensMm = optionalNumber(object, "lens_mm").value_or(42.0);
    p.m_sensorMm = optionalNumber(object, "sensor_mm").value_or(36.0);
    p.m_camHM = optionalNumber(object, "cam_h_m").value_or(1.45);

    // Every camera figure divides by the step, the lap or the lens, and the route reads the first altitude.
    requireAbove0(p.m_stepM, "step_m");
    requireAbove0(p.m_lengthM, "length_m");
    requireAbove0(p.m_lensMm, "lens_mm");
    requireAbove0(p.m_sensorMm, "sensor_mm");
    if (!std::isfinite(p.m_camHM))
        throw std::invalid_argument("cam_h_m must be finite");
    if (p.m_altM.empty())
        throw std::invalid_argument("alt_m must hold at least one altitude");
    return p;
}

QCoro::Task<CircuitProfile> CircuitProfile::load()
{
    QFile file(assetPath(QString::fromLatin1(kAssetKey)));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string(kAssetKey) + ": " + file.errorString().toStdString());
    // Nothing here suspends, so the file is read in one go on the calling thread.
    co_return fromJson(file.readAll());
}

double CircuitProfile::at(const std::vector<double>& list, double d) const
{
    const size_t n = list.size();
    if (n == 0)
        return 0.0;
    // Wraps in both directions: on a 1000 m lap, -30 becomes 970.
    double lap = std::fmod(finiteDistance(d), m_lengthM);
    if (lap < 0.0)
        lap += m_lengthM;
    const double m = lap / m_stepM;
    if (!std::isfinite(m))
        return list.front();
    const double whole = std::floor(m);
    const double f = m - whole;
    // The index wraps while still a double, as casting an oversized value would be undefined. With
    // 100 samples 10 m apart, 995 m gives m = 99.5: half the last sample, half the first.
    const auto i = static_cast<size_t>(std::fmod(whole, double(n)));
    return list[i] * (1.0 - f) + list[(i + 1) % n] * f;
}

double CircuitProfile::unrolledY(double s) const
{
    const size_t n = m_yM.size();
    if (n == 0)
        return 0.0;
    s = finiteDistance(s);
    // The gap from the last sample to the next lap's first counts as one step. Samples 0 to 990 at
    // 10 m give 1000 per lap, so s = 1995 blends 990 and 1000 into 995 and adds one lap: 1995.
    const double perLap = m_yM.back() - m_yM.front() + m_stepM;
    // floor() keeps negative distances continuous: -5 is lap -1 plus 995 m.
    double laps = std::floor(s / m_lengthM);
    double within = s - laps * m_lengthM;
    // Rounding can leave a whole lap over.
    if (within >= m_lengthM) {
        within -= m_lengthM;
        laps += 1.0;
    }
    const double m = std::max(within, 0.0) / m_stepM;
    if (!std::isfinite(m))
        return m_yM.front() + laps * perLap;
    const double whole = std::floor(m);
    const double f = m - whole;
    const auto i = static_cast<size_t>(std::fmod(whole, double(n)));
    // Past the last sample the road runs on into the next lap: blend towards the first sample one lap further, not
    // back to the start of this one.
    const double next = m_yM[(i + 1) % n] + ((i + 1) % n == 0 ? perLap : 0.0);
    return m_yM[i] * (1.0 - f) + next * f + laps * perLap;
}

double CircuitProfile::pitch(double d) const
{
    // Aims from the camera at a point 0.8 camera heights above the road 14 m on. On the flat at
    // 1.45 m that is atan(-0.29 / 14), about 1.2 degrees down.
    return std::atan2(altAt(d + kLookAheadM) - altAt(d) - 0.2 * m_camHM, kLookAheadM);
}

double CircuitProfile::focalPx(double w) const
{
    // A 1920 pixel view with a 42 mm lens and 36 mm sensor gives 2240.
    return w * m_lensMm / m_sensorMm;
}

CourseRoute CircuitProfile::asRoute() const
{
    const size_t n = m_altM.size();
    // Steps of 2.5 m keep every 4th sample; steps of 25 m round to 0 and are raised to 1, without
    // which the loop would never advance.
    const auto k = static_cast<size_t>(std::clamp<std::int64_t>(roundToInt64(10.0 / m_stepM), 1, std::int64_t(n)));
    CourseRoute route{.name = QStringLiteral("Circuito 3D"), .loop = true};
    // A model with more samples than its lap stops at the lap, so the points stay in ascending order.
    for (size_t c = 0; c < n && double(c) * m_stepM < m_lengthM; c += k)
        route.points.push_back({double(c) * m_stepM, m_altM[c]});
    // Ends the loop at the height it started from.
    route.points.push_back({m_lengthM, m_altM.front()});
    return route;
}

double CircuitProfile::altAt(double d) const
{
    return at(m_altM, d);
}

double CircuitProfile::lateralAt(double d, double ahead) const
{
    if (m_xM.size() < 2)
        return 0.0;
    const double tx = at(m_xM, d + 2.0) - at(m_xM, d - 2.0);
    // Unrolled, so the heading does not flip where one lap meets the next.
    const double ty = unrolledY(d + 2.0) - unrolledY(d - 2.0);
    const double length = std::hypot(tx, ty);
    // No measurable heading, NaN included, counts as no offset.
    if (!(length >= 0.000001))
        return 0.0;
    // The offset's part at right angles to the heading. Heading along +y, a road that shifts 3 m
    // in x gives 3.
    return (ty / length) * (at(m_xM, d + ahead) - at(m_xM, d)) - (tx / length) * (unrolledY(d + ahead) - unrolledY(d));
}

double CircuitProfile::lookAheadXAt(double d) const
{
    const double halfWidthAt30 = 30.0 * (m_sensorMm / 2.0) / m_lensMm;
    // Half the view is 30 * 18 / 42 = 12.9 m wide at 30 m, so an offset of 3 m gives 0.23.
    return std::clamp(lateralAt(d, 30.0) / halfWidthAt30, -0.85, 0.85);
}

double CircuitProfile::screenY(double d, double ahead, double w, double h) const
{
    ahead = std::max(ahead, 1.0);
    const double angle = std::atan2(altAt(d + ahead) - (altAt(d) + m_camHM), ahead);
    // The angle is taken relative to the pitch, and y grows downwards. On the flat, 30 m ahead in
    // a 1920 x 1080 view lands near 602, below the middle.
    return h / 2.0 - (angle - pitch(d)) * focalPx(w);
}

double CircuitProfile::screenDx(double d, double ahead, double w) const
{
    if (!(ahead >= 0.5))
        return 0.0;
    const double halfWidth = ahead * (m_sensorMm / 2.0) / m_lensMm;
    return lateralAt(d, ahead) / halfWidth * (w / 2.0);
}

double CircuitProfile::ownCameraDistance(double h, double w) const
{
    // Needs h above 0. At 200 pixels tall in a 1920 wide view: 1.55 * 2240 / 200 = 17.4 m.
    return kOwnCyclistHeightM * focalPx(w) / h;
}

double CircuitProfile::cameraDistance(double gap, double h, double w) const
{
    return ownCameraDistance(h, w) + std::max(gap, 0.0);
}

bool CircuitProfile::canSee(double d, double ahead) const
{
    if (m_altM.empty() || !(ahead > 0.0) || !std::isfinite(ahead))
        return true;
    const double eye = altAt(d) + m_camHM;
    const double target = altAt(d + ahead);
    // Keeps the walk to about 40 probes, but never finer than the samples: 2000 m ahead is probed
    // every 50 m.
    const double step = std::max(m_stepM, ahead / 40.0);
    for (double s = step; s < ahead; s += step) {
        // Compares the ground with the straight line from eye to target. Halfway between 101.45
        // and 100 that line is at 100.725, so ground above 101.225 hides the road.
        if (altAt(d + s) > eye + (target - eye) * s / ahead + kSightClearanceM)
            return false;
    }
    return true;
}

} // namespace kestrovel
