#pragma once

#include <QByteArray>

#include <vector>

namespace kestrovel::tools {

// Our 3D circuit: one closed lap sampled every `stepM` metres. Altitude and the sideways position are periodic; the
// forward position advances along the lap so that lap after lap the road keeps going. This design is the one
// source of the circuit: the route profile asset is written from it, and whatever films the circuit reads that
// asset.
struct CircuitDesign {
    double stepM = 2.5;
    double lengthM = 2200.0;
    std::vector<double> altM;
    std::vector<double> xM;
    std::vector<double> yM;
    std::vector<double> gradePct;
    double lensMm = 42.0;
    double sensorMm = 36.0;
    double camHM = 1.45;
};

CircuitDesign designCircuit();

// The route profile asset: one JSON object, numbers with at most two decimals, the same bytes for the same design.
QByteArray routeProfileJson(const CircuitDesign& design);

} // namespace kestrovel::tools
