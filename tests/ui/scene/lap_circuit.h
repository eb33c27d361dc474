#pragma once

#include "ui/scene/circuit_profile.h"

#include <QByteArray>

#include <functional>
#include <string>

namespace kestrovel::test {

// A lap of 400 m sampled every 2.5 m: altitude and sideways position as functions of the distance, y along it.
inline CircuitProfile lapCircuit(const std::function<double(double)>& alt, const std::function<double(double)>& x)
{
    std::string a;
    std::string xs;
    std::string ys;
    for (int i = 0; i < 160; ++i) {
        const double s = 2.5 * i;
        const char* comma = i ? "," : "";
        a += comma + std::to_string(alt(s));
        xs += comma + std::to_string(x(s));
        ys += comma + std::to_string(s);
    }
    return CircuitProfile::fromJson(QByteArray::fromStdString(R"({"step_m": 2.5, "length_m": 400, "alt_m": [)" + a
                                                              + R"(], "x_m": [)" + xs + R"(], "y_m": [)" + ys + "]}"));
}

// The same lap flat and straight.
inline CircuitProfile flatLapCircuit()
{
    return lapCircuit([](double) { return 0.0; }, [](double) { return 0.0; });
}

} // namespace kestrovel::test
