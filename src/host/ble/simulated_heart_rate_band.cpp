/*
 * Simulates a heart rate peripheral whose link drives it: linking starts a periodic timer, each
 * tick updates the pulse and notifies it as an encoded measurement, and unlinking cancels the
 * timer.
 */
#include "ble/simulated_heart_rate_band.h"

#include "ble/simulated_ftms_trainer.h"
#include "core/numbers.h"
#include "trainer/ble/ble_uuids.h"

#include <algorithm>

namespace kestrovel {

SimulatedHeartRateBand::SimulatedHeartRateBand(SimulatedBleCentral& central, QString remoteId, QString name,
                                               SimulatedBandOptions options) :
    SimulatedPeripheral(central, std::move(remoteId), std::move(name))
{
    setAdvertisedServices({BleUuids::heartRateService()});
    if (options.emptyServiceFirst)
        addService(BleUuids::heartRateService());
    const int service = addService(BleUuids::heartRateService());
    if (options.measurement)
        m_measurement = addCharacteristic(service, BleUuids::heartRateMeasurement(), SimulatedProperty::Notify);
}

bool SimulatedHeartRateBand::sendMeasurement(const QByteArray& value)
{
    // False when the options left the measurement characteristic out.
    return m_measurement && m_measurement->notify(value);
}

QByteArray SimulatedHeartRateBand::measurementValue(int bpm)
{
    const int clamped = std::clamp(bpm, 0, 0xFFFF);
    QByteArray out;
    if (clamped <= 0xFF)
        return out.append(char(0x00)).append(char(clamped));
    // The flag byte comes first, then the low byte: 300 is 0x012C and becomes 01 2C 01.
    return out.append(char(0x01)).append(char(clamped & 0xFF)).append(char(clamped >> 8));
}

void SimulatedHeartRateBand::linkUp()
{
    m_timer = scheduler().periodic(kMeasurementInterval, [this] { tick(); });
}

void SimulatedHeartRateBand::linkDown()
{
    m_timer.cancel();
}

void SimulatedHeartRateBand::tick()
{
    if (m_trainer) {
        // A slow drift towards the pulse the effort asks for.
        const double wanted = 85.0 + 0.35 * std::max(0.0, m_trainer->power());
        // Closes a tenth of the gap per tick: at 200 W wanted is 155, so 95 becomes 101.
        m_bpm += roundToInt((wanted - m_bpm) * 0.1);
    }
    // Pausing withholds only the notification; the pulse keeps drifting.
    if (!m_paused)
        sendMeasurement(measurementValue(m_bpm));
}

} // namespace kestrovel
