/*
 * Times a GPX import from a file on disk and, for comparison, expat alone over the same generated
 * bytes held in memory. An import benchmark writes its track to a temporary directory, measures
 * peak memory over one import, and only then enters the timed loop. The memory figures come from
 * Linux's /proc and cover the whole process.
 */
#include "routes/gpx_importer.h"
#include "synthetic_gpx.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>

using namespace kestrovel;
using kestrovel::bench::makeTrack;
using kestrovel::bench::Shape;

namespace {

// Reads the number from a line such as "VmRSS:   51200 kB", here 51200: stol skips the leading
// blanks and stops before the unit. A key that is not found gives -1.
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
    // Freed pages still resident would raise the starting level, and the work could reuse them
    // without the peak showing it.
    malloc_trim(0);
    const long before = statusKiB("VmRSS");
    // The temporary stream is flushed and closed at the end of this statement, so the reset is
    // written before the work starts.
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
        // The inner scope closes the file, flushing buffered bytes, before the importer opens it
        // by path.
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
        // A parser that has taken its final slice accepts no more input, so each pass creates its
        // own.
        XML_Parser parser = XML_ParserCreateNS("UTF-8", '\x01');
        long elements = 0;
        XML_SetUserData(parser, &elements);
        XML_SetStartElementHandler(
            parser, [](void* count, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(count); });
        for (qsizetype pos = 0; pos < bytes.size(); pos += kSlice) {
            const qsizetype length = std::min(kSlice, bytes.size() - pos);
            // The last argument marks the end of the document: 600 KiB would go in as 256, 256 and
            // 88 KiB, with only the third marked final.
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
