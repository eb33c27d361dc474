#include "trainer/ble_scanner.h"

#include "core/completion.h"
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
    // The results subscription belongs to one scan: it ends with it, however the scan ended.
    QObject::connect(&m_central, &BleCentral::scanningChanged, this, [this](bool scanning) {
        if (!scanning)
            QObject::disconnect(std::exchange(m_scanSubscription, {}));
    });
}

BleScanner::~BleScanner()
{
    QObject::disconnect(m_scanSubscription);
}

QCoro::Task<> BleScanner::start()
{
    QPointer<BleScanner> self = this;
    if (!m_central.isSupported())
        throw DeviceStateError(QStringLiteral("Este dispositivo no tiene Bluetooth LE."));
    const bool on = co_await waitForAdapter();
    if (!self)
        co_return;
    if (!on)
        throw DeviceStateError(QStringLiteral("El Bluetooth está apagado."));

    m_found.clear();
    publish();
    QObject::disconnect(m_scanSubscription);
    m_scanSubscription = QObject::connect(&m_central, &BleCentral::scanResultsChanged, this, &BleScanner::onResults);
    co_await m_central.startScan(scanFilter());
}

QCoro::Task<bool> BleScanner::waitForAdapter()
{
    if (m_central.adapterState() == BleAdapterState::On)
        co_return true;
    Completion<bool> turnedOn;
    const auto subscription = QObject::connect(&m_central, &BleCentral::adapterStateChanged, this,
                                               [turnedOn](BleAdapterState state) mutable {
                                                   if (state == BleAdapterState::On)
                                                       turnedOn.complete(true);
                                               });
    const std::optional<bool> on = co_await turnedOn.wait(m_scheduler, kAdapterWait);
    QObject::disconnect(subscription);
    co_return on.value_or(false);
}

QCoro::Task<> BleScanner::stop()
{
    QPointer<BleScanner> self = this;
    if (m_central.isScanning())
        co_await m_central.stopScan();
    if (!self)
        co_return;
    QObject::disconnect(std::exchange(m_scanSubscription, {}));
}

QCoro::Task<> BleScanner::dispose()
{
    QPointer<BleScanner> self = this;
    co_await stop();
    if (self)
        m_closed = true;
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
