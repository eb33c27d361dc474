// The ride displays draw into one 1920 x 1080 frame over the scene, which is drawn beneath them and not here; the
// frame is not cleared between iterations, as the scene paints every pixel itself.

#include "core/scheduler.h"
#include "domain/medal.h"
#include "domain/rider_stats.h"
#include "platform/motion_preference.h"
#include "ui/ride/broadcast_cluster.h"
#include "ride/in_ride_medals.h"
#include "ui/ride/metric_overlay.h"
#include "ui/ride/target_range_gauges.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

constexpr QSize kFrame{1920, 1080};
// Left, top, width and height: the strip leaves 132 px free on either side of the frame (132 +
// 1656 = 1788) and ends at y = 1060.
constexpr QRect kStrip{132, 940, 1656, 120};
constexpr int kSeriesPoints = 6000;
// The strip holds two hours; the series start 6000 s in.
constexpr double kStripSeconds = 7200;

class FullMotion final : public MotionPreference {
public:
    bool reducedMotion() const override { return false; }
};

// Repeatable noise, so every run draws the same line. The remainder runs through 0 to 22 in steps
// of 14, which keeps neighbouring seconds apart, and the result stays between 149 and 251. At s =
// 1 it is 200 + 1.08 + 14 - 11, about 204.
double powerAt(int s)
{
    return 200 + 40 * std::sin(s / 37.0) + (s * 37) % 23 - 11;
}

// The widest the ride pages let the cluster be on a full-HD window.
constexpr double kClusterWidth = 280;

// Holds the displays with their inputs and the frame they share. The constructor does the setup
// and a first draw, so a benchmark that builds this before its loop times only later frames. Call
// nextSecond() or nextPeakSecond() before draw() to change what is drawn; draw() alone repeats the
// same inputs.
class RideDisplays {
public:
    RideDisplays() :
        m_frame(kFrame, QImage::Format_ARGB32_Premultiplied),
        m_cluster(m_clock, m_scheduler, m_motion, {}),
        m_gauges()
    {
        m_frame.fill(Qt::darkGray);
        m_readings = {.power = 215,
                      .avgPower = 204,
                      .ftp = 250,
                      .speedKmh = 33.4,
                      .heartRate = 151,
                      .cadence = 91,
                      .gradePercent = 2.5,
                      .selected = {MetricKey::Power, MetricKey::HeartRate, MetricKey::Cadence}};
        m_cluster.setReadings(m_readings, kClusterWidth);
        m_gauges.setInputs({.power = 215, .target = 220, .cadence = 91, .cadenceTarget = 90});
        m_gauges.resize(150, 420);
        // The three series must exist before the loop below, as appendSecond() indexes them
        // without adding any.
        m_overlay.series = {
            {QColor::fromRgba(0xFF54B6FF), {}}, {QColor::fromRgba(0xFFE74C3C), {}}, {QColor::fromRgba(0xFFA78BFA), {}}};
        for (int s = 0; s < kSeriesPoints; ++s)
            appendSecond();
        draw();
    }

    void appendSecond()
    {
        // The sample count doubles as the time in seconds, so xs and all three series must stay
        // equally long. Sample 6000 lands at x = 6000 / 7200, about 0.83 of the strip.
        const int s = int(m_overlay.xs.size());
        m_overlay.xs.push_back(s / kStripSeconds);
        m_overlay.series[0].values.push_back(powerAt(s));
        m_overlay.series[1].values.push_back(140 + 10 * std::sin(s / 300.0));
        m_overlay.series[2].values.push_back(90 + 4 * std::sin(s / 11.0));
    }

    // A second of riding: new readings and one more sample of every series, inside their ranges.
    void nextSecond()
    {
        // Rewinding at 7199 samples keeps x below 1: the last one appended is 7198 / 7200. From
        // 6000 samples the count climbs for 1199 calls, then the next call cuts it back and leaves
        // 6001.
        if (m_overlay.xs.size() >= size_t(kStripSeconds) - 1)
            rewind();
        appendSecond();
        const int s = int(m_overlay.xs.size());
        m_readings.power = int(powerAt(s));
        m_readings.heartRate = 140 + s % 20;
        m_readings.cadence = 88 + s % 7;
        m_readings.speedKmh = 30 + (s % 50) / 10.0;
        m_cluster.setReadings(m_readings, kClusterWidth);
        m_gauges.setInputs(
            {.power = m_readings.power, .target = 220, .cadence = m_readings.cadence, .cadenceTarget = 90});
    }

    // A second whose power is the highest yet, so the power line is stretched anew.
    void nextPeakSecond()
    {
        nextSecond();
        // The peak starts at 1000, far above what powerAt() can give, and keeps rising through a
        // rewind, so each new value tops those still in the series. Only the strip sees it; the
        // cluster and gauges keep the ordinary power.
        m_peak += 1;
        m_overlay.series[0].values.back() = m_peak;
    }

    void draw()
    {
        QPainter painter(&m_frame);
        // DrawChildren without DrawWindowBackground leaves the frame's pixels behind the widget in
        // place, and the empty region means the whole widget.
        m_cluster.render(&painter, QPoint(32, 32), QRegion(), QWidget::DrawChildren);
        m_gauges.render(&painter, QPoint(1740, 300), QRegion(), QWidget::DrawChildren);
        // The overlay painter is given a size but no position, so the origin moves to the strip.
        // This has to follow the two widgets, whose offsets count from the frame's corner.
        painter.translate(kStrip.topLeft());
        m_overlayPainter.paint(painter, kStrip.size(), m_overlay);
    }

private:
    void rewind()
    {
        // Cuts the series and xs to the same length. The samples kept are the first 6000, so
        // appendSecond() resumes at s = 6000.
        for (MetricSeries& series : m_overlay.series)
            series.values.resize(kSeriesPoints);
        m_overlay.xs.resize(kSeriesPoints);
    }

    // The clock, scheduler and motion preference stay above the cluster: members are built in
    // declaration order, and its constructor is handed all three.
    SystemClock m_clock;
    QtScheduler m_scheduler;
    FullMotion m_motion;
    QImage m_frame;
    BroadcastReadings m_readings;
    BroadcastCluster m_cluster;
    TargetRangeGauges m_gauges;
    MetricOverlayInputs m_overlay;
    MetricOverlayPainter m_overlayPainter;
    double m_peak = 1000;
};

void BM_RideDisplaysKeptFrame(benchmark::State& state)
{
    RideDisplays displays;
    for (auto _ : state)
        displays.draw();
}
BENCHMARK(BM_RideDisplaysKeptFrame)->Unit(benchmark::kMillisecond);

void BM_RideDisplaysNewSecond(benchmark::State& state)
{
    RideDisplays displays;
    for (auto _ : state) {
        displays.nextSecond();
        displays.draw();
    }
}
BENCHMARK(BM_RideDisplaysNewSecond)->Unit(benchmark::kMillisecond);

void BM_RideDisplaysRangeChange(benchmark::State& state)
{
    RideDisplays displays;
    for (auto _ : state) {
        displays.nextPeakSecond();
        displays.draw();
    }
}
BENCHMARK(BM_RideDisplaysRangeChange)->Unit(benchmark::kMillisecond);

// A long-time rider: 10,000 rides of 20 minutes, most days.
QList<SessionSummary> longHistory()
{
    // Starts lie 20 hours apart, which makes six rides in five days, and every fiftieth ride
    // carries the workout name, 200 in all.
    QList<SessionSummary> rides;
    const WallTime first = fromUnixSeconds(1'500'000'000);
    for (int i = 0; i < 10'000; ++i)
        rides.append(
            {.id = QString::number(i),
             .startedAt = first + std::chrono::hours(20 * i),
             .duration = 1200s,
             .workoutName = i % 50 == 0 ? std::optional<QString>(QStringLiteral("Test de rampa")) : std::nullopt,
             .tss = 25,
             .distanceMeters = 9'000});
    return rides;
}

// Every tier the rider could reach is stored, so the checks grant nothing and start no notice.
QList<MedalGrant> everyTier()
{
    QList<MedalGrant> grants;
    for (const Medal& medal : medals()) {
        for (int tier = 1; tier <= Medal::kMaxTiers; ++tier)
            grants.append({.medalId = medal.id, .tier = tier});
    }
    return grants;
}

RecordedSample sampleAt(int s, WallTime start)
{
    return {.elapsed = std::chrono::seconds(s),
            .timestamp = start + std::chrono::seconds(s),
            .power = int(powerAt(s)),
            .cadence = 90,
            .heartRate = 150,
            .speedKmh = 32,
            .distanceMeters = 9.0 * s};
}

void BM_InRideMedalsCheck(benchmark::State& state)
{
    SystemClock clock;
    QtScheduler scheduler;
    const WallTime start = clock.now();
    InRideMedals medals(
        {.granted = everyTier(), .ftp = 250, .history = longHistory(), .workoutName = QStringLiteral("Fondo")}, clock,
        scheduler);
    std::vector<RecordedSample> samples;
    int s = 0;
    for (; s < 3 * 3600; ++s)
        samples.push_back(sampleAt(s, start));
    // Takes in the three-hour backlog of 10,800 samples before timing starts, so the loop measures
    // a check with one new sample.
    medals.check(std::chrono::seconds(s), start, samples);
    for (auto _ : state) {
        samples.push_back(sampleAt(s, start));
        // Advancing s before the check keeps the elapsed seconds equal to the sample count: the
        // first timed check has 10,801 of both.
        ++s;
        medals.check(std::chrono::seconds(s), start, samples);
    }
    state.counters["checks"] = medals.checks();
}
BENCHMARK(BM_InRideMedalsCheck)->Unit(benchmark::kMillisecond);

// What each check cost before the history was summed once: the whole history again every second.
void BM_LiveStatsOverTheWholeHistory(benchmark::State& state)
{
    const QList<SessionSummary> history = longHistory();
    const SessionSummary live{.id = QStringLiteral("_live"),
                              .startedAt = fromUnixSeconds(1'800'000'000),
                              .duration = 3h,
                              .tss = 180,
                              .distanceMeters = 97'000};
    for (auto _ : state) {
        // The live ride never changes, so each iteration repeats the same sums over all 10,000
        // rides, and the empty list passed to newUnlocks() names no medal as already granted.
        const RiderStats stats = liveStats(history, live);
        benchmark::DoNotOptimize(newUnlocks(stats, {}, live.startedAt));
    }
}
BENCHMARK(BM_LiveStatsOverTheWholeHistory)->Unit(benchmark::kMillisecond);

} // namespace
