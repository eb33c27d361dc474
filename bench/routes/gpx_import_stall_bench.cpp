#include "routes/gpx_background_import.h"
#include "synthetic_gpx.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotimer.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace kestrovel;

namespace {

using Stopwatch = std::chrono::steady_clock;

double msBetween(Stopwatch::time_point from, Stopwatch::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The processor time the calling thread has used: unlike the wall time it leaves out the time the thread waited for
// a core, so a machine busy with other work does not count against the import.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Benchmark code only: the app never spins a loop.
QCoro::Task<> importThenQuit(QCoro::Task<CourseRoute> import, QEventLoop* loop, size_t* points, bool* done)
{
    try {
        *points = (co_await std::move(import)).points.size();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the import failed: %s\n", e.what());
        std::abort();
    }
    *done = true;
    loop->quit();
}

QCoro::Task<CourseRoute> importHere(GpxImporter importer, QString path)
{
    co_return importer.parseFile(path);
}

// The UI thread's longest stall while the 27 MiB device track is imported: a 1 ms timer on the UI loop notes the
// longest gap between its ticks, from the call that starts the import to the route in hand, as wall time and as
// the UI thread's own processor time within the gap (the wall time also holds waits for a core on a busy machine).
void longestUiStall(benchmark::State& state,
                    const std::function<QCoro::Task<CourseRoute>(const GpxImporter&, const QString&)>& import)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("track.gpx"));
    qint64 bytes = 0;
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        bytes = file.write(bench::makeTrack(bench::Shape::Device));
    }
    const GpxImporter importer;
    double longestGap = 0.0;
    double longestWork = 0.0;
    size_t points = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        Stopwatch::time_point last;
        double lastWork = 0.0;
        const auto mark = [&] {
            const Stopwatch::time_point now = Stopwatch::now();
            const double work = threadCpuMs();
            longestGap = std::max(longestGap, msBetween(last, now));
            longestWork = std::max(longestWork, work - lastWork);
            last = now;
            lastWork = work;
        };
        QObject::connect(&tick, &QTimer::timeout, mark);
        tick.start();
        bool done = false;
        last = Stopwatch::now();
        lastWork = threadCpuMs();
        QCoro::Task<> driver = importThenQuit(import(importer, path), &loop, &points, &done);
        if (!done)
            loop.exec();
        mark();
        tick.stop();
    }
    state.counters["longest_ui_stall_ms"] = longestGap;
    state.counters["longest_ui_stall_cpu_ms"] = longestWork;
    state.counters["file_MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["profile_points"] = double(points);
}

void BM_GpxImportInBackgroundLongestUiStall(benchmark::State& state)
{
    longestUiStall(state, [](const GpxImporter& importer, const QString& path) {
        return parseGpxFileInBackground(importer, path);
    });
}

// The same import on the UI thread, for comparison: the stall is the whole import.
void BM_GpxImportOnUiThreadLongestUiStall(benchmark::State& state)
{
    longestUiStall(state, [](const GpxImporter& importer, const QString& path) { return importHere(importer, path); });
}

// The floor of the measure on this machine: the same ticks over an idle loop for about as long as an import takes.
// On a busy machine the wall gaps here show how long the UI thread waits for a core with nothing to do.
void BM_IdleLoopLongestUiStall(benchmark::State& state)
{
    longestUiStall(state, [](const GpxImporter&, const QString&) -> QCoro::Task<CourseRoute> {
        co_await QCoro::sleepFor(std::chrono::milliseconds{600});
        co_return CourseRoute{};
    });
}

} // namespace

BENCHMARK(BM_IdleLoopLongestUiStall)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_GpxImportInBackgroundLongestUiStall)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_GpxImportOnUiThreadLongestUiStall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
