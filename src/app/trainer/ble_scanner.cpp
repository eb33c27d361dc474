#include "trainer/ble_scanner.h"

#include "trainer/ble/ble_uuids.h"
#include "trainer/device_state_error.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace kestrovel {

namespace {

// Built outside the coroutine: GCC 12 cannot keep an initializer list in a coroutine frame.
QList<QUuid> scanFilter()
{
    return {BleUuids::fitnessMachineService(), BleUuids::heartRateService()};
}

} // namespace

BleScanner::BleScanner(BleCentral& central, Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_central(central),
    m_scheduler(scheduler)
{
    // The results subscription belongs to one scan: it ends with it, however the scan ended. While a start
    // waits for the adapter the scan that ends is someone else's; while the central starts ours, it is the one
    // being replaced (Qt reports it ended inside the start).
    QObject::connect(&m_central, &BleCentral::scanningChanged, this, [this](bool scanning) {
        if (scanning || m_adapterWait || m_startingScan)
            return;
        QObject::disconnect(std::exchange(m_scanSubscription, {}));
        setScanning(false);
    });
}

BleScanner::~BleScanner()
{
    QObject::disconnect(m_scanSubscription);
}

QCoro::Task<> BleScanner::start()
{
    QPointer<BleScanner> self = this;
    if (m_closed || m_adapterWait)
        co_return;
    if (!m_central.isSupported())
        throw DeviceStateError(QStringLiteral("Este dispositivo no tiene Bluetooth LE."));
    setScanning(true);
    const bool on = co_await waitForAdapter();
    if (!self)
        co_return;
    // A stop or dispose during the wait cleared the flag: the adapter coming on later must not start a scan.
    if (!m_scanning)
        co_return;
    if (!on) {
        setScanning(false);
        throw DeviceStateError(QStringLiteral("El Bluetooth está apagado."));
    }

    m_found.clear();
    publish();
    QObject::disconnect(m_scanSubscription);
    m_scanSubscription = QObject::connect(&m_central, &BleCentral::scanResultsChanged, this, &BleScanner::onResults);
    m_startingScan = true;
    try {
        co_await m_central.startScan(scanFilter());
    } catch (...) {
        if (self) {
            m_startingScan = false;
            QObject::disconnect(std::exchange(m_scanSubscription, {}));
            setScanning(false);
        }
        throw;
    }
    if (!self)
        co_return;
    m_startingScan = false;
    // An end heard during the start may have been the new scan's own.
    if (!m_central.isScanning()) {
        QObject::disconnect(std::exchange(m_scanSubscription, {}));
        setScanning(false);
    }
}

QCoro::Task<bool> BleScanner::waitForAdapter()
{
    if (m_central.adapterState() == BleAdapterState::On)
        co_return true;
    QPointer<BleScanner> self = this;
    Completion<bool> turnedOn;
    m_adapterWait = turnedOn;
    const auto subscription = QObject::connect(&m_central, &BleCentral::adapterStateChanged, this,
                                               [turnedOn](BleAdapterState state) mutable {
                                                   if (state == BleAdapterState::On)
                                                       turnedOn.complete(true);
                                               });
    const std::optional<bool> on = co_await turnedOn.wait(m_scheduler, kAdapterWait);
    QObject::disconnect(subscription);
    if (self)
        m_adapterWait.reset();
    co_return on.value_or(false);
}

QCoro::Task<> BleScanner::stop()
{
    QPointer<BleScanner> self = this;
    setScanning(false);
    // Resumes a start waiting for the adapter at once; it sees the cleared flag and ends without a scan.
    if (m_adapterWait) {
        // A copy: the resumed start resets the member while abandon() runs.
        Completion<bool> wait = *m_adapterWait;
        wait.abandon();
    }
    if (m_central.isScanning())
        co_await m_central.stopScan();
    if (!self)
        co_return;
    QObject::disconnect(std::exchange(m_scanSubscription, {}));
}

QCoro::Task<> BleScanner::dispose()
{
    m_closed = true;
    co_await stop();
}

void BleScanner::onResults(const QList<BleScanResult>& results)
{
    for (const BleScanResult& r : results) {
        if (!r.device)
            continue;
        QString name = r.device->platformName();
        if (name.isEmpty())
            name = r.advertisedName;
        if (name.isEmpty())
            name = QStringLiteral("Sin nombre");
        const QString id = r.device->remoteId();
        m_found.insert(id, DiscoveredDevice{
                               .device = r.device,
                               .id = id,
                               .name = name,
                               .rssi = r.rssi,
                               .kinds = kindsOf(r.serviceUuids),
                           });
    }
    publish();
}

void BleScanner::setScanning(bool scanning)
{
    if (m_scanning == scanning)
        return;
    m_scanning = scanning;
    Q_EMIT scanningChanged(scanning);
}

void BleScanner::publish()
{
    if (m_closed)
        return;
    QList<DiscoveredDevice> list = m_found.values();
    std::stable_sort(list.begin(), list.end(),
                     [](const DiscoveredDevice& a, const DiscoveredDevice& b) { return a.rssi > b.rssi; });
    Q_EMIT devices(list);
}

} // namespace kestrovel
