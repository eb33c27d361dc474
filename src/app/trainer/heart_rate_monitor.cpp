/*
 * Turns a Bluetooth heart-rate band into a stream of bpm signals. The link member does the
 * connecting and closing and is given setUpLink() as its set-up step: that step looks for the
 * measurement characteristic and subscribes to it, after which onMeasurement() parses what arrives
 * and emits it.
 */
#include "trainer/heart_rate_monitor.h"

#include "trainer/ble/ble_uuids.h"
#include "trainer/ble/heart_rate_measurement.h"
#include "trainer/device_state_error.h"

namespace kestrovel {

HeartRateMonitor::HeartRateMonitor(BleDevice* device, QString name, Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_name(std::move(name)),
    m_link(device, BleLink::Options{.name = m_name, .logPrefix = QStringLiteral("Band: ")}, scheduler)
{
    // Installed during construction, so the step is in place before any connect() can open the
    // link.
    m_link.setSetUp([this](BleLink::Attempt attempt) { return setUpLink(std::move(attempt)); });
    QObject::connect(&m_link, &BleLink::stateChanged, this, &HeartRateMonitor::connectionStateChanged);
}

QCoro::Task<> HeartRateMonitor::connect(ConnectOrigin origin)
{
    co_await m_link.open(origin);
}

QCoro::Task<> HeartRateMonitor::disconnect()
{
    co_await m_link.close();
}

QCoro::Task<> HeartRateMonitor::setUpLink(BleLink::Attempt attempt)
{
    QPointer<BleCharacteristic> measurement;
    for (const BleService& service : attempt.link()->services()) {
        if (service.uuid != BleUuids::heartRateService())
            continue;
        for (BleCharacteristic* c : service.characteristics) {
            if (c && c->uuid() == BleUuids::heartRateMeasurement()) {
                measurement = c;
                break;
            }
        }
        // The inner break leaves only the characteristic loop; this one ends the service loop, so
        // the first match wins.
        if (measurement)
            break;
    }
    // Without that characteristic the band could never report a pulse, so the attempt fails
    // instead of ending up connected and silent.
    if (!measurement)
        throw DeviceStateError(m_name + QStringLiteral(" no expone medición de pulso (0x2A37)."));
    co_await attempt.link()->subscribe(attempt, measurement, this, &HeartRateMonitor::onMeasurement);
}

void HeartRateMonitor::onMeasurement(const QByteArray& value)
{
    // A value that does not parse is dropped without a signal.
    if (const auto bpm = parseHeartRateMeasurement(value))
        Q_EMIT heartRate(*bpm);
}

} // namespace kestrovel
