// The app root's start over a store of 10,000 rides of 20 minutes (12 million samples): how long after the root's
// creation the splash has painted its first frame, and how long until the root screen stands (nobody signed in, so
// the account screen). The store is generated once into ~/.cache/kestrovel/bench and kept there; the first start
// after generating it is run once untimed, so every timed start is a second start. The aim: the root screen within
// 1 s, and a splash that paints before the store answers anything.

#include "app/app_root.h"
#include "data/app_database.h"
#include "fake_platform.h"
#include "l10n/l10n.h"
#include "ui/kit/exit_hooks.h"
#include "../data/run_to_end.h"
#include "stored_rides.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace kestrovel;
using namespace kestrovel::bench;

namespace {

QString cacheFolder()
{
    return QDir::homePath() + QStringLiteral("/.cache/kestrovel/bench");
}

QString storePath()
{
    return cacheFolder() + QStringLiteral("/app_root_10000_rides_v2.sqlite");
}

// Generated once: written under a temporary name and renamed, so an interrupted run never leaves half a store.
void ensureStore()
{
    if (QFile::exists(storePath()))
        return;
    QDir().mkpath(cacheFolder());
    const QString partial = storePath() + QStringLiteral(".partial");
    QFile::remove(partial);
    {
        AppDatabase db(partial);
        runToEnd(fillStoredRides(db, true));
        runToEnd(db.close());
    }
    if (!QFile::rename(partial, storePath())) {
        std::fprintf(stderr, "could not move the generated store into place\n");
        std::abort();
    }
}

struct StartTimes {
    double splashMs = 0.0;
    double rootScreenMs = 0.0;
};

StartTimes startOnce(FakePlatform& platform)
{
    PlatformServices services = platform.services();
    QElapsedTimer clock;
    clock.start();
    auto root = std::make_unique<AppRoot>(AppRootOptions{
        .platform = services,
        .l10n = lookupL10n(u"es"),
        .overrides =
            {
                .databaseFile = storePath(),
                .baseUrl = QStringLiteral("http://127.0.0.1:9"),
                .legacyAccountFile = cacheFolder() + QStringLiteral("/no_account.json"),
            },
    });
    root->resize(1280, 800);
    // The first frame, painted before the event loop has delivered anything from the database worker.
    const QImage frame = root->grab().toImage();
    StartTimes times{.splashMs = double(clock.nsecsElapsed()) / 1e6};
    if (root->isReady() || frame.isNull()) {
        std::fprintf(stderr, "the splash did not paint first\n");
        std::abort();
    }
    if (root->rootScreenKind() != RootScreenKind::Account) {
        QEventLoop loop;
        QObject::connect(root.get(), &AppRoot::rootScreenChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    times.rootScreenMs = double(clock.nsecsElapsed()) / 1e6;
    if (root->rootScreenKind() != RootScreenKind::Account) {
        std::fprintf(stderr, "the root screen is not the account screen\n");
        std::abort();
    }

    QEventLoop exit;
    QObject::connect(&root->exitHooks(), &ExitHooks::finished, &exit, &QEventLoop::quit);
    root->exitHooks().requestExit();
    if (root->exitHooks().state() != ExitHooks::State::Finished)
        exit.exec();
    return times;
}

void BM_RootScreenOnASecondStart(benchmark::State& state)
{
    ensureStore();
    FakePlatform platform;
    // The first start after generating may check every ride once; what is measured is every start after it.
    startOnce(platform);
    double splashMs = 0.0;
    double worstRootMs = 0.0;
    for (auto _ : state) {
        const StartTimes times = startOnce(platform);
        state.SetIterationTime(times.rootScreenMs / 1000.0);
        splashMs = std::max(splashMs, times.splashMs);
        worstRootMs = std::max(worstRootMs, times.rootScreenMs);
    }
    state.counters["rides"] = kStoredRides;
    state.counters["worst_splash_ms"] = splashMs;
    state.counters["worst_root_screen_ms"] = worstRootMs;
}
BENCHMARK(BM_RootScreenOnASecondStart)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
