// The settings page at 1920 x 1080 with its animated preview under 2 ms a frame; the profile page and the friends
// page with 200 friends repainted under 4 ms; a friends refresh whose answer is unchanged rebuilds nothing; a save
// that the service answers at once closes its page within 50 ms. The service is the stand-in on loopback.

#include "backend/account_controller.h"
#include "backend/profile_sync.h"
#include "backend/signed_in_client.h"
#include "core/scheduler.h"
#include "data/app_database.h"
#include "data/profile_repository.h"
#include "fake_keychain.h"
#include "standin_service.h"
#include "ui/friends/friends_screen.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/scene/cyclist_sprite_view.h"
#include "ui/settings/profile_screen.h"
#include "ui/settings/settings_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace kestrovel;

namespace {

constexpr QSize kFrame{1920, 1080};
const QString kEmail = QStringLiteral("ana@example.com");
const QString kPassword = QStringLiteral("Secreto123");

bool runUntil(const std::function<bool()>& condition, int limitMs = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

template <typename T>
bool finish(QCoro::Task<T>&& task)
{
    bool done = false;
    [](QCoro::Task<T> t, bool& flag) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) { }
        flag = true;
    }(std::move(task), done);
    return runUntil([&] { return done; });
}

void settle()
{
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// A signed-in rider with a stored profile, on real time against the stand-in.
struct Rider {
    SystemClock clock;
    QtScheduler scheduler;
    standin::StandinService standin{clock, scheduler};
    QTemporaryDir dir;
    FakeKeychain keychain;
    std::unique_ptr<AppDatabase> database;
    std::unique_ptr<ProfileRepository> profiles;
    std::unique_ptr<AccountController> accounts;
    std::unique_ptr<ProfileSync> profileSync;
    std::unique_ptr<QWidget> window;
    SnackBarHost* bars = nullptr;

    // Skips the benchmark and answers false when the stand-in or the store does not start.
    bool start(benchmark::State& state)
    {
        if (!startServices()) {
            state.SkipWithError("the stand-in or the store did not start");
            return false;
        }
        return true;
    }
    bool startServices()
    {
        if (!standin.listen())
            return false;
        standin.addAccount({.email = kEmail, .password = kPassword, .name = QStringLiteral("Ana"), .verified = true});
        database = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("kestrovel.sqlite")));
        profiles = std::make_unique<ProfileRepository>(*database, clock);
        accounts = std::make_unique<AccountController>(
            keychain, scheduler,
            AccountController::Settings{standin.baseUrl(), dir.filePath(QStringLiteral("kestrovel_account.json"))});
        profileSync = std::make_unique<ProfileSync>(*profiles, SignedInClient(*accounts), clock);
        window = std::make_unique<QWidget>();
        bars = new SnackBarHost(window.get(), scheduler);
        return finish(accounts->login(kEmail, kPassword))
            && finish(profiles->create({.name = QStringLiteral("Ana"), .ftpWatts = 250, .weightKg = 72.5}));
    }
    ~Rider()
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        profileSync.reset();
        accounts.reset();
        if (database)
            finish(database->close());
    }

    ProfilePageServices pageServices() { return {*profiles, *profileSync, clock, scheduler, *bars}; }

    // Every friends list the rider asks for is the same two hundred riders.
    void serveTwoHundredFriends();
};

// Shows `page` laid out at the frame size without a window painting it, and times repaints of it.
void timeRepaints(benchmark::State& state, QWidget& page)
{
    QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    page.render(&image);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        page.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void showOffscreen(QWidget& page)
{
    page.resize(kFrame);
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.show();
}

// Gives the loaded page a red kit and waits until its preview's rider is decoded; skips the benchmark when it is not.
bool showKitPreview(benchmark::State& state, SettingsScreen& screen)
{
    settle();
    screen.model().setKitColor(0xFFB02028);
    QImage warm(kFrame, QImage::Format_ARGB32_Premultiplied);
    screen.render(&warm);
    if (!runUntil([&] { return screen.preview()->sprite().loaded(); })) {
        state.SkipWithError("the sprite did not load");
        return false;
    }
    return true;
}

// Times repaints of `target` into an image of `size`. Every frame the ticker moves the rider on: the pedalling
// phase differs from one repaint to the next.
void timeTickingRepaints(benchmark::State& state, QWidget& target, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        image.fill(Qt::transparent);
        target.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_SettingsFrame(benchmark::State& state)
{
    Rider rider;
    if (!rider.start(state))
        return;
    SettingsScreen screen(rider.pageServices());
    showOffscreen(screen);
    if (!runUntil([&] { return !screen.model().isLoading(); })) {
        state.SkipWithError("the profile did not load");
        return;
    }
    if (!showKitPreview(state, screen))
        return;
    timeTickingRepaints(state, screen, kFrame);
    screen.finish();
}
BENCHMARK(BM_SettingsFrame)->Unit(benchmark::kMillisecond);

// What the ticker repaints on each frame between form changes: the preview alone.
void BM_SettingsPreviewFrame(benchmark::State& state)
{
    Rider rider;
    if (!rider.start(state))
        return;
    SettingsScreen screen(rider.pageServices());
    showOffscreen(screen);
    runUntil([&] { return !screen.model().isLoading(); });
    if (!showKitPreview(state, screen))
        return;
    timeTickingRepaints(state, *screen.previewPanel(), screen.previewPanel()->size());
    screen.finish();
}
BENCHMARK(BM_SettingsPreviewFrame)->Unit(benchmark::kMicrosecond);

void BM_ProfileRepaint(benchmark::State& state)
{
    Rider rider;
    if (!rider.start(state))
        return;
    ProfileScreen screen(rider.pageServices());
    showOffscreen(screen);
    runUntil([&] { return !screen.model().isLoading(); });
    settle();
    timeRepaints(state, screen);
    screen.finish();
}
BENCHMARK(BM_ProfileRepaint)->Unit(benchmark::kMillisecond);

QByteArray twoHundredFriends()
{
    Json friends = Json::array();
    for (int i = 0; i < 200; ++i) {
        Json entry = Json::object();
        entry["friendshipId"] = "f" + std::to_string(i);
        entry["name"] = "Ciclista número " + std::to_string(i);
        entry["online"] = i % 3 == 0;
        if (i % 6 == 0) {
            entry["world"] = Json::object({{"name", "Ruta del lago"}});
            entry["distanceMeters"] = 1000.0 * i;
        }
        friends.push_back(std::move(entry));
    }
    Json answer = Json::object();
    answer["friends"] = std::move(friends);
    answer["incoming"] = Json::array();
    answer["outgoing"] = Json::array();
    return QByteArray::fromStdString(answer.dump());
}

void Rider::serveTwoHundredFriends()
{
    standin.addFault("GET", "/api/friends",
                     standin::Fault{.body = twoHundredFriends(), .times = standin::Fault::kEvery});
}

void BM_FriendsRepaint(benchmark::State& state)
{
    Rider rider;
    if (!rider.start(state))
        return;
    rider.serveTwoHundredFriends();
    FriendsScreen screen({*rider.accounts, rider.clock, rider.scheduler});
    showOffscreen(screen);
    if (!runUntil([&] { return screen.model().lists().friends.size() == 200; })) {
        state.SkipWithError("the friends did not load");
        return;
    }
    QCoreApplication::processEvents();
    settle();
    timeRepaints(state, screen);
    screen.finish();
}
BENCHMARK(BM_FriendsRepaint)->Unit(benchmark::kMillisecond);

// A load whose answer equals what is shown, round trip on loopback included; the page builds nothing.
void BM_FriendsUnchangedRefresh(benchmark::State& state)
{
    Rider rider;
    if (!rider.start(state))
        return;
    rider.serveTwoHundredFriends();
    FriendsScreen screen({*rider.accounts, rider.clock, rider.scheduler});
    showOffscreen(screen);
    runUntil([&] { return screen.model().lists().friends.size() == 200; });
    const int rebuilds = screen.rebuildCount();
    for (auto _ : state) {
        if (!finish(screen.model().load())) {
            state.SkipWithError("a load did not end");
            break;
        }
    }
    state.counters["rebuilds"] = screen.rebuildCount() - rebuilds;
    screen.finish();
}
BENCHMARK(BM_FriendsUnchangedRefresh)->Unit(benchmark::kMillisecond);

// The same answer fetched by the bare client: what the loopback round trip costs on its own, to set the refresh
// above against.
void BM_FriendsAnswerRoundTrip(benchmark::State& state)
{
    Rider rider;
    if (!rider.start(state))
        return;
    rider.serveTwoHundredFriends();
    const QString token = rider.accounts->account()->token;
    for (auto _ : state) {
        if (!finish(rider.accounts->client().friends(token))) {
            state.SkipWithError("a fetch did not end");
            break;
        }
    }
}
BENCHMARK(BM_FriendsAnswerRoundTrip)->Unit(benchmark::kMillisecond);

// From "Guardar" to the page closed, when the service answers the push at once.
void BM_SaveToClosedPage(benchmark::State& state)
{
    Rider rider;
    if (!rider.start(state))
        return;
    Navigator* nav = new Navigator(rider.window.get());
    rider.window->resize(kFrame);
    rider.window->setAttribute(Qt::WA_DontShowOnScreen);
    rider.window->show();
    int ftp = 200;
    for (auto _ : state) {
        state.PauseTiming();
        auto* screen = new SettingsScreen(rider.pageServices());
        QPointer<SettingsScreen> page = screen;
        nav->push(screen);
        runUntil([&] { return !screen->model().isLoading(); });
        screen->model().setFtp(QString::number(++ftp > 600 ? ftp = 200 : ftp));
        state.ResumeTiming();
        screen->save();
        if (!runUntil([&] { return !Page::isLive(page); })) {
            state.SkipWithError("the page did not close");
            break;
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_SaveToClosedPage)->Unit(benchmark::kMillisecond);

} // namespace
