#pragma once

#include "domain/grade.h"
#include "trainer/trainer_connection_state.h"
#include "trainer/trainer_metrics.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

// The contract of a controllable trainer, used by the engine objects and the screens.
// Lives on the UI thread. Whoever creates a trainer owns it: it awaits disconnect() when the link must end, then
// destroys it; destroying it ends its retries and timers without a signal.
class Trainer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Trainer() override = default;

    virtual QString name() const = 0;
    virtual TrainerConnectionState connectionState() const = 0;
    // The value of the last metrics() emission; the empty value before the first.
    virtual TrainerMetrics lastMetrics() const = 0;
    virtual bool supportsErg() const = 0;
    virtual bool supportsSimulation() const = 0;
    // Absent when no heart-rate band is attached, else whether the band's link is up.
    virtual std::optional<bool> bandConnected() const = 0;

    // Completes when the link is ready; fails with an error whose text names the device.
    // These two hide QObject::connect/disconnect inside this hierarchy: implementations call QObject::connect.
    virtual QCoro::Task<> connect() = 0;
    virtual QCoro::Task<> disconnect() = 0;
    // Never fail: a refused command is logged and dropped.
    virtual QCoro::Task<> setTargetPower(int watts) = 0;
    virtual QCoro::Task<> setSimulation(Grade grade) = 0;

Q_SIGNALS:
    // The merged latest readings with stale fields dropped; only listeners connected before an emission get it.
    void metrics(const kestrovel::TrainerMetrics& metrics);
    void connectionStateChanged(kestrovel::TrainerConnectionState state);
    void bandConnectedChanged();
};

} // namespace kestrovel
