// Timed runs of the built app (not a test): how long a cold start takes to its first screen with many stored rides,
// and what a running screen costs in frames, CPU and memory. Run it through scripts/measure_app.sh, which provides
// the display, session bus and keychain of an end-to-end run.
//   measure_app --program PATH [--rides 10000] [--starts 5] [--seconds 60] [--full-screen] [--open TEXT]...
//               [--ride workout|route] [--states]
// --full-screen samples the window filling the display, 1920x1080 under the script.
// --open taps each TEXT in turn from the hub before the sampling (--open Configuración samples the settings, whose
// rider preview animates); --ride workout or --ride route pairs the simulated trainer and samples that ride running;
// without either the hub is sampled. --states samples, `seconds` each, the hub, the workout ride before the start,
// riding and paused, and the route ride riding, under its end question and under its summary.
#include "app_session.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/scheduler.h"
#include "core/uuid.h"
#include "data/app_database.h"
#include "data/session_repository.h"
#include "domain/recorded_session.h"
#include "standin_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

using namespace kestrovel;
using namespace kestrovel::test;

namespace {

constexpr char kEmail[] = "medida@kestrovel.test";
constexpr char kPassword[] = "Medida12345";
constexpr char kHome[] = "kestrovel::HomeScreen";

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "measure_app: %s\n", qPrintable(why));
    std::exit(1);
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString loadAverage()
{
    return readFile(QStringLiteral("/proc/loadavg")).section(QLatin1Char(' '), 0, 2);
}

// The process's user and system time so far, in clock ticks.
std::optional<long long> cpuTicks(qint64 pid)
{
    const QString stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    if (close < 0)
        return std::nullopt;
    const QStringList fields = stat.mid(close + 2).split(QLatin1Char(' '));
    // utime and stime are fields 14 and 15; the list starts at field 3.
    if (fields.size() < 13)
        return std::nullopt;
    return fields[14 - 3].toLongLong() + fields[15 - 3].toLongLong();
}

std::optional<double> residentMegabytes(qint64 pid)
{
    for (const QString& line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("VmRSS:")))
            return line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty)
                       .section(QLatin1Char(' '), 0, 0)
                       .toDouble()
                 / 1024.0;
    }
    return std::nullopt;
}

// The frame times (ms since the log began) logged so far.
std::vector<double> frameTimes(const QString& log)
{
    std::vector<double> times;
    for (const QString& line : readFile(log).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("frame ")))
            times.push_back(line.mid(6).toDouble());
    }
    return times;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

void pause(int ms)
{
    QTest::qWait(ms);
}

struct Measurer {
    QString program;
    QTemporaryDir work;
    standin::StandinService& standin;
    int starts = 0;

    AppSessionOptions options(std::vector<std::pair<QString, QString>> environment = {})
    {
        ++starts;
        return AppSessionOptions{
            .program = program,
            .dataHome = work.filePath(QStringLiteral("data")),
            .configHome = work.filePath(QStringLiteral("config")),
            .baseUrl = standin.baseUrl(),
            .socket = work.filePath(QStringLiteral("control-%1").arg(starts)),
            .trace = work.filePath(QStringLiteral("trace-%1").arg(starts)),
            .environment = std::move(environment),
        };
    }

    QString databaseFile() const { return work.filePath(QStringLiteral("data/kestrovel/quorvane.sqlite")); }
};

// Signs the rider in through the screens once, so that later starts go straight to the hub.
void signIn(Measurer& m)
{
    AppSession app(m.options());
    if (!app.start())
        fail(QStringLiteral("the app did not start"));
    AppDriver& driver = app.driver();
    if (!driver.waitForText(QStringLiteral("Bienvenido de nuevo"), std::chrono::seconds{90}))
        fail(QStringLiteral("no sign-in screen"));
    if (!driver.fill(QStringLiteral("Email"), QString::fromLatin1(kEmail)).isEmpty()
        || !driver.fill(QStringLiteral("Contraseña"), QString::fromLatin1(kPassword)).isEmpty()
        || !driver.click(QStringLiteral("Entrar")).isEmpty())
        fail(QStringLiteral("the sign-in form could not be filled"));
    if (!driver.waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{60}))
        fail(QStringLiteral("the hub did not follow the sign-in"));
    // The service's profile reaches the store a moment after the hub.
    pause(3000);
    if (!app.quit())
        fail(QStringLiteral("the app did not leave cleanly"));
}

QString activeProfileId(const QString& file)
{
    sqlite3* db = nullptr;
    QString id;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id FROM profiles WHERE is_active = 1 AND deleted_at IS NULL", -1, &statement,
                               nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return id;
}

// `count` rides of one minute each, one a day back from now, through the app's own repository, then marked as
// uploaded long ago, as a rider's years of history would be.
QCoro::Task<> seedRides(QString file, QString profileId, int count)
{
    SystemClock clock;
    AppDatabase database(file);
    SessionRepository sessions(database, clock);
    const WallTime now = clock.now();
    for (int i = 0; i < count; ++i) {
        RecordedSession ride;
        ride.id = newUuidV4();
        ride.startedAt = now - std::chrono::hours{24} * (i + 1);
        ride.duration = std::chrono::seconds{60};
        ride.workoutName = QStringLiteral("Sweet spot %1").arg(i % 23 + 1);
        ride.ftpWatts = 250;
        for (int s = 0; s < 60; ++s) {
            ride.samples.push_back(RecordedSample{
                .elapsed = std::chrono::seconds{s + 1},
                .timestamp = ride.startedAt + std::chrono::seconds{s + 1},
                .power = 180 + (s * 7 + i) % 90,
                .cadence = 85 + s % 10,
                .heartRate = 130 + s % 25,
                .speedKmh = 31.5,
                .distanceMeters = 8.75 * (s + 1),
                .intervalIndex = s / 20,
                .targetWatts = 200,
            });
        }
        co_await sessions.save(std::move(ride), profileId);
    }
    co_await database.close();
}

void markUploaded(const QString& file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK
        || sqlite3_exec(db, "UPDATE sessions SET synced_at = updated_at", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("the seeded rides could not be marked as uploaded"));
    sqlite3_close(db);
}

// A line of the start-up trace: "first-frame" or "first-screen", in ms since the process began.
std::optional<qint64> traced(const QString& trace, const QString& what)
{
    const QString prefix = what + QLatin1Char(' ');
    for (const QString& line : readFile(trace).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).toLongLong();
    }
    return std::nullopt;
}

std::optional<qint64> firstScreen(const QString& trace)
{
    return traced(trace, QStringLiteral("first-screen"));
}

void measureColdStarts(Measurer& m, int starts)
{
    std::vector<double> times;
    std::vector<double> frames;
    for (int i = 0; i < starts; ++i) {
        const AppSessionOptions options = m.options();
        AppSession app(options);
        if (!app.start())
            fail(QStringLiteral("the app did not start"));
        if (!QTest::qWaitFor([&] { return firstScreen(options.trace).has_value(); }, 90000))
            fail(QStringLiteral("no first screen"));
        times.push_back(double(*firstScreen(options.trace)));
        frames.push_back(double(traced(options.trace, QStringLiteral("first-frame")).value_or(-1)));
        if (app.driver().topClass() != QLatin1String(kHome))
            say(QStringLiteral("  (start %1 did not open on the hub: %2)").arg(i + 1).arg(app.driver().topClass()));
        if (!app.quit())
            fail(QStringLiteral("the app did not leave cleanly"));
    }
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    QStringList all;
    for (double t : times)
        all << QString::number(t, 'f', 0);
    say(QStringLiteral("cold start to the first screen: median %1 ms, best %2 ms, worst %3 ms (%4)")
            .arg(percentile(times, 0.5), 0, 'f', 0)
            .arg(times.front(), 0, 'f', 0)
            .arg(times.back(), 0, 'f', 0)
            .arg(all.join(QStringLiteral(", "))));
    say(QStringLiteral("  first frame (the splash): median %1 ms").arg(percentile(frames, 0.5), 0, 'f', 0));
}

// From the hub into a ride as a rider gets there: a door, the first card of its picker (the 3D circuit heads the
// route picker), the simulated trainer and band on the pairing page, then "Empezar" unless `start` is false.
void enterRide(AppDriver& driver, const QString& ride, bool start = true)
{
    struct Way {
        const char* ride;
        int door;
        const char* card;
        // The route picker's list is whole once the 3D circuit's model has loaded and its card heads the list.
        size_t cards;
        const char* page;
    };
    const Way ways[] = {
        {"workout", 0, "kestrovel::WorkoutCard", 1, "kestrovel::RideScreen"},
        {"route", 1, "kestrovel::RoutePickerCardView", 3, "kestrovel::RouteRideScreen"},
    };
    const auto way = std::find_if(std::begin(ways), std::end(ways),
                                  [&](const Way& w) { return ride == QLatin1String(w.ride); });
    if (way == std::end(ways))
        fail(QStringLiteral("--ride takes workout or route"));
    const QString tile = QStringLiteral("kestrovel::DeviceTile");
    const QString failed = [&] {
        if (QString f = driver.clickItemOf(QStringLiteral("painted:kestrovel::DoorsView"), way->door); !f.isEmpty())
            return f;
        if (!QTest::qWaitFor([&] { return driver.itemsOf(QString::fromLatin1(way->card)).size() >= way->cards; },
                             30000))
            return QStringLiteral("the picker's list is not whole");
        if (QString f = driver.clickItemOf(QString::fromLatin1(way->card)); !f.isEmpty())
            return f;
        if (!QTest::qWaitFor([&] { return driver.itemsOf(tile).size() >= 2; }, 30000))
            return QStringLiteral("the scan found no trainer and band");
        if (QString f = driver.clickItemOf(tile, 0); !f.isEmpty())
            return f;
        if (QString f = driver.clickItemOf(tile, 1); !f.isEmpty())
            return f;
        if (!QTest::qWaitFor([&] { return driver.click(QStringLiteral("Conectar")).isEmpty(); }, 30000))
            return QStringLiteral("no connect button");
        if (!driver.waitForTop(QString::fromLatin1(way->page), std::chrono::seconds{60}))
            return QStringLiteral("no ride page");
        if (!start)
            return QString();
        if (!QTest::qWaitFor([&] { return driver.click(QStringLiteral("Empezar")).isEmpty(); }, 30000))
            return QStringLiteral("no start button");
        return QString();
    }();
    if (!failed.isEmpty())
        fail(QStringLiteral("the %1 ride was not reached: %2").arg(ride, failed));
}

// Frames, CPU and memory of a running app over `seconds`, printed as one line named `what`.
void sampleNow(AppSession& app, const QString& log, const QString& what, int seconds)
{
    const qint64 pid = app.process().processId();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const size_t framesBefore = frameTimes(log).size();
    const std::optional<long long> cpuBefore = cpuTicks(pid);
    const QString loadBefore = loadAverage();
    QElapsedTimer elapsed;
    elapsed.start();
    double peakMb = 0.0;
    for (int s = 0; s < seconds; ++s) {
        pause(1000);
        peakMb = std::max(peakMb, residentMegabytes(pid).value_or(0.0));
    }
    const std::optional<long long> cpuAfter = cpuTicks(pid);
    const double wallSeconds = double(elapsed.elapsed()) / 1000.0;
    const std::vector<double> times = frameTimes(log);
    std::vector<double> intervals;
    // Intervals between the frames of this span only: the first one measured from the last frame before it would
    // count the time the window stood still.
    for (size_t i = framesBefore + 1; i < times.size(); ++i)
        intervals.push_back(times[i] - times[i - 1]);
    const size_t composed = times.size() - std::min(times.size(), framesBefore);
    const double cpuShare = cpuBefore && cpuAfter
                              ? 100.0 * double(*cpuAfter - *cpuBefore) / double(ticksPerSecond) / wallSeconds
                              : -1.0;
    // A screen where nothing moves composes no frames at all; its intervals would mean nothing.
    const QString frames = intervals.size() < 2
                             ? QStringLiteral("%1 frames (nothing moved)").arg(composed)
                             : QStringLiteral("%1 frames, interval median %2 ms, 99th percentile %3 ms")
                                   .arg(composed)
                                   .arg(percentile(intervals, 0.5), 0, 'f', 1)
                                   .arg(percentile(intervals, 0.99), 0, 'f', 1);
    say(QStringLiteral("%1 over %2 s: %3; CPU %4 % of one core; resident memory %5 MB (peak %6 MB); load %7 -> %8")
            .arg(what)
            .arg(wallSeconds, 0, 'f', 1)
            .arg(frames)
            .arg(cpuShare, 0, 'f', 1)
            .arg(residentMegabytes(pid).value_or(0.0), 0, 'f', 1)
            .arg(peakMb, 0, 'f', 1)
            .arg(loadBefore, loadAverage()));
}

// A session of the app on the hub, its window filling the display when asked; frames are logged into `log`.
std::unique_ptr<AppSession> openHub(Measurer& m, const QString& log, bool fullScreen)
{
    auto app = std::make_unique<AppSession>(m.options({{QStringLiteral("KESTROVEL_FRAME_LOG"), log}}));
    if (!app->start() || !app->driver().waitForTop(QString::fromLatin1(kHome), std::chrono::seconds{90}))
        fail(QStringLiteral("the hub did not open"));
    if (fullScreen) {
        const auto fills = [&] {
            const ParsedJson window = app->driver().state().value("window", ParsedJson::object());
            return window.value("w", 0) >= 1920 && window.value("h", 0) >= 1080;
        };
        if (!app->driver().request(Json{{"op", "resize"}}).contains("ok") || !QTest::qWaitFor(fills, 10000))
            fail(QStringLiteral("the window did not fill the display"));
    }
    return app;
}

// The start-up's own work (syncs, first layouts) and a state's first moments are over before it is sampled.
constexpr int kSettleMs = 5000;

// Frames, CPU and memory of the app over `seconds`, on the screen reached from the hub by tapping `taps` in turn,
// or in the ride `ride` names.
void sampleScreen(Measurer& m, const QStringList& taps, const QString& ride, bool fullScreen, int seconds)
{
    const QString log = m.work.filePath(QStringLiteral("frames.log"));
    std::unique_ptr<AppSession> app = openHub(m, log, fullScreen);
    for (const QString& tap : taps) {
        if (!app->driver().waitForText(tap) || !app->driver().click(tap).isEmpty())
            fail(QStringLiteral("nothing to tap reads %1").arg(tap));
    }
    if (!ride.isEmpty())
        enterRide(app->driver(), ride);
    pause(kSettleMs);
    sampleNow(*app, log, app->driver().topClass(), seconds);
    say(QStringLiteral("  %1 frames logged since the start").arg(frameTimes(log).size()));
    if (!app->quit())
        fail(QStringLiteral("the app did not leave cleanly"));
}

// Answers the end question with its "Terminar" button (the end control under the dialog reads so too).
QString confirmEnd(AppDriver& driver)
{
    for (const ScreenItem& item : driver.itemsOf(QStringLiteral("QPushButton"))) {
        if (item.text == QLatin1String("Terminar"))
            return driver.clickAt(item.rect.center());
    }
    return QStringLiteral("the end question has no \"Terminar\"");
}

// Every state of the table, one line each: the hub; the workout ride before the start, riding and paused; the
// route ride riding, under its end question and under the summary of the stored ride.
void sampleStates(Measurer& m, bool fullScreen, int seconds)
{
    const auto check = [](const QString& failed, const QString& what) {
        if (!failed.isEmpty())
            fail(QStringLiteral("%1: %2").arg(what, failed));
    };
    const auto settle = [] { pause(kSettleMs); };
    {
        const QString log = m.work.filePath(QStringLiteral("frames-workout.log"));
        std::unique_ptr<AppSession> app = openHub(m, log, fullScreen);
        AppDriver& driver = app->driver();
        settle();
        sampleNow(*app, log, QStringLiteral("hub"), seconds);
        enterRide(driver, QStringLiteral("workout"), false);
        settle();
        sampleNow(*app, log, QStringLiteral("workout ride, before the start"), seconds);
        if (!QTest::qWaitFor([&] { return driver.click(QStringLiteral("Empezar")).isEmpty(); }, 30000))
            fail(QStringLiteral("no start button on the workout ride"));
        settle();
        sampleNow(*app, log, QStringLiteral("workout ride, riding"), seconds);
        check(driver.click(QStringLiteral("Pausar")), QStringLiteral("no pause button"));
        if (!driver.waitForText(QStringLiteral("Reanudar")))
            fail(QStringLiteral("the workout ride did not pause"));
        settle();
        sampleNow(*app, log, QStringLiteral("workout ride, paused"), seconds);
        if (!app->quit())
            fail(QStringLiteral("the app did not leave cleanly"));
    }
    {
        const QString log = m.work.filePath(QStringLiteral("frames-route.log"));
        std::unique_ptr<AppSession> app = openHub(m, log, fullScreen);
        AppDriver& driver = app->driver();
        enterRide(driver, QStringLiteral("route"));
        settle();
        sampleNow(*app, log, QStringLiteral("route ride, riding"), seconds);
        check(driver.clickItemOf(QStringLiteral("kestrovel::EndButton")), QStringLiteral("no end control"));
        if (!driver.waitForText(QStringLiteral("¿Terminar el entrenamiento?")))
            fail(QStringLiteral("no end question"));
        settle();
        sampleNow(*app, log, QStringLiteral("route ride, end question"), seconds);
        check(confirmEnd(driver), QStringLiteral("the end question"));
        if (!driver.waitForText(QStringLiteral("Recorrido guardado"), std::chrono::seconds{60}))
            fail(QStringLiteral("no summary of the stored ride"));
        settle();
        sampleNow(*app, log, QStringLiteral("route ride, summary"), seconds);
        if (!app->quit())
            fail(QStringLiteral("the app did not leave cleanly"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption programOption(QStringLiteral("program"), QStringLiteral("The built kestrovel."),
                                           QStringLiteral("path"));
    const QCommandLineOption ridesOption(QStringLiteral("rides"), QStringLiteral("Rides stored before the starts."),
                                         QStringLiteral("count"), QStringLiteral("10000"));
    const QCommandLineOption startsOption(QStringLiteral("starts"), QStringLiteral("Cold starts to time."),
                                          QStringLiteral("count"), QStringLiteral("5"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("How long the hub is sampled."),
                                           QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption openOption(QStringLiteral("open"), QStringLiteral("Tap this text before sampling."),
                                        QStringLiteral("text"));
    const QCommandLineOption fullScreenOption(QStringLiteral("full-screen"),
                                              QStringLiteral("Sample the window filling the display."));
    const QCommandLineOption rideOption(
        QStringLiteral("ride"), QStringLiteral("Sample a running ride: workout or route."), QStringLiteral("kind"));
    const QCommandLineOption statesOption(
        QStringLiteral("states"), QStringLiteral("Sample every state of the hub and both rides, `seconds` each."));
    parser.addOptions({programOption, ridesOption, startsOption, secondsOption, openOption, fullScreenOption,
                       rideOption, statesOption});
    parser.process(application);
    if (!parser.isSet(programOption))
        fail(QStringLiteral("--program is required"));

    SystemClock clock;
    QtScheduler scheduler;
    standin::Settings settings;
    settings.verifyAtOnce = true;
    standin::StandinService standin(clock, scheduler, settings);
    standin.seedCatalogue();
    if (!standin.listen())
        fail(standin.errorString());
    standin.addAccount(standin::NewAccount{.email = QString::fromLatin1(kEmail),
                                           .password = QString::fromLatin1(kPassword),
                                           .name = QStringLiteral("Medida"),
                                           .username = QStringLiteral("medida"),
                                           .ftpWatts = 250,
                                           .verified = true});

    Measurer m{.program = parser.value(programOption), .standin = standin};
    say(QStringLiteral("machine: %1 cores, load average %2").arg(::sysconf(_SC_NPROCESSORS_ONLN)).arg(loadAverage()));
    signIn(m);

    const int rides = parser.value(ridesOption).toInt();
    const QString profileId = activeProfileId(m.databaseFile());
    if (profileId.isEmpty())
        fail(QStringLiteral("no active profile after the sign-in"));
    QElapsedTimer seeding;
    seeding.start();
    QCoro::waitFor(seedRides(m.databaseFile(), profileId, rides));
    markUploaded(m.databaseFile());
    say(QStringLiteral("seeded %1 rides of 60 samples in %2 s").arg(rides).arg(seeding.elapsed() / 1000.0, 0, 'f', 1));

    measureColdStarts(m, parser.value(startsOption).toInt());
    if (parser.isSet(statesOption))
        sampleStates(m, parser.isSet(fullScreenOption), parser.value(secondsOption).toInt());
    else
        sampleScreen(m, parser.values(openOption), parser.value(rideOption), parser.isSet(fullScreenOption),
                     parser.value(secondsOption).toInt());
    say(QStringLiteral("profile sent %1 times, rides uploaded %2 times")
            .arg(standin.countOf("PUT", "/api/profile"))
            .arg(standin.countOf("POST", "/api/sessions")));
    say(QStringLiteral("load average after: %1").arg(loadAverage()));
    return 0;
}
