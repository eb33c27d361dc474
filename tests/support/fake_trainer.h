#pragma once

#include "core/scheduler.h"
#include "trainer/trainer.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace kestrovel {

// A trainer for tests: records every command and emits whatever metrics the test hands it.
class FakeTrainer final : public Trainer {
    Q_OBJECT
public:
    explicit FakeTrainer(QString name = QStringLiteral("Fake Trainer"), QObject* parent = nullptr);

    QString name() const override { return m_name; }
    TrainerConnectionState connectionState() const override { return m_state; }
    TrainerMetrics lastMetrics() const override { return m_lastMetrics; }
    bool supportsErg() const override { return m_supportsErg; }
    bool supportsSimulation() const override { return m_supportsSimulation; }
    std::optional<bool> bandConnected() const override { return m_band; }

    QCoro::Task<> connect() override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> setTargetPower(int watts) override;
    QCoro::Task<> setSimulation(Grade grade) override;

    // Test controls.
    void emitMetrics(const TrainerMetrics& metrics);
    void setConnectionState(TrainerConnectionState state);
    void setBandConnected(std::optional<bool> band);
    void setSupports(bool erg, bool simulation);
    // The next connect() fails with this text (once).
    void failNextConnect(QString message) { m_connectFailure = std::move(message); }
    // Commands are still recorded when sent, but complete only `delay` later on `scheduler`, as a control point
    // that takes its time to answer. A zero delay completes them at once again.
    void setCommandDelay(Scheduler& scheduler, Millis delay);

    const std::vector<int>& targetPowers() const { return m_targetPowers; }
    // Receivers connected to the trainer's signals, all together: 0 once nothing listens any more.
    int listenerCount() const;
    const std::vector<Grade>& grades() const { return m_grades; }
    // "connect" and "disconnect" in call order.
    const QStringList& calls() const { return m_calls; }

private:
    QString m_name;
    TrainerConnectionState m_state = TrainerConnectionState::Disconnected;
    TrainerMetrics m_lastMetrics;
    bool m_supportsErg = true;
    bool m_supportsSimulation = true;
    std::optional<bool> m_band;
    std::optional<QString> m_connectFailure;
    std::vector<int> m_targetPowers;
    std::vector<Grade> m_grades;
    QStringList m_calls;
    Scheduler* m_commandScheduler = nullptr;
    Millis m_commandDelay{0};
};

} // namespace kestrovel
