#pragma once

#include "ble/simulated_ble_central.h"
#include "ble/simulated_ftms_trainer.h"

#include <QPointer>

namespace kestrovel {

struct SimulatedBandOptions {
    bool measurement = true;
    // A Heart Rate service without the measurement listed ahead of the real one.
    bool emptyServiceFirst = false;
};

// A chest strap behind the Heart Rate Service: one measurement a second while linked. Its pulse is set by the
// test, or follows the effort on a simulated trainer.
class SimulatedHeartRateBand final : public SimulatedPeripheral {
    Q_OBJECT
public:
    static constexpr Millis kMeasurementInterval{1000};

    SimulatedHeartRateBand(SimulatedBleCentral& central, QString remoteId, QString name,
                           SimulatedBandOptions options = {});

    int bpm() const { return m_bpm; }
    void setBpm(int bpm) { m_bpm = bpm; }
    // From now on the pulse drifts towards what the trainer's power asks of the rider.
    void followTrainer(const SimulatedFtmsTrainer* trainer) { m_trainer = trainer; }
    void setPaused(bool paused) { m_paused = paused; }
    bool sendMeasurement(const QByteArray& value);

    SimulatedCharacteristic* measurement() const { return m_measurement; }
    // The measurement of `bpm`: uint8 form up to 255, uint16 form above.
    static QByteArray measurementValue(int bpm);

protected:
    void linkUp() override;
    void linkDown() override;

private:
    void tick();

    SimulatedCharacteristic* m_measurement = nullptr;
    QPointer<const SimulatedFtmsTrainer> m_trainer;
    int m_bpm = 95;
    bool m_paused = false;
    TimerHandle m_timer;
};

} // namespace kestrovel
