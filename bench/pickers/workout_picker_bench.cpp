// The workout picker at 1920 x 1080 with the 23 built-in workouts and 20 planned ones. The first frame counts from
// the push: the list worked out, the cards built and laid out, the visible ones drawn. A scrolled frame moves the
// list by a wheel step and repaints the whole page; the cards drawn for the first time on the way down are counted
// in the slowest frame.

#include "core/clock.h"
#include "core/local_time.h"
#include "core/scheduler.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/theme.h"
#include "ui/pickers/workout_card.h"
#include "ui/pickers/workout_picker_screen.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <time.h>

using namespace kestrovel;
using namespace std::chrono;

namespace {

constexpr QSize kFrame{1920, 1080};
constexpr int kPlanned = 20;
constexpr int kWheelStep = 120;
constexpr double kFrameBudgetMs = 8.0;

std::vector<PlannedWorkout> twentyPlanned()
{
    std::vector<PlannedWorkout> plan;
    const QDate first = QDate::currentDate().addDays(-3);
    for (int i = 0; i < kPlanned; ++i) {
        Workout workout{.name = QStringLiteral("Plan %1").arg(i + 1)};
        workout.intervals.push_back({.duration = minutes{10}, .startFtp = 0.5, .endFtp = 0.7});
        for (int rep = 0; rep < 4 + i % 5; ++rep) {
            workout.intervals.push_back({.duration = minutes{4}, .startFtp = 1.05, .endFtp = 1.05});
            workout.intervals.push_back({.duration = minutes{3}, .startFtp = 0.55, .endFtp = 0.55});
        }
        workout.intervals.push_back({.duration = minutes{8}, .startFtp = 0.55, .endFtp = 0.45});
        PlannedWorkout planned{.id = QString::number(i),
                               .workout = std::move(workout),
                               .source = i % 2 ? QStringLiteral("intervals_icu") : QStringLiteral("manual")};
        const QDate day = first.addDays(i);
        planned.scheduledDay = day;
        planned.scheduledFor = fromDateTime(QDateTime(day, QTime(0, 0), QTimeZone::utc()));
        plan.push_back(std::move(planned));
    }
    return plan;
}

// CPU time of this thread: the machine that runs the benchmarks also builds, and wall time then measures the others.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct PickerHost {
    PickerHost()
    {
        navigator.setRoot(new QWidget);
        navigator.resize(kFrame);
        navigator.setAttribute(Qt::WA_DontShowOnScreen);
        navigator.show();
    }

    // Pushes a picker and lays it out as the event loop does before the first paint.
    WorkoutPickerScreen* push()
    {
        auto* screen = new WorkoutPickerScreen({.ftp = 250,
                                                .planned = plan,
                                                .lang = QStringLiteral("es"),
                                                .clock = clock,
                                                .scheduler = scheduler,
                                                .theme = theme});
        navigator.push<Workout>(screen);
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return screen;
    }

    SystemClock clock;
    QtScheduler scheduler;
    const Theme theme = appTheme(loadAppFonts(defaultFontsDir()));
    const std::vector<PlannedWorkout> plan = twentyPlanned();
    Navigator navigator;
    QImage image{kFrame, QImage::Format_ARGB32_Premultiplied};
};

void BM_WorkoutPickerFirstFrame(benchmark::State& state)
{
    PickerHost host;
    double slowest = 0;
    for (auto _ : state) {
        const double start = threadCpuMs();
        WorkoutPickerScreen* screen = host.push();
        screen->render(&host.image);
        benchmark::DoNotOptimize(host.image.constBits());
        slowest = std::max(slowest, threadCpuMs() - start);
        state.PauseTiming();
        screen->finish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["slowest_cpu_ms"] = slowest;
}

void BM_WorkoutPickerScrollFrame(benchmark::State& state)
{
    PickerHost host;
    WorkoutPickerScreen* screen = host.push();
    screen->render(&host.image);
    QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
    double slowest = 0;
    int overBudget = 0;
    int direction = 1;
    for (auto _ : state) {
        const double start = threadCpuMs();
        // Down to the end of the list and back up, one wheel step a frame.
        if ((direction > 0 && bar->value() >= bar->maximum()) || (direction < 0 && bar->value() <= 0))
            direction = -direction;
        bar->setValue(bar->value() + direction * kWheelStep);
        screen->render(&host.image);
        benchmark::DoNotOptimize(host.image.constBits());
        const double ms = threadCpuMs() - start;
        slowest = std::max(slowest, ms);
        overBudget += ms > kFrameBudgetMs ? 1 : 0;
    }
    state.counters["slowest_cpu_ms"] = slowest;
    state.counters["frames_over_8ms"] = overBudget;
    state.counters["list_height"] = bar->maximum() + bar->pageStep();
}

// One card's picture drawn from scratch, as when it first scrolls into view.
void BM_WorkoutCardPicture(benchmark::State& state)
{
    PickerHost host;
    WorkoutPickerScreen* screen = host.push();
    screen->render(&host.image);
    const std::vector<WorkoutCard*>& cards = screen->cards();
    size_t next = 0;
    for (auto _ : state) {
        const WorkoutCard* card = cards[next++ % cards.size()];
        QImage picture(card->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        paintWorkoutCard(painter, card->size(), card->data(), 250, host.theme);
        benchmark::DoNotOptimize(picture.constBits());
    }
}

BENCHMARK(BM_WorkoutCardPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkoutPickerFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkoutPickerScrollFrame)->Unit(benchmark::kMillisecond);

} // namespace
