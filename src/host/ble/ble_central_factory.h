#pragma once

#include "core/scheduler.h"
#include "platform/ble_central.h"

#include <QString>

#include <memory>

namespace kestrovel {

// Which Bluetooth LE central the host registers. The setting is the environment variable KESTROVEL_BLUETOOTH:
// "simulated" gives a simulated trainer and heart-rate band (tests, demos, machines without Bluetooth); anything
// else, or nothing, the system's Bluetooth through Qt (BlueZ).
enum class BleBackend { System, Simulated };

inline constexpr char kBleBackendVariable[] = "KESTROVEL_BLUETOOTH";

BleBackend bleBackendFromSetting(const QString& value);
BleBackend bleBackendFromEnvironment();

// The simulated central offers one trainer ("Kestrovel Sim Trainer") and one band ("Kestrovel Sim HR") whose pulse
// follows the trainer's power.
std::unique_ptr<BleCentral> createBleCentral(BleBackend backend, Scheduler& scheduler);

} // namespace kestrovel
