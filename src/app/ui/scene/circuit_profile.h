#pragma once

#include "domain/course_route.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace kestrovel {

// The 3D circuit: altitude and plan position of the road at fixed steps along one lap, and the camera that filmed
// its video. An immutable value: the app root loads it once with load() and hands it to whoever draws or rides the
// circuit. Distances are metres ridden, any number of laps.
class CircuitProfile {
public:
    static constexpr const char* kAssetKey = "assets/route/route_profile.json";

    // The model of the asset JSON. Throws DecodeError or JsonTypeError on malformed JSON or a member of the wrong
    // type, std::invalid_argument on values that would make the camera divide by zero or read an empty list.
    static CircuitProfile fromJson(const QByteArray& bytes);
    // Reads and decodes the asset; throws as fromJson, or std::runtime_error when the asset cannot be read.
    static QCoro::Task<CircuitProfile> load();

    double stepM() const { return m_stepM; }
    double lengthM() const { return m_lengthM; }
    const std::vector<double>& altM() const { return m_altM; }
    const std::vector<double>& xM() const { return m_xM; }
    const std::vector<double>& yM() const { return m_yM; }
    double lensMm() const { return m_lensMm; }
    double sensorMm() const { return m_sensorMm; }
    double camHM() const { return m_camHM; }

    // The circuit as a loop named "Circuito 3D", a point about every 10 m.
    CourseRoute asRoute() const;

    double altAt(double d) const;
    // Sideways offset in metres of the road `ahead` metres on, across the heading at d.
    double lateralAt(double d, double ahead) const;
    // Where the road 30 m ahead lies across the view, -0.85 to 0.85.
    double lookAheadXAt(double d) const;
    // Vertical screen position in pixels of the road `ahead` metres beyond d, on a view w x h.
    double screenY(double d, double ahead, double w, double h) const;
    // Horizontal screen offset in pixels from the centre of the road `ahead` metres beyond d.
    double screenDx(double d, double ahead, double w) const;
    // Camera distance to the rider's own cyclist (1.55 m tall) drawn h pixels tall.
    double ownCameraDistance(double h, double w) const;
    // Camera distance to a rider `gap` metres ahead of the own cyclist; riders behind count as level.
    double cameraDistance(double gap, double h, double w) const;
    // Whether the terrain leaves the road `ahead` metres beyond d in sight of the camera at d.
    bool canSee(double d, double ahead) const;

    // Focal length in pixels for a view w wide.
    double focalPx(double w) const;
    // The forward position unrolled over laps, so that it keeps growing lap after lap.
    double unrolledY(double s) const;

    bool operator==(const CircuitProfile&) const = default;

private:
    CircuitProfile() = default;

    double at(const std::vector<double>& list, double d) const;
    double pitch(double d) const;

    double m_stepM = 0.0;
    double m_lengthM = 0.0;
    std::vector<double> m_altM;
    std::vector<double> m_xM;
    std::vector<double> m_yM;
    double m_lensMm = 42.0;
    double m_sensorMm = 36.0;
    double m_camHM = 1.45;
};

} // namespace kestrovel
