// Writes the route profile asset from the circuit design, after checking that the app reads it back and that
// the climb detection keeps its climb:  make_route_profile <path of route_profile.json>
#include "circuit/circuit_design.h"
#include "domain/climb.h"
#include "ui/scene/circuit_profile.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <exception>

using namespace kestrovel;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <route_profile.json>\n", argv[0]);
        return 2;
    }
    const QByteArray json = tools::routeProfileJson(tools::designCircuit());
    try {
        const CircuitProfile model = CircuitProfile::fromJson(json);
        if (detectClimbs(model.asRoute()).empty()) {
            std::fprintf(stderr, "the circuit has no climb that the climb detection keeps\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the app cannot read the circuit: %s\n", e.what());
        return 1;
    }
    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
