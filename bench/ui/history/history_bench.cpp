// The ride history, a ride's page and the achievements board over a store of 10,000 rides, at 1920 x 1080.
// Aims: the first page on screen within 50 ms of the push and a page at offset 9,970 within 10 ms; the list with all
// 10,000 rows repainted within 4 ms; a 4-hour ride's page (14,400 samples) with its figures and chart within 60 ms;
// the chart at 1880 x 180 within 5 ms, and within 0.5 ms from its kept picture; the board updated within 50 ms of a
// write, and repainted within 4 ms with its discs kept.
// The store (ride rows only, plus the one long ride with its samples) is written into a temporary folder once.

#include "backend/medal_sync.h"
#include "backend/account_controller.h"
#include "backend/signed_in_client.h"
#include "platform/keychain_storage.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "data/app_database.h"
#include "data/medal_repository.h"
#include "data/profile_repository.h"
#include "data/session_repository.h"
#include "data/write_records.h"
#include "run_to_end.h"
#include "ui/achievements/achievements_screen.h"
#include "ui/achievements/medal_board.h"
#include "ui/history/history_list.h"
#include "ui/history/history_screen.h"
#include "ui/history/power_curve.h"
#include "ui/history/session_detail_screen.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

using namespace kestrovel;
using namespace kestrovel::bench;
using namespace std::chrono_literals;

namespace {

// Times the history, ride detail and achievements screens against one database that is filled on
// the first call of store() and shared by the whole process. Most runs put a screen into a Window,
// spin the event loop until its model reports the data, and then render into an image; the chart
// runs need no window or database. Where setup or teardown must stay out of the figure, the run
// times itself and reports seconds by hand. Rides saved by the board update run stay in the shared
// store, so code that counts rides must accept more than kRides.
constexpr QSize kFrame{1920, 1080};
// Includes the long ride: fill writes 9,999 plain rows and then the one with samples.
constexpr int kRides = 10'000;
// The plain rides go back in time from here, the long ride starts a day later and the rides saved
// by the board run two days later.
const WallTime kStart = fromUnixSeconds(1'700'000'000);
// The last group is larger than a 32-bit int can hold, so rideId cannot produce the same id.
const QString kLongRide = QStringLiteral("00000000-0000-4000-8000-999999999999");

// Pads the number with zeros to the 12 digits of the last group: 42 ends in 000000000042.
QString rideId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Power is a slow wave of up to 60 W around 200 W plus a small sawtooth, so the chart has detail
// and crosses the 250 W ftp. At i = 90 the wave gives int(60 * sin(1)) = 50 and 90 % 13 gives 12,
// in all 262 W.
RecordedSession fourHours()
{
    RecordedSession ride{.id = kLongRide,
                         .startedAt = kStart + 24h,
                         .duration = 4h,
                         .workoutName = QStringLiteral("Fondo largo"),
                         .ftpWatts = 250};
    // Counting from 1 to 14,400 makes the last sample's elapsed time equal the ride's duration of
    // 4 h.
    for (int i = 1; i <= 4 * 3600; ++i) {
        ride.samples.push_back({.elapsed = std::chrono::seconds{i},
                                .timestamp = ride.startedAt + std::chrono::seconds{i},
                                .power = 200 + int(60 * std::sin(i / 90.0)) + i % 13,
                                .cadence = 88,
                                .heartRate = 140 + i % 9,
                                .speedKmh = 30.0,
                                .distanceMeters = 8.3 * i});
    }
    return ride;
}

// The coroutine keeps references to both arguments, so they must live until it has finished. The
// profile goes in first because the rides name its id.
QCoro::Task<> fill(AppDatabase& db, SessionRepository& sessions)
{
    auto profile = ProfilesCompanion::forInsert(QStringLiteral("p1"), kStart, kStart, QStringLiteral("Ana"), 250);
    profile.isActive = true;
    co_await db.insert(profile);
    QList<SessionsCompanion> rides;
    // Stops one short of kRides to leave room for the long ride saved at the end.
    for (int n = 0; n < kRides - 1; ++n) {
        // Steps of 7 hours spread the rides over all hours of the day; the last, n = 9,998, lies
        // 69,986 hours or about eight years back.
        const WallTime at = kStart - std::chrono::hours{7 * n};
        auto ride = SessionsCompanion::forInsert(rideId(n), at, at, QStringLiteral("p1"), at, 20 * 60);
        ride.workoutName = n % 10 == 0 ? QStringLiteral("Ruta") : QStringLiteral("Sweet spot");
        ride.ftpWatts = 250;
        // The figures agree with each other: 203 W over 1,200 s is 243.6 kJ, stored as 244, and
        // (203 / 250)² over a third of an hour gives a tss of about 22.
        ride.avgPower = 203;
        ride.maxPower = 206;
        ride.normalizedPower = 203;
        ride.distanceMeters = 9600.0;
        ride.kilojoules = 244;
        ride.tss = 22;
        rides.append(ride);
    }
    co_await db.insertAll(rides);
    // Goes through the repository because this ride has samples to store, while the others are
    // bare rows.
    co_await sessions.save(fourHours(), QStringLiteral("p1"));
}

// Waits on the event loop until `done` holds; the benchmarks only, the app never spins a loop.
void waitFor(const std::function<bool()>& done)
{
    // The condition is tested before the first turn, so nothing is spun when it already holds.
    // There is no time limit: it must be something the event loop will bring about.
    while (!done()) {
        QEventLoop loop;
        // The zero timer ends the loop after the pending events, so the condition is tested again;
        // without it exec could block with nothing left to wake it.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::AllEvents);
    }
}

// Member order matters. The repositories hold the database and the clock, so they are declared
// after them and destroyed before them, and the folder goes last, once the database is closed.
struct Store {
    Store()
    {
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("history.sqlite")));
        sessions = std::make_unique<SessionRepository>(*db, clock);
        medals = std::make_unique<MedalRepository>(*db, clock);
        profiles = std::make_unique<ProfileRepository>(*db, clock);
        // Runs the whole fill inside the constructor, so a caller of store() finds the data
        // complete.
        runToEnd(fill(*db, *sessions));
    }

    QTemporaryDir dir;
    SystemClock clock;
    QtScheduler scheduler;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<SessionRepository> sessions;
    std::unique_ptr<MedalRepository> medals;
    std::unique_ptr<ProfileRepository> profiles;
};

// Built on the first call, from inside a benchmark, and kept until the process exits.
Store& store()
{
    static Store s;
    return s;
}

// A window with a navigator and the snack bars, as the app has.
struct Window {
    Window()
    {
        widget.resize(kFrame);
        auto* layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator;
        layout->addWidget(navigator);
        // An empty page at the bottom gives back() something to return to when the pushed screen
        // leaves.
        navigator->setRoot(new QWidget);
        snackBars = new SnackBarHost(&widget, store().scheduler);
        widget.show();
    }

    QImage render()
    {
        // Delivers layout requests still in the queue, so that the picture shows the final
        // geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
        widget.render(&image);
        return image;
    }

    QWidget widget;
    // A plain pointer: the layout made the navigator a child of the widget, which deletes it.
    Navigator* navigator = nullptr;
    SnackBarHost* snackBars = nullptr;
};

// The screen gets references to the window's navigator and snack bars, so the window must outlive
// it. It is created without a parent and the callers push it straight away.
HistoryScreen* historyScreen(Window& window)
{
    Store& s = store();
    return new HistoryScreen({.sessions = *s.sessions,
                              .navigator = *window.navigator,
                              .snackBars = *window.snackBars,
                              .clock = s.clock,
                              .scheduler = s.scheduler},
                             QStringLiteral("p1"));
}

void BM_HistoryFirstPageOnScreen(benchmark::State& state)
{
    // Fills the store before the loop, so the first pass does not pay for it.
    store();
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        HistoryScreen* screen = historyScreen(window);
        QCoro::Task<> pushed = window.navigator->push(screen);
        waitFor([&] { return screen->model().rideCount() > 0; });
        benchmark::DoNotOptimize(window.render());
        // The library expects seconds, hence the division by 1e9. The time runs from building the
        // screen to the finished image, leaving out the window and the way back.
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        window.navigator->back();
    }
}
// The count is fixed because the library would otherwise repeat until enough measured time has
// passed, with the unmeasured setup on top.
BENCHMARK(BM_HistoryFirstPageOnScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HistoryPageAtOffset9970(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QList<SessionSummary> page;
        // The lambda is a temporary, and its coroutine reads the captures through it. That holds
        // because runToEnd finishes within the same expression.
        runToEnd([&]() -> QCoro::Task<> {
            page = co_await s.sessions->history(HistoryModel::kPageSize,
                                                {.offset = 9970, .profileId = QStringLiteral("p1")});
        }());
        std::vector<HistoryRowTexts> texts;
        // Making the row texts is part of the measured time, along with the query.
        for (const SessionSummary& ride : page)
            texts.push_back(historyRowTexts(ride));
        benchmark::DoNotOptimize(texts);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_HistoryPageAtOffset9970)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_HistoryListRepaintWithEveryRow(benchmark::State& state)
{
    Window window;
    HistoryScreen* screen = historyScreen(window);
    QCoro::Task<> pushed = window.navigator->push(screen);
    HistoryModel& model = screen->model();
    // Asks for one page at a time and waits for it, until the model has no more.
    while (!model.isExhausted()) {
        model.loadMore();
        waitFor([&] { return !model.isLoading(); });
    }
    // Lays the list out with all its rows, so the scroll range is up to date before the middle is
    // taken from it.
    window.render();
    HistoryList* list = screen->list();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        list->viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["rows"] = model.rideCount();
    window.navigator->back();
}
BENCHMARK(BM_HistoryListRepaintWithEveryRow)->Unit(benchmark::kMillisecond);

void BM_DetailOfAFourHourRide(benchmark::State& state)
{
    Store& s = store();
    for (auto _ : state) {
        Window window;
        QElapsedTimer timer;
        timer.start();
        auto* page = new SessionDetailScreen(
            {.sessions = *s.sessions, .snackBars = *window.snackBars, .clock = s.clock, .scheduler = s.scheduler},
            kLongRide);
        QCoro::Task<> pushed = window.navigator->push(page);
        // The render must wait for this, or it would time a page that is still loading.
        waitFor([&] { return !page->isLoading(); });
        benchmark::DoNotOptimize(window.render());
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        window.navigator->back();
    }
}
BENCHMARK(BM_DetailOfAFourHourRide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

PowerCurveInputs chartInputs(int seconds)
{
    RecordedSession ride = fourHours();
    // Keeps the first samples, one per second. The argument must not exceed 14,400, as resize
    // would then add blank samples at the end.
    ride.samples.resize(std::size_t(seconds));
    const Theme theme;
    return {.samples = std::make_shared<const std::vector<RecordedSample>>(std::move(ride.samples)),
            .ftpWatts = 250,
            .lineColor = theme.primary,
            .baseColor = theme.outlineVariant,
            .ftpColor = theme.referenceLine};
}

void BM_PowerCurvePaint(benchmark::State& state)
{
    const PowerCurveInputs inputs = chartInputs(int(state.range(0)));
    const QSizeF size(1880, 180);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintPowerCurve(p, size, inputs);
    }
}
// One hour and four hours at the same width: about 2 and 8 samples per pixel column.
BENCHMARK(BM_PowerCurvePaint)->Arg(3600)->Arg(14'400)->Unit(benchmark::kMillisecond);

void BM_PowerCurveFromItsPicture(benchmark::State& state)
{
    PowerCurveView view;
    view.resize(1880, PowerCurveView::kHeight);
    view.setInputs(chartInputs(14'400));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // Draws once ahead of the loop, so the timed renders can reuse the picture; a draws counter
    // that grows with the iterations means they did not.
    view.render(&image);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["draws"] = view.pictureDraws();
}
BENCHMARK(BM_PowerCurveFromItsPicture)->Unit(benchmark::kMillisecond);

// The members are built in the order accounts and sync need: keychain, accounts, sync, then the
// window. The destructor takes the screen off the navigator while all of them still exist.
struct Board {
    Board() :
        accounts(keychain, store().scheduler, AccountController::Settings{QStringLiteral("http://127.0.0.1:9"), {}}),
        sync(*store().medals, *store().profiles, *store().sessions, SignedInClient(accounts), store().clock)
    {
        Store& s = store();
        screen = new AchievementsScreen({.sessions = *s.sessions,
                                         .medals = *s.medals,
                                         .medalSync = sync,
                                         .clock = s.clock,
                                         .scheduler = s.scheduler},
                                        QStringLiteral("p1"), QStringLiteral("es"));
        pushed.emplace(window.navigator->push(screen));
        // Compares with >= because rides saved by an earlier run may already be in the store.
        waitFor([&] { return screen->model().stats().sessions >= kRides; });
    }
    ~Board() { window.navigator->back(); }

    // Remembers nothing: a read finds no value, and writes and removals are dropped.
    struct NoKeychain final : KeychainStorage {
        QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
        QCoro::Task<> write(QString, QString) override { co_return; }
        QCoro::Task<> remove(QString) override { co_return; }
    } keychain;
    AccountController accounts;
    MedalSync sync;
    Window window;
    AchievementsScreen* screen = nullptr;
    // Optional because the task can exist only once the constructor body has made the screen.
    std::optional<QCoro::Task<>> pushed;
};

void BM_BoardUpdateAfterAWrite(benchmark::State& state)
{
    Board board;
    AchievementsModel& model = board.screen->model();
    int n = 0;
    for (auto _ : state) {
        // Taken before the save, so the wait below ends only on a computation that came after it.
        const int before = model.statsComputations();
        // Ids start at 50,000, well above those of the filled rows, and n gives each pass its own.
        RecordedSession ride{.id = rideId(50'000 + n++), .startedAt = kStart + 48h, .duration = 20min, .ftpWatts = 250};
        QElapsedTimer timer;
        timer.start();
        QCoro::Task<> saving = store().sessions->save(std::move(ride), QStringLiteral("p1"));
        waitFor([&] { return model.statsComputations() > before; });
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // Comes after the time is recorded, so the repaint is not counted in the update.
        board.window.render();
    }
}
BENCHMARK(BM_BoardUpdateAfterAWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BoardRepaint(benchmark::State& state)
{
    Board board;
    MedalBoard* view = board.screen->board();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    // Lets the view draw its cards before timing starts; card_draws includes this first render.
    view->render(&image);
    for (auto _ : state) {
        view->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["card_draws"] = view->cardDraws();
}
BENCHMARK(BM_BoardRepaint)->Unit(benchmark::kMillisecond);

} // namespace
