// The account screen (both modes) and the e-mail confirmation screen repaint a 1920 x 1080 frame in under 3 ms once
// their first frame has been drawn. The first frame (polish, layout, font shaping) is reported on its own.

#include "backend/account_controller.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "fake_keychain.h"
#include "ui/account/account_screen.h"
#include "ui/account/verify_pending_screen.h"
#include "ui/kit/fonts.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace kestrovel;

namespace {

constexpr QSize kFrame{1920, 1080};

// What each screen is shown in: a controller with no account behind it, the app's faces, and a window of `frame`
// with its snack bars.
struct ScreenHost {
    explicit ScreenHost(QSize frame) { window.resize(frame); }

    SystemClock clock;
    QtScheduler scheduler;
    FakeKeychain keychain;
    AccountController controller{keychain, scheduler,
                                 AccountController::Settings{.baseUrl = QStringLiteral("http://127.0.0.1:9")}};
    const Theme theme = appTheme(loadAppFonts(defaultFontsDir()));
    QWidget window;
    SnackBarHost bars{&window, scheduler, theme};
};

// Shows the window, times `screen`'s first frame on its own, then its repaints.
void timeRepaints(benchmark::State& state, ScreenHost& host, QWidget* screen, QSize frame)
{
    screen->resize(frame);
    host.window.setAttribute(Qt::WA_DontShowOnScreen);
    host.window.show();
    // A shown window lays out before its first paint; without this the scroll area still shows the bar it had
    // before the column was measured, and that bar is most of what gets timed.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    QImage image(frame, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer first;
    first.start();
    screen->render(&image);
    state.counters["first_frame_ms"] = double(first.nsecsElapsed()) / 1e6;
    for (auto _ : state) {
        screen->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void paintAccountScreen(benchmark::State& state, bool signUp, QSize frame = kFrame)
{
    ScreenHost host(frame);
    auto* screen = new AccountScreen(host.controller,
                                     {.clock = host.clock, .scheduler = host.scheduler, .snackBars = host.bars},
                                     host.theme, &host.window);
    if (signUp)
        screen->form().switchMode();
    timeRepaints(state, host, screen, frame);
}

void BM_AccountScreenSignIn(benchmark::State& state)
{
    paintAccountScreen(state, false);
}
void BM_AccountScreenSignUp(benchmark::State& state)
{
    paintAccountScreen(state, true);
}
// A laptop-sized window, where the sign-up form is taller than the page and its scroll bar shows.
void BM_AccountScreenSignUpScrolling(benchmark::State& state)
{
    paintAccountScreen(state, true, QSize(1366, 640));
}

void BM_VerifyPendingScreenRepaint(benchmark::State& state)
{
    ScreenHost host(kFrame);
    auto* screen = new VerifyPendingScreen({.accounts = host.controller,
                                            .clock = host.clock,
                                            .scheduler = host.scheduler,
                                            .snackBars = host.bars,
                                            .theme = host.theme},
                                           &host.window);
    timeRepaints(state, host, screen, kFrame);
}

BENCHMARK(BM_AccountScreenSignIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountScreenSignUp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountScreenSignUpScrolling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyPendingScreenRepaint)->Unit(benchmark::kMillisecond);

} // namespace
