#pragma once

#include "trainer/discovered_device.h"

#include <memory>
#include <optional>

namespace kestrovel {

class Clock;
class Trainer;
class Scheduler;

// The one place a trainer is made, from the discovered trainer and the band chosen beside it, if any (the trainer
// takes the band as its child). Not connected yet; the caller owns it and awaits disconnect() before letting it go.
// A new kind of trainer is told apart here, by what the device advertises.
std::unique_ptr<Trainer> makeTrainer(const DiscoveredDevice& trainer, const std::optional<DiscoveredDevice>& band,
                                     const Clock& clock, Scheduler& scheduler);

} // namespace kestrovel
