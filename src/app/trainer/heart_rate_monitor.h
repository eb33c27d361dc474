#pragma once

#include "core/scheduler.h"
#include "platform/ble_central.h"
#include "trainer/ble_link.h"
#include "trainer/reconnection.h"
#include "trainer/trainer_connection_state.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kestrovel {

// A heart-rate band over the Heart Rate Service (0x180D). During a ride it belongs to an FtmsTrainer, which
// connects, disconnects and ends the band with itself. Lives on the UI thread.
// Destroying it ends its retries and signals but leaves the Bluetooth link as it is: disconnect() first when the
// link must close.
// connect()/disconnect() hide QObject::connect here as in Trainer: the implementation calls QObject::connect.
class HeartRateMonitor final : public QObject {
    Q_OBJECT
public:
    // `device` belongs to the Bluetooth LE central and outlives the band.
    HeartRateMonitor(BleDevice* device, QString name, Scheduler& scheduler, QObject* parent = nullptr);

    QString name() const { return m_name; }
    BleDevice* device() const { return m_link.device(); }
    TrainerConnectionState connectionState() const { return m_link.state(); }

    // Does nothing unless disconnected. Fails with an error that names the band; whatever step failed, the band is
    // disconnected again afterwards. A failed automatic connection keeps retrying on its own; one started by the
    // rider leaves no retry behind.
    QCoro::Task<> connect(ConnectOrigin origin = ConnectOrigin::User);
    QCoro::Task<> disconnect();

Q_SIGNALS:
    void heartRate(int bpm);
    void connectionStateChanged(kestrovel::TrainerConnectionState state);

private:
    QCoro::Task<> setUpLink(BleLink::Attempt attempt);
    void onMeasurement(const QByteArray& value);

    QString m_name;
    BleLink m_link;
};

} // namespace kestrovel
