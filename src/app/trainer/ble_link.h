#pragma once

#include "core/scheduler.h"
#include "platform/ble_central.h"
#include "trainer/link_subscriptions.h"
#include "trainer/reconnection.h"
#include "trainer/shared_device_link.h"
#include "trainer/trainer_connection_state.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>

namespace kestrovel {

// One Bluetooth LE link to one device, shared by the trainer and the heart-rate band: connect, discover, the
// subscriptions made on the link, roll-back of a set-up that fails half-way, link-loss detection, reconnection with
// back-off and the connection state. What a device does on a fresh link (which characteristics, what to read) is
// its set-up step. Lives on the UI thread.
//
// Discovery runs once per link and its result stays until the link ends; a set-up reads it from services() rather
// than discovering again. The platform ties characteristics to the current link (Qt drops its service objects with
// the link and makes new ones at every discovery), so each new link is discovered once more.
//
// Two links may use one device (the rider chose it as trainer and as band): they go through its SharedDeviceLink,
// so they share one connection, one discovery per link and the objects it handed out, and the device is closed
// only when the last of them closes. A loss of the device reaches both, and each comes back with its own retries.
//
// Destroying it stops its retries and drops its subscriptions without a signal, but leaves the Bluetooth link as it
// is: closing needs an await, so whoever owns it calls close() first when the link must end.
class BleLink final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Names the device in the errors the rider sees.
        QString name;
        // Starts this link's log lines ("FTMS: ", "Band: ").
        QString logPrefix;
    };

    // One try at bringing the link up, as a set-up step sees it.
    class Attempt {
    public:
        Attempt(BleLink* link, std::uint64_t id, ConnectOrigin origin) : m_link(link), m_id(id), m_origin(origin) { }

        ConnectOrigin origin() const { return m_origin; }
        // False once the link object is gone or close() was called after this try began.
        bool isCurrent() const { return m_link && m_link->m_attempt == m_id; }
        BleLink* link() const { return m_link; }

    private:
        QPointer<BleLink> m_link;
        std::uint64_t m_id;
        ConnectOrigin m_origin;
    };

    // A device's own part of a fresh link, run after discovery: it takes its characteristics from services(),
    // subscribes, reads what it needs and throws to fail the connection. After each of its awaits it checks
    // attempt.isCurrent() and throws abandoned() when it no longer is.
    using SetUp = std::function<QCoro::Task<>(Attempt attempt)>;

    // `device` belongs to the Bluetooth LE central and outlives the link.
    BleLink(BleDevice* device, Options options, Scheduler& scheduler, QObject* parent = nullptr);
    ~BleLink() override;

    void setSetUp(SetUp setUp) { m_setUp = std::move(setUp); }

    BleDevice* device() const { return m_device; }
    TrainerConnectionState state() const { return m_state; }
    // What discovery found on the current link; empty while there is none.
    const QList<BleService>& services() const { return m_services; }

    // Connects, discovers and runs the set-up; the platform bounds connect and discovery with its own time-outs. Does
    // nothing unless disconnected. Fails with an error that names the device; whatever step failed, the link is
    // closed again unless another link on the device still uses it. A failed automatic connection keeps retrying on its
    // own; one started by the rider leaves no retry behind.
    QCoro::Task<> open(ConnectOrigin origin);
    // No more retries, the subscriptions dropped, the link closed unless another link on the device still uses it; a
    // connection in progress is abandoned.
    QCoro::Task<> close();
    // No reconnection until the next open(); for an owner that has work to do before close().
    void stopRetrying() { m_retry.disable(); }

    // Hands `characteristic`'s values to `onValue` of `receiver` for as long as this link lasts, then enables
    // notifications (or indications). Throws abandoned() when the attempt ended meanwhile.
    template <typename Receiver>
    QCoro::Task<> subscribe(const Attempt& attempt, BleCharacteristic* characteristic, Receiver* receiver,
                            void (Receiver::*onValue)(const QByteArray&))
    {
        if (characteristic)
            m_subscriptions << QObject::connect(characteristic, &BleCharacteristic::valueReceived, receiver, onValue);
        return enableNotifications(attempt, characteristic);
    }

    // "Conexión abandonada.": the attempt was closed or its owner went away while it ran.
    static BleException abandoned();

Q_SIGNALS:
    void stateChanged(kestrovel::TrainerConnectionState state);

private:
    QCoro::Task<> establish(Attempt attempt);
    QCoro::Task<> rollBack(ConnectOrigin origin, std::exception_ptr failure);
    QCoro::Task<> enableNotifications(Attempt attempt, QPointer<BleCharacteristic> characteristic);
    QCoro::Task<> closeDevice();
    QCoro::Task<> reconnect();
    void onDeviceLinkState(BleLinkState state);
    void scheduleRetry();
    void setState(TrainerConnectionState state);

    QPointer<BleDevice> m_device;
    QPointer<SharedDeviceLink> m_shared;
    Options m_options;
    SetUp m_setUp;
    TrainerConnectionState m_state = TrainerConnectionState::Disconnected;
    // Counts open() and close() calls: a try whose number is no longer the latest was closed while it ran.
    std::uint64_t m_attempt = 0;
    QList<BleService> m_services;
    LinkSubscriptions m_subscriptions;
    ReconnectSchedule m_retry;
};

} // namespace kestrovel
