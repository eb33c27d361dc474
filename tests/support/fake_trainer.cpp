/*
 * Records each command before anything can delay or fail it, so a test sees what was asked even
 * when the call throws or is still waiting. State changes go through setters that store first and
 * then signal, so listeners read the new value back from the trainer.
 */
#include "fake_trainer.h"

#include <stdexcept>

namespace kestrovel {

FakeTrainer::FakeTrainer(QString name, QObject* parent) : Trainer(parent), m_name(std::move(name)) { }

QCoro::Task<> FakeTrainer::connect()
{
    m_calls << QStringLiteral("connect");
    if (m_connectFailure) {
        // Taken out as it is used, so the following connect() succeeds.
        const QString message = *std::exchange(m_connectFailure, std::nullopt);
        throw std::runtime_error(message.toStdString());
    }
    setConnectionState(TrainerConnectionState::Connected);
    co_return;
}

QCoro::Task<> FakeTrainer::disconnect()
{
    m_calls << QStringLiteral("disconnect");
    setConnectionState(TrainerConnectionState::Disconnected);
    co_return;
}

QCoro::Task<> FakeTrainer::setTargetPower(int watts)
{
    m_targetPowers.push_back(watts);
    // With a 500 ms delay, 200 W is in targetPowers() at once, but the task ends only after the
    // scheduler advances 500 ms.
    if (m_commandScheduler && m_commandDelay > Millis{0})
        co_await m_commandScheduler->sleep(m_commandDelay);
}

QCoro::Task<> FakeTrainer::setSimulation(Grade grade)
{
    m_grades.push_back(grade);
    if (m_commandScheduler && m_commandDelay > Millis{0})
        co_await m_commandScheduler->sleep(m_commandDelay);
}

void FakeTrainer::emitMetrics(const TrainerMetrics& metrics)
{
    m_lastMetrics = metrics;
    Q_EMIT this->metrics(metrics);
}

void FakeTrainer::setConnectionState(TrainerConnectionState state)
{
    // A repeated state emits nothing.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT connectionStateChanged(state);
}

void FakeTrainer::setBandConnected(std::optional<bool> band)
{
    if (m_band == band)
        return;
    m_band = band;
    Q_EMIT bandConnectedChanged();
}

void FakeTrainer::setCommandDelay(Scheduler& scheduler, Millis delay)
{
    m_commandScheduler = &scheduler;
    m_commandDelay = delay;
}

void FakeTrainer::setSupports(bool erg, bool simulation)
{
    m_supportsErg = erg;
    m_supportsSimulation = simulation;
}

int FakeTrainer::listenerCount() const
{
    // SIGNAL() signatures are compared as text, so the argument types carry their namespace.
    return receivers(SIGNAL(metrics(kestrovel::TrainerMetrics)))
         + receivers(SIGNAL(connectionStateChanged(kestrovel::TrainerConnectionState)))
         + receivers(SIGNAL(bandConnectedChanged()));
}

} // namespace kestrovel
