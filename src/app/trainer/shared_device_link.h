#pragma once

#include "core/completion.h"
#include "platform/ble_central.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <optional>

namespace kestrovel {

// The link to one device as every BleLink on it shares it: one device can be the rider's trainer and band at once.
// The first link on a connection discovers it and the others take the same services, because a platform may hand
// out new characteristic objects at every discovery and spoil the ones handed out before (Qt does). A link is
// closed only when its last user lets it go, so one of them closing does not take the other's link away. Lives on
// the UI thread.
class SharedDeviceLink final : public QObject {
    Q_OBJECT
public:
    // The one of `device`, made on first use as the device's child so that it lives and goes with the device:
    // every BleLink on a device finds the same one without the owners knowing of each other.
    static SharedDeviceLink* of(BleDevice* device);
    // Callers still waiting on a connection or discovery of the device fail.
    ~SharedDeviceLink() override;

    // Brings the link up; a caller that comes while a connection is being made waits for that one.
    QCoro::Task<> connectLink();
    // What discovery found on the current link. The first caller on a link discovers; later ones get the same
    // services, and one that comes while a discovery runs waits for it. A new link is discovered again.
    QCoro::Task<QList<BleService>> services();

    // `user` needs the link from now on; holding twice counts once.
    void hold(const QObject* user);
    // `user` is done with the link: true when nobody else still needs it, and the caller closes it.
    bool release(const QObject* user);

private:
    // How an operation that other callers waited for ended.
    struct Shared {
        std::exception_ptr failure;
        QList<BleService> services;
    };

    explicit SharedDeviceLink(BleDevice* device);
    // Waits for the operation another caller runs; only the slot is touched after the wait, as this object may go.
    static QCoro::Task<Shared> join(Completion<Shared> slot);
    static void finish(QList<Completion<Shared>> waiters, const Shared& outcome);
    void onLinkStateChanged();

    QPointer<BleDevice> m_device;
    QSet<const QObject*> m_users;
    // Counts the device's link changes: a discovery that began on an earlier link is not kept.
    std::uint64_t m_linkChanges = 0;
    std::optional<QList<BleService>> m_services;
    bool m_connecting = false;
    bool m_discovering = false;
    QList<Completion<Shared>> m_connectWaiters;
    QList<Completion<Shared>> m_discoveryWaiters;
};

} // namespace kestrovel
