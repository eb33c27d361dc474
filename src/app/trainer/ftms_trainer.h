#pragma once

#include "core/clock.h"
#include "core/completion.h"
#include "core/scheduler.h"
#include "platform/ble_central.h"
#include "trainer/ble/control_point_queue.h"
#include "trainer/ble_link.h"
#include "trainer/trainer.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrovel {

class HeartRateMonitor;

// The trainer over the Fitness Machine Service (0x1826): Indoor Bike Data become metrics, target power and grade
// go through the control point, a lost link is restored in the background, and an optional heart-rate band's
// readings join the metrics. Lives on the UI thread.
// Destroying it ends the link object and the band with their retries and subscriptions, but leaves the Bluetooth
// links as they are: closing them needs awaits, which is what disconnect() is for.
class FtmsTrainer final : public Trainer {
    Q_OBJECT
public:
    static constexpr Millis kResponseTimeout{3000};
    static constexpr Millis kEmitInterval{1000};

    // `device` belongs to the Bluetooth LE central and outlives the trainer. The trainer takes `strap` (may be
    // null) as its child: it connects and disconnects the band with itself and destroys it with itself.
    FtmsTrainer(BleDevice* device, QString name, HeartRateMonitor* strap, const Clock& clock, Scheduler& scheduler,
                QObject* parent = nullptr);
    ~FtmsTrainer() override;

    QString name() const override { return m_name; }
    TrainerConnectionState connectionState() const override;
    TrainerMetrics lastMetrics() const override { return m_lastMetrics; }
    bool supportsErg() const override { return m_supportsErg; }
    bool supportsSimulation() const override { return m_supportsSimulation; }
    std::optional<bool> bandConnected() const override;

    BleDevice* device() const { return m_link ? m_link->device() : nullptr; }
    HeartRateMonitor* strap() const { return m_strap; }

    // Started by the rider: a failure leaves no background retry behind.
    QCoro::Task<> connect() override;
    QCoro::Task<> disconnect() override;
    // A target of 0 W or less releases the trainer: it is no longer restored after a reconnection.
    QCoro::Task<> setTargetPower(int watts) override;
    // Leaves ERG: a pending target power is no longer restored after a reconnection.
    QCoro::Task<> setSimulation(Grade grade) override;

private:
    QCoro::Task<> setUpLink(BleLink::Attempt attempt);
    QCoro::Task<std::optional<std::uint32_t>> readTargetFeatures(QPointer<BleCharacteristic> features);
    // Target power or grade: control first when it was lost, then the command; never fails.
    QCoro::Task<> sendSetpoint(bool supported, std::uint8_t op, QByteArray bytes);
    QCoro::Task<bool> ensureControl();
    QCoro::Task<bool> command(std::uint8_t op, QByteArray bytes);

    void onBikeData(const QByteArray& value);
    void onControlResponse(const QByteArray& value);
    void onLinkStateChanged(TrainerConnectionState state);
    void onBandHeartRate(int bpm);
    void emitReading(const TrainerMetrics& reading);

    QString m_name;
    QPointer<HeartRateMonitor> m_strap;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    // Reset first by the destructor, so that nothing reaches the link while the trainer goes.
    std::unique_ptr<BleLink> m_link;
    std::optional<int> m_pendingTargetWatts;
    TimerHandle m_emitTimer;
    QPointer<BleCharacteristic> m_controlPoint;
    ControlPointQueue m_procedures;
    std::optional<Completion<int>> m_pendingResponse;
    std::optional<std::uint8_t> m_pendingOpcode;
    std::uint64_t m_commandSeq = 0;
    // A response counts only once the peer acknowledged the write it answers; anything earlier belongs to an
    // older command.
    bool m_responseArmed = false;
    bool m_controlGranted = false;
    bool m_supportsErg = false;
    bool m_supportsSimulation = false;
    TrainerMetrics m_lastMetrics;
    MetricStamps m_lastSeen;
};

} // namespace kestrovel
