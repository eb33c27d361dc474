#include "circuit/circuit_design.h"

#include <QString>

#include <cmath>
#include <numbers>

namespace kestrovel::tools {

namespace {

struct Keyframe {
    double distanceM;
    double altitudeM;
};

// Altitude of the lap through these keyframes, periodic. The climb from 300 m to 900 m gains 32 m (about 5 %,
// 6 % in its middle) so the climb detection keeps it; a short kicker follows before the long descent.
constexpr Keyframe kKeyframes[] = {
    {0.0, 112.0},    {180.0, 110.0},  {300.0, 111.0},  {520.0, 122.0},  {760.0, 137.0},
    {900.0, 143.0},  {1000.0, 141.0}, {1120.0, 144.0}, {1350.0, 131.0}, {1600.0, 116.0},
    {1800.0, 108.0}, {1950.0, 110.0}, {2100.0, 114.0},
};
constexpr int kKeyframeCount = int(std::size(kKeyframes));

// Heading of the road: sine terms of whole periods per lap, so the heading is 0 where the lap starts and ends and
// the sideways position comes back to where it started.
struct Bend {
    int periods;
    double amplitudeRad;
};
constexpr Bend kBends[] = {{1, 0.25}, {2, 0.2}, {4, 0.3}, {6, 0.15}, {7, 0.08}};

double headingAt(double s, double lap)
{
    double theta = 0.0;
    for (const Bend& b : kBends)
        theta += b.amplitudeRad * std::sin(2.0 * std::numbers::pi * b.periods * s / lap);
    return theta;
}

// Monotone cubic through the keyframes, wrapping round the lap: no overshoot above a summit or below a valley.
class PeriodicProfile {
public:
    explicit PeriodicProfile(double lap) : m_lap(lap)
    {
        for (int j = 0; j < kKeyframeCount; ++j) {
            const double h0 = span(j - 1);
            const double h1 = span(j);
            const double d0 = slope(j - 1);
            const double d1 = slope(j);
            if (d0 * d1 <= 0.0) {
                m_tangent[j] = 0.0;
                continue;
            }
            const double w1 = 2.0 * h1 + h0;
            const double w2 = h1 + 2.0 * h0;
            m_tangent[j] = (w1 + w2) / (w1 / d0 + w2 / d1);
        }
    }

    double at(double s) const
    {
        int j = kKeyframeCount - 1;
        while (j > 0 && kKeyframes[j].distanceM > s)
            --j;
        const double h = span(j);
        const double t = (s - kKeyframes[j].distanceM) / h;
        const double a0 = kKeyframes[j].altitudeM;
        const double a1 = key(j + 1).altitudeM;
        const double t2 = t * t;
        const double t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * a0 + (t3 - 2 * t2 + t) * h * m_tangent[j] + (-2 * t3 + 3 * t2) * a1
             + (t3 - t2) * h * m_tangent[(j + 1) % kKeyframeCount];
    }

private:
    Keyframe key(int j) const
    {
        const int wraps = j < 0 ? -1 : j / kKeyframeCount;
        const Keyframe k = kKeyframes[((j % kKeyframeCount) + kKeyframeCount) % kKeyframeCount];
        return {k.distanceM + wraps * m_lap, k.altitudeM};
    }
    double span(int j) const { return key(j + 1).distanceM - key(j).distanceM; }
    double slope(int j) const { return (key(j + 1).altitudeM - key(j).altitudeM) / span(j); }

    double m_lap;
    double m_tangent[kKeyframeCount] = {};
};

double round2(double v)
{
    const double r = std::round(v * 100.0) / 100.0;
    return r == 0.0 ? 0.0 : r; // no "-0"
}

void appendNumber(QByteArray& out, double v)
{
    QByteArray text = QByteArray::number(round2(v), 'f', 2);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    out += text;
}

void appendList(QByteArray& out, const char* key, const std::vector<double>& values)
{
    out += "  \"";
    out += key;
    out += "\": [";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ", ";
        appendNumber(out, values[i]);
    }
    out += "],\n";
}

void appendScalar(QByteArray& out, const char* key, double v, bool last)
{
    out += "  \"";
    out += key;
    out += "\": ";
    appendNumber(out, v);
    out += last ? "\n" : ",\n";
}

} // namespace

CircuitDesign designCircuit()
{
    CircuitDesign c;
    const int n = int(std::lround(c.lengthM / c.stepM));
    const PeriodicProfile profile(c.lengthM);
    for (int i = 0; i < n; ++i)
        c.altM.push_back(profile.at(i * c.stepM));
    for (int i = 0; i < n; ++i)
        c.gradePct.push_back((c.altM[size_t((i + 1) % n)] - c.altM[size_t(i)]) / c.stepM * 100.0);

    // The plan by the midpoint rule on a fine step; the sideways drift left at the end of the lap (tiny, by the
    // symmetry of the heading) is spread over the lap so that the road closes exactly.
    constexpr int kSubsteps = 20;
    const double ds = c.stepM / kSubsteps;
    double x = 0.0;
    double y = 0.0;
    for (int i = 0; i < n; ++i) {
        c.xM.push_back(x);
        c.yM.push_back(y);
        for (int k = 0; k < kSubsteps; ++k) {
            const double theta = headingAt(i * c.stepM + (k + 0.5) * ds, c.lengthM);
            x += std::sin(theta) * ds;
            y += std::cos(theta) * ds;
        }
    }
    for (int i = 0; i < n; ++i)
        c.xM[size_t(i)] -= x * (i * c.stepM) / c.lengthM;
    return c;
}

QByteArray routeProfileJson(const CircuitDesign& design)
{
    QByteArray out = "{\n";
    appendScalar(out, "step_m", design.stepM, false);
    appendScalar(out, "length_m", design.lengthM, false);
    appendList(out, "grade_pct", design.gradePct);
    appendList(out, "alt_m", design.altM);
    appendList(out, "x_m", design.xM);
    appendList(out, "y_m", design.yM);
    appendScalar(out, "lens_mm", design.lensMm, false);
    appendScalar(out, "sensor_mm", design.sensorMm, false);
    appendScalar(out, "cam_h_m", design.camHM, true);
    out += "}\n";
    return out;
}

} // namespace kestrovel::tools
