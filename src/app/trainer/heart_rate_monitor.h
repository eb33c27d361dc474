#pragma once

#include "core/scheduler.h"
#include "platform/ble_central.h"
#include "trainer/link_subscriptions.h"
#include "trainer/reconnection.h"
#include "trainer/trainer_connection_state.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kestrovel {

// A heart-rate band over the Heart Rate Service (0x180D). During a ride it belongs to an FtmsTrainer, which
// connects, disconnects and disposes it with itself. Lives on the UI thread.
// connect()/disconnect() hide QObject::connect here as in Trainer: the implementation calls QObject::connect.
class HeartRateMonitor final : public QObject {
    Q_OBJECT
public:
    // `device` belongs to the Bluetooth LE central and outlives the band.
    HeartRateMonitor(BleDevice* device, QString name, Scheduler& scheduler, QObject* parent = nullptr);

    QString name() const { return m_name; }
    BleDevice* device() const { return m_device; }
    TrainerConnectionState connectionState() const { return m_state; }

    // Does nothing unless disconnected. Fails with an error that names the band; whatever step failed, the band is
    // disconnected again afterwards. A failed automatic connection keeps retrying on its own; one started by the
    // rider leaves no retry behind.
    QCoro::Task<> connect(ConnectOrigin origin = ConnectOrigin::User);
    QCoro::Task<> disconnect();
    // Stops retries and subscriptions; no signal after it. Does not close the Bluetooth link.
    void dispose();

Q_SIGNALS:
    void heartRate(int bpm);
    void connectionStateChanged(kestrovel::TrainerConnectionState state);

private:
    QCoro::Task<> setUp();
    QCoro::Task<> reconnect();
    void onMeasurement(const QByteArray& value);
    void onLinkState(BleLinkState state);
    void scheduleRetry();
    void setState(TrainerConnectionState state);

    QPointer<BleDevice> m_device;
    QString m_name;
    bool m_closed = false;
    LinkSubscriptions m_subscriptions;
    TrainerConnectionState m_state = TrainerConnectionState::Disconnected;
    ReconnectSchedule m_retry;
};

} // namespace kestrovel
