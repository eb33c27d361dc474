#pragma once

#include "ble/simulated_ble_central.h"
#include "domain/grade.h"
#include "physics/virtual_rider.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrovel {

// What the simulated trainer offers; tests leave parts out.
struct SimulatedFtmsOptions {
    bool fitnessMachineService = true;
    bool indoorBikeData = true;
    bool controlPoint = true;
    bool featureCharacteristic = true;
    // The Fitness Machine Feature value: machine features, then target setting features (power target and
    // indoor bike simulation by default).
    QByteArray featureValue = QByteArray::fromHex("0240000008200000");
    // An FTMS service without characteristics listed ahead of the real one, as some trainers have.
    bool emptyServiceFirst = false;
    // A Heart Rate service after FTMS, advertised too, as on trainers that pass on the pulse of a strap they hear.
    bool heartRateService = false;
};

// A smart trainer behind the Fitness Machine Service: Indoor Bike Data at 4 Hz while linked, a control point that
// answers per the protocol, power that follows the ERG target with a short lag, cadence and speed from power, and a
// rider who works harder uphill in simulation mode. Tests script refusals, silence, late answers and bad packets.
class SimulatedFtmsTrainer final : public SimulatedPeripheral {
    Q_OBJECT
public:
    enum class Mode { FreeRide, Erg, Simulation };

    static constexpr Millis kDataInterval{250};
    static constexpr Millis kDefaultResponseDelay{30};
    // Time constant of the power response to a new target.
    static constexpr double kPowerLagSeconds = 1.0;

    SimulatedFtmsTrainer(SimulatedBleCentral& central, QString remoteId, QString name,
                         SimulatedFtmsOptions options = {});
    ~SimulatedFtmsTrainer() override;

    // The rider.
    void setRiderPower(double watts) { m_riderPower = watts; }
    void setPedaling(bool pedaling) { m_pedaling = pedaling; }

    // What the trainer is doing.
    Mode mode() const { return m_mode; }
    std::optional<int> ergTarget() const { return m_ergTarget; }
    Grade grade() const { return m_grade; }
    bool controlGranted() const { return m_controlGranted; }
    bool started() const { return m_started; }
    double power() const { return m_power; }
    int cadence() const;
    double speedKmh() const { return m_rider.speed() * 3.6; }
    // The pulse it sends once a second when it has the Heart Rate service; it follows the effort.
    int bpm() const { return m_bpm; }

    // Scripted behaviour of the control point.
    // Answers `op` with `result` from now on, without acting on it.
    void refuse(std::uint8_t op, std::uint8_t result) { m_refusals.insert(op, result); }
    void clearRefusals() { m_refusals.clear(); }
    // Takes commands without ever answering.
    void setSilent(bool silent) { m_silent = silent; }
    void setResponseDelay(Millis delay) { m_responseDelay = delay; }
    // Raw values, as a faulty peer would send them.
    bool sendControlPointValue(const QByteArray& value);
    bool sendIndoorBikeData(const QByteArray& value);
    // Keeps the link but stops the data stream.
    void setDataPaused(bool paused) { m_dataPaused = paused; }

    SimulatedCharacteristic* indoorBikeData() const { return m_indoorBikeData; }
    SimulatedCharacteristic* controlPoint() const { return m_controlPoint; }
    SimulatedCharacteristic* feature() const { return m_feature; }
    SimulatedCharacteristic* heartRateMeasurement() const { return m_heartRateMeasurement; }
    // The control point writes the central made, in order.
    QList<QByteArray> controlPointWrites() const;

    // The current reading as Indoor Bike Data: speed, cadence and power.
    QByteArray indoorBikeDataValue() const;

protected:
    void linkUp() override;
    void linkDown() override;

private:
    void onControlPointWrite(const QByteArray& value);
    std::uint8_t execute(const QByteArray& value);
    void tick();
    void pulseTick();

    SimulatedCharacteristic* m_indoorBikeData = nullptr;
    SimulatedCharacteristic* m_controlPoint = nullptr;
    SimulatedCharacteristic* m_feature = nullptr;
    SimulatedCharacteristic* m_heartRateMeasurement = nullptr;

    double m_riderPower = 180.0;
    bool m_pedaling = true;
    Mode m_mode = Mode::FreeRide;
    std::optional<int> m_ergTarget;
    Grade m_grade;
    bool m_controlGranted = false;
    bool m_started = false;
    double m_power = 0.0;
    VirtualRider m_rider;

    QHash<std::uint8_t, std::uint8_t> m_refusals;
    bool m_silent = false;
    bool m_dataPaused = false;
    Millis m_responseDelay = kDefaultResponseDelay;
    TimerHandle m_dataTimer;
    TimerHandle m_pulseTimer;
    int m_bpm = 95;
    std::vector<TimerHandle> m_pendingResponses;
};

} // namespace kestrovel
