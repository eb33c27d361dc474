// The pairing screen over 60 devices, 20 trainers, 20 bands and 20 that advertise neither (listed twice), whose
// signal changes at every batch as it does in a crowded room. A batch goes from the central's results through the
// scanner and the model to the tiles, and the page is repainted; a full repaint is timed on its own.

#include "ble/simulated_ble_central.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "trainer/ble/ble_uuids.h"
#include "ui/pairing/device_list.h"
#include "ui/pairing/pairing_screen.h"

#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kestrovel;

namespace {

constexpr QSize kFrame{1920, 1080};
constexpr int kDevices = 60;

struct Room {
    FakeClock clock;
    FakeScheduler scheduler{clock};
    SimulatedBleCentral central{scheduler};
    QList<BleScanResult> results;
    std::unique_ptr<PairingScreen> screen;
    int batch = 0;

    Room()
    {
        for (int i = 0; i < kDevices; ++i) {
            auto* p = new SimulatedPeripheral(central,
                                              QStringLiteral("5A:00:00:00:01:%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("Dispositivo %1").arg(i));
            QList<QUuid> services;
            if (i % 3 == 0)
                services = {BleUuids::fitnessMachineService()};
            else if (i % 3 == 1)
                services = {BleUuids::heartRateService()};
            results.append({.device = p, .serviceUuids = services, .rssi = -60});
        }
        screen = std::make_unique<PairingScreen>(central, clock, scheduler);
        screen->resize(kFrame);
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        screen->show();
        nextBatch();
        // One trainer and one band chosen, as a rider would have them.
        screen->model().tap(DeviceRole::Trainer, screen->model().devicesOf(DeviceRole::Trainer).first());
        screen->model().tap(DeviceRole::Band, screen->model().devicesOf(DeviceRole::Band).first());
        settle();
    }

    ~Room() { screen->finish(); }

    // Every device's signal moves, and the order of the lists with it.
    void nextBatch()
    {
        ++batch;
        for (int i = 0; i < results.size(); ++i)
            results[i].rssi = -40 - (i * 7 + batch * 13) % 55;
        central.deliverResults(results);
    }

    static void settle()
    {
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
};

void BM_PairingBatch(benchmark::State& state)
{
    Room room;
    QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        room.nextBatch();
        Room::settle();
        room.screen->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["tiles"]
        = double(room.screen->trainerList()->tiles().size() + room.screen->bandList()->tiles().size());
}
BENCHMARK(BM_PairingBatch)->Unit(benchmark::kMillisecond);

void BM_PairingFullRepaint(benchmark::State& state)
{
    Room room;
    QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
    room.screen->render(&image);
    for (auto _ : state) {
        room.screen->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PairingFullRepaint)->Unit(benchmark::kMillisecond);

} // namespace
