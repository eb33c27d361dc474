// Feeds arbitrary documents to the GPX importer, the route picker's way in for files from anywhere. A document either
// becomes a route a ride can use or is refused with a GpxFormatError; any other exception, a crash, or a route with
// points out of order or not finite is a finding.
#include "routes/gpx_importer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const kestrovel::CourseRoute route = kestrovel::GpxImporter().parse(document);
        if (route.loop || route.name.isEmpty() || route.points.size() < 2)
            __builtin_trap();
        double previous = 0.0;
        for (const kestrovel::RoutePoint& point : route.points) {
            if (!std::isfinite(point.distanceMeters) || !std::isfinite(point.elevationMeters)
                || point.distanceMeters < previous)
                __builtin_trap();
            previous = point.distanceMeters;
        }
    } catch (const kestrovel::GpxFormatError&) {
        // Refused with a message for the rider: the expected way out.
    }
    return 0;
}
