/*
 * Builds an FtmsTrainer and, when a band was chosen, the HeartRateMonitor it takes as its strap.
 */
#include "trainer/trainer_factory.h"

#include "trainer/ftms_trainer.h"
#include "trainer/heart_rate_monitor.h"

namespace kestrovel {

std::unique_ptr<Trainer> makeTrainer(const DiscoveredDevice& trainer, const std::optional<DiscoveredDevice>& band,
                                     const Clock& clock, Scheduler& scheduler)
{
    // Created without a parent because the trainer adopts it; null stands for no band.
    auto* strap = band ? new HeartRateMonitor(band->device, band->name, scheduler) : nullptr;
    return std::make_unique<FtmsTrainer>(trainer.device, trainer.name, strap, clock, scheduler);
}

} // namespace kestrovel
