#pragma once

#include "core/completion.h"
#include "core/scheduler.h"
#include "platform/ble_central.h"
#include "trainer/discovered_device.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

// Finds the trainers and heart-rate bands around the computer for the pairing screen and the hub. One per screen,
// disposed when the screen closes. Lives on the UI thread.
class BleScanner final : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kAdapterWait{10'000};

    BleScanner(BleCentral& central, Scheduler& scheduler, QObject* parent = nullptr);
    ~BleScanner() override;

    // Starts a scan that runs until stop(). Fails with a DeviceStateError the screens show as it stands when
    // Bluetooth LE is missing or the adapter stays off for 10 s. Ignored while another start waits for the
    // adapter and once disposed; a stop() or dispose() during that wait ends it without a scan.
    QCoro::Task<> start();
    QCoro::Task<> stop();
    // stop(), then no list is published any more. An explicit end rather than the destructor's job, as stopping
    // the scan awaits the central.
    QCoro::Task<> dispose();

    // True from the moment a start begins, the wait for the adapter included, until the scan ends.
    bool isScanning() const { return m_scanning; }

Q_SIGNALS:
    // isScanning() changed.
    void scanningChanged(bool scanning);
    // Every device of the current scan, strongest signal first, after each batch of results.
    void devices(const QList<kestrovel::DiscoveredDevice>& devices);

private:
    QCoro::Task<bool> waitForAdapter();
    void onResults(const QList<BleScanResult>& results);
    void publish();
    void setScanning(bool scanning);

    BleCentral& m_central;
    Scheduler& m_scheduler;
    bool m_closed = false;
    bool m_scanning = false;
    // Engaged while a start waits for the adapter, so that a stop can end the wait.
    std::optional<Completion<bool>> m_adapterWait;
    // Set while the central starts our scan: a scan that ends then is the one the start replaces.
    bool m_startingScan = false;
    // Keyed by remote identifier, so each device is listed once.
    QMap<QString, DiscoveredDevice> m_found;
    QMetaObject::Connection m_scanSubscription;
};

} // namespace kestrovel
