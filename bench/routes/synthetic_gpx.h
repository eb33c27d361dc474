#pragma once

// The generated GPX tracks that the import benchmarks read.

#include "multiplayer/seeded_random.h"

#include <QByteArray>

#include <cmath>
#include <numbers>

namespace kestrovel::bench {

inline constexpr int kPoints = 100'000;

enum class Shape { Device, Planner };

// A ride of `kPoints` points about 5 m apart over rolling hills. The device shape carries what a bike computer
// writes (time, heart rate and cadence extensions); the planner shape only latitude, longitude and elevation.
inline QByteArray makeTrack(Shape shape)
{
    SeededRandom random(7);
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<gpx creator=\"bench\" version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
                     "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\">\n"
                     " <metadata><name>Bench</name></metadata>\n <trk>\n  <name>Cien mil puntos</name>\n  <trkseg>\n";
    doc.reserve(shape == Shape::Device ? 26'000'000 : 8'000'000);
    double lat = 45.0;
    double lon = 7.0;
    double heading = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        heading += (random.nextDouble() - 0.5) * 0.2;
        lat += std::cos(heading) * 5.0 / 111'195.0;
        lon += std::sin(heading) * 5.0 / (111'195.0 * std::cos(lat * std::numbers::pi / 180.0));
        const double ele = 300.0 + 150.0 * std::sin(i / 900.0) + 40.0 * std::sin(i / 130.0) + random.nextDouble();
        doc += "   <trkpt lat=\"" + QByteArray::number(lat, 'f', 7) + "\" lon=\"" + QByteArray::number(lon, 'f', 7)
             + "\">\n    <ele>" + QByteArray::number(ele, 'f', 1) + "</ele>\n";
        if (shape == Shape::Device) {
            const int s = i % 60;
            const int m = (i / 60) % 60;
            const int h = i / 3600;
            doc += "    <time>2024-05-04T" + QByteArray::number(h).rightJustified(2, '0') + ":"
                 + QByteArray::number(m).rightJustified(2, '0') + ":" + QByteArray::number(s).rightJustified(2, '0')
                 + "Z</time>\n    <extensions>\n     <gpxtpx:TrackPointExtension>\n      <gpxtpx:hr>"
                 + QByteArray::number(120 + i % 40) + "</gpxtpx:hr>\n      <gpxtpx:cad>"
                 + QByteArray::number(80 + i % 15)
                 + "</gpxtpx:cad>\n     </gpxtpx:TrackPointExtension>\n    </extensions>\n";
        }
        doc += "   </trkpt>\n";
    }
    doc += "  </trkseg>\n </trk>\n</gpx>\n";
    return doc;
}

} // namespace kestrovel::bench
