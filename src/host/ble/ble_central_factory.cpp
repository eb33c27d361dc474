/*
 * Chooses between the system's Bluetooth and a simulated one by a setting, and builds the matching
 * central. The simulated central comes with a trainer and a heart rate band already set up, so
 * pairing and riding can be tried without hardware.
 */
#include "ble/ble_central_factory.h"

#include "ble/qt_ble_central.h"
#include "ble/simulated_ftms_trainer.h"
#include "ble/simulated_heart_rate_band.h"

#include <QtGlobal>

namespace kestrovel {

BleBackend bleBackendFromSetting(const QString& value)
{
    // Spaces around the word and its case do not matter. Any other value, a misspelt one included,
    // selects the system backend.
    return value.trimmed().compare(QLatin1String("simulated"), Qt::CaseInsensitive) == 0 ? BleBackend::Simulated
                                                                                         : BleBackend::System;
}

BleBackend bleBackendFromEnvironment()
{
    // An unset variable reads as an empty string and so selects the system backend.
    return bleBackendFromSetting(qEnvironmentVariable(kBleBackendVariable));
}

std::unique_ptr<BleCentral> createBleCentral(BleBackend backend, Scheduler& scheduler)
{
    if (backend == BleBackend::System)
        return std::make_unique<QtBleCentral>(scheduler);
    auto central = std::make_unique<SimulatedBleCentral>(scheduler);
    // Radio delays a person can see in the pairing screen.
    const SimulatedLatency latency{.connect = Millis{400}, .discovery = Millis{200}, .operation = Millis{20}};
    auto* trainer = new SimulatedFtmsTrainer(*central, QStringLiteral("5A:00:00:00:00:01"),
                                             QStringLiteral("Kestrovel Sim Trainer"));
    trainer->setLatency(latency);
    trainer->setRssi(-52);
    auto* band = new SimulatedHeartRateBand(*central, QStringLiteral("5A:00:00:00:00:02"),
                                            QStringLiteral("Kestrovel Sim HR"));
    band->setLatency(latency);
    band->setRssi(-67);
    // The band is given the trainer's pointer, so the trainer has to be created first.
    band->followTrainer(trainer);
    return central;
}

} // namespace kestrovel
