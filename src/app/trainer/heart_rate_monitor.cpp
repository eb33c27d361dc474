#include "trainer/heart_rate_monitor.h"

#include "core/log.h"
#include "trainer/ble/ble_uuids.h"
#include "trainer/ble/heart_rate_measurement.h"
#include "trainer/device_state_error.h"

namespace kestrovel {

HeartRateMonitor::HeartRateMonitor(BleDevice* device, QString name, Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_device(device),
    m_name(std::move(name)),
    m_retry(scheduler)
{ }

QCoro::Task<> HeartRateMonitor::connect(ConnectOrigin origin)
{
    if (m_state != TrainerConnectionState::Disconnected || m_closed)
        co_return;
    QPointer<HeartRateMonitor> self = this;
    m_retry.enable();
    setState(TrainerConnectionState::Connecting);
    m_subscriptions.drop();

    std::exception_ptr failure;
    try {
        co_await setUp();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (!failure) {
        m_retry.reset();
        setState(TrainerConnectionState::Connected);
        co_return;
    }

    // Whatever step failed, the band ends disconnected so that it can be tried again.
    m_subscriptions.drop();
    if (origin == ConnectOrigin::User) {
        m_retry.disable();
    }
    if (const QPointer<BleDevice> device = m_device) {
        try {
            co_await device->disconnectLink();
        } catch (...) {
            // The link is being given up anyway.
        }
    }
    if (!self)
        std::rethrow_exception(failure);
    setState(TrainerConnectionState::Disconnected);
    if (origin == ConnectOrigin::Automatic)
        scheduleRetry();
    std::rethrow_exception(failure);
}

QCoro::Task<> HeartRateMonitor::setUp()
{
    QPointer<HeartRateMonitor> self = this;
    const QPointer<BleDevice> device = m_device;
    if (!device)
        throw BleException(m_name + QStringLiteral(": dispositivo no disponible."));
    co_await device->connectLink();
    const QList<BleService> services = co_await device->discoverServices();
    if (!self || !device)
        throw BleException(QStringLiteral("Conexión abandonada."));

    QPointer<BleCharacteristic> measurement;
    for (const BleService& service : services) {
        if (service.uuid != BleUuids::heartRateService())
            continue;
        for (BleCharacteristic* c : service.characteristics) {
            if (c && c->uuid() == BleUuids::heartRateMeasurement()) {
                measurement = c;
                break;
            }
        }
        if (measurement)
            break;
    }
    if (!measurement)
        throw DeviceStateError(m_name + QStringLiteral(" no expone medición de pulso (0x2A37)."));

    m_subscriptions << QObject::connect(measurement, &BleCharacteristic::valueReceived, this,
                                        &HeartRateMonitor::onMeasurement);
    co_await measurement->enableNotifications();
    if (!self || !device)
        throw BleException(QStringLiteral("Conexión abandonada."));
    m_subscriptions << QObject::connect(device, &BleDevice::linkStateChanged, this, &HeartRateMonitor::onLinkState);
    // A loss while subscribing is not reported to the handler above, so look once more.
    if (device->linkState() != BleLinkState::Connected)
        throw BleException(QStringLiteral("Se perdió la conexión con ") + m_name + QLatin1Char('.'));
}

QCoro::Task<> HeartRateMonitor::disconnect()
{
    m_retry.disable();
    m_subscriptions.drop();
    setState(TrainerConnectionState::Disconnected);
    if (const QPointer<BleDevice> device = m_device) {
        try {
            co_await device->disconnectLink();
        } catch (...) {
            logLine(QStringLiteral("Band: could not close the link (") + failureText(std::current_exception())
                    + QStringLiteral(")."));
        }
    }
}

void HeartRateMonitor::dispose()
{
    m_retry.disable();
    m_subscriptions.drop();
    m_closed = true;
}

QCoro::Task<> HeartRateMonitor::reconnect()
{
    try {
        co_await connect(ConnectOrigin::Automatic);
    } catch (...) {
        // The failed attempt has scheduled the next one.
    }
}

void HeartRateMonitor::onMeasurement(const QByteArray& value)
{
    if (m_closed)
        return;
    if (const auto bpm = parseHeartRateMeasurement(value))
        Q_EMIT heartRate(*bpm);
}

void HeartRateMonitor::onLinkState(BleLinkState state)
{
    // While connecting, the connection in progress notices the loss and fails by itself.
    if (state != BleLinkState::Disconnected || m_state != TrainerConnectionState::Connected)
        return;
    setState(TrainerConnectionState::Disconnected);
    scheduleRetry();
}

void HeartRateMonitor::scheduleRetry()
{
    m_retry.schedule([this] {
        if (m_state == TrainerConnectionState::Disconnected)
            reconnect();
    });
}

void HeartRateMonitor::setState(TrainerConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (!m_closed)
        Q_EMIT connectionStateChanged(state);
}

} // namespace kestrovel
