#include "multiplayer/seeded_random.h"
#include "routes/gpx_importer.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>

using namespace kestrovel;

namespace {

constexpr int kPoints = 100'000;

enum class Shape { Device, Planner };

// A ride of `kPoints` points about 5 m apart over rolling hills. The device shape carries what a bike computer
// writes (time, heart rate and cadence extensions); the planner shape only latitude, longitude and elevation.
QByteArray makeTrack(Shape shape)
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

long statusKiB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    }
    return -1;
}

// Memory the import adds at its peak: resident size is measured against its level just before, with freed heap
// given back first and the kernel's high-water mark reset.
double peakMiBOf(const std::function<void()>& work)
{
    malloc_trim(0);
    const long before = statusKiB("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    work();
    const long peak = statusKiB("VmHWM");
    return double(peak - before) / 1024.0;
}

void importTrack(benchmark::State& state, Shape shape)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("track.gpx"));
    qint64 bytes = 0;
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        bytes = file.write(makeTrack(shape));
    }
    const GpxImporter importer;
    size_t profilePoints = 0;
    const double peakMiB = peakMiBOf([&] { profilePoints = importer.parseFile(path).points.size(); });
    for (auto _ : state) {
        CourseRoute route = importer.parseFile(path);
        benchmark::DoNotOptimize(route.points.data());
    }
    state.counters["file_MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peakMiB;
    state.counters["profile_points"] = double(profilePoints);
}

void BM_GpxImportDeviceTrack(benchmark::State& state)
{
    importTrack(state, Shape::Device);
}

// The floor under the import: expat, set up as the importer sets it up, only tokenizing the same document and
// counting its elements.
void tokenizeOnly(benchmark::State& state, Shape shape)
{
    const QByteArray bytes = makeTrack(shape);
    constexpr qsizetype kSlice = 256 * 1024;
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
        long elements = 0;
        XML_SetUserData(parser, &elements);
        XML_SetStartElementHandler(
            parser, [](void* count, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(count); });
        for (qsizetype pos = 0; pos < bytes.size(); pos += kSlice) {
            const qsizetype length = std::min(kSlice, bytes.size() - pos);
            if (XML_Parse(parser, bytes.constData() + pos, int(length), pos + length == bytes.size()) != XML_STATUS_OK)
                state.SkipWithError("not well-formed");
        }
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(elements);
    }
}

void BM_XmlTokenizeOnlyPlannerTrack(benchmark::State& state)
{
    tokenizeOnly(state, Shape::Planner);
}

void BM_XmlTokenizeOnlyDeviceTrack(benchmark::State& state)
{
    tokenizeOnly(state, Shape::Device);
}

void BM_GpxImportPlannerTrack(benchmark::State& state)
{
    importTrack(state, Shape::Planner);
}

} // namespace

BENCHMARK(BM_GpxImportPlannerTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpxImportDeviceTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlTokenizeOnlyPlannerTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlTokenizeOnlyDeviceTrack)->Unit(benchmark::kMillisecond);
