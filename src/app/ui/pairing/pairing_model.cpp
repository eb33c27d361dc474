/*
 * Keeps the state of a pairing and turns scan results, taps and connection outcomes into changed()
 * signals. open() subscribes and starts a scan; results then arrive through setDevices() and
 * setScanning(), while tap() records the choices. beginConnect() raises the connecting flag, under
 * which taps and scan requests are refused, and connectFailed() or connectSucceeded() lowers it.
 * The disposed flag is final: once it is set, these methods return without changing anything.
 */
#include "ui/pairing/pairing_model.h"

#include "core/numbers.h"
#include "trainer/ble_scanner.h"
#include "trainer/device_state_error.h"

#include <QPointer>

#include <algorithm>

namespace kestrovel {

PairingModel::PairingModel(BleCentral& central, Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_central(central),
    m_scanner(new BleScanner(central, scheduler, this))
{ }

PairingModel::~PairingModel()
{
    // Child objects are deleted only later, in ~QObject, so the scanner is still alive here. After
    // an earlier dispose() this call does nothing.
    dispose();
}

QString PairingModel::title()
{
    return QStringLiteral("Emparejar dispositivos");
}

QString PairingModel::stopScanTip()
{
    return QStringLiteral("Detener búsqueda");
}

QString PairingModel::scanAgainTip()
{
    return QStringLiteral("Buscar de nuevo");
}

QString PairingModel::trainerHeader()
{
    return QStringLiteral("Rodillo");
}

QString PairingModel::trainerSubtitle()
{
    return QStringLiteral("Dispositivos que anuncian FTMS");
}

QString PairingModel::bandHeader()
{
    return QStringLiteral("Banda cardíaca");
}

QString PairingModel::bandSubtitle()
{
    return QStringLiteral("Opcional");
}

QString PairingModel::emptyText(bool scanning)
{
    return scanning ? QStringLiteral("Buscando…") : QStringLiteral("Ninguno encontrado.");
}

QString PairingModel::connectText(bool connecting)
{
    return connecting ? QStringLiteral("Conectando…") : QStringLiteral("Conectar");
}

QString PairingModel::signalText(int rssi)
{
    return QString::number(rssi) + QStringLiteral(" dBm");
}

QString PairingModel::messageOf(const std::exception_ptr& failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceStateError& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("No se pudo conectar: ") + failureText(failure);
    }
}

int PairingModel::signalLevel(int rssi)
{
    // -70 gives 2.5 and so 3 bars; -100 gives -0.5, rounded to -1 and held to 0; -50 gives 4.5,
    // rounded to 5 and held to 4.
    const double level = roundHalfAway((double(rssi) + 95.0) / 10.0);
    return int(std::clamp(level, 0.0, 4.0));
}

void PairingModel::open()
{
    if (m_opened || m_disposed)
        return;
    m_opened = true;
    m_devicesSubscription = connect(m_scanner, &BleScanner::devices, this, &PairingModel::setDevices);
    // The central's own state: a scan that ends by itself (the adapter switched off) shows at once.
    setScanning(m_central.isScanning());
    m_scanningSubscription = connect(&m_central, &BleCentral::scanningChanged, this, &PairingModel::setScanning);
    // Both subscriptions stand before this call, so changes signalled while the scan is starting
    // are not missed.
    startScan();
}

void PairingModel::startScan()
{
    if (m_disposed || m_connecting)
        return;
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    runScan();
}

QCoro::Task<> PairingModel::runScan()
{
    QPointer<PairingModel> self = this;
    setErrorText({});
    std::exception_ptr failure;
    try {
        co_await m_scanner->start();
    } catch (...) {
        failure = std::current_exception();
    }
    // The order of the tests matters: when the model has gone, self is null and m_disposed must
    // not be read.
    if (failure && self && !m_disposed)
        setErrorText(messageOf(failure));
}

void PairingModel::stopScan()
{
    if (m_disposed || m_connecting)
        return;
    m_scanner->stop();
}

QCoro::Task<> PairingModel::stopScanning()
{
    co_await m_scanner->stop();
}

void PairingModel::tap(DeviceRole role, const DiscoveredDevice& device)
{
    if (m_disposed || m_connecting)
        return;
    // Taps on bands A, B and B again choose A, replace it with B, then choose none; the same taps
    // on trainers leave B chosen.
    if (role == DeviceRole::Trainer) {
        // A tap on the chosen trainer keeps it: a ride needs one.
        if (m_trainer && m_trainer->id == device.id)
            return;
        m_trainer = device;
    } else if (m_band && m_band->id == device.id) {
        // The band is optional: a second tap lets it go.
        m_band.reset();
    } else {
        m_band = device;
    }
    Q_EMIT changed();
}

bool PairingModel::beginConnect()
{
    if (m_disposed || !canConnect())
        return false;
    m_connecting = true;
    // Cleared directly rather than through setErrorText(), so the flag and the empty banner reach
    // listeners in one changed().
    m_errorText.clear();
    Q_EMIT changed();
    return true;
}

void PairingModel::connectFailed(const std::exception_ptr& failure)
{
    if (m_disposed)
        return;
    m_connecting = false;
    m_errorText = messageOf(failure);
    Q_EMIT changed();
}

void PairingModel::connectSucceeded()
{
    if (m_disposed || !m_connecting)
        return;
    m_connecting = false;
    Q_EMIT changed();
}

void PairingModel::dispose()
{
    if (m_disposed)
        return;
    // Set first, so that whatever the steps below set off finds the model already closed.
    m_disposed = true;
    disconnect(m_devicesSubscription);
    disconnect(m_scanningSubscription);
    // Stopping the central's scan is asked for before the first suspension, so the scan ends with the page even
    // when the scanner object goes before the central answers.
    m_scanner->dispose();
}

QList<DiscoveredDevice> PairingModel::devicesOf(DeviceRole role) const
{
    const BleDeviceKind kind = role == DeviceRole::Trainer ? BleDeviceKind::Trainer : BleDeviceKind::HeartRate;
    QList<DiscoveredDevice> out;
    for (const DiscoveredDevice& d : m_devices) {
        // A device with both flags passes for either role and can be chosen in both lists.
        if (d.kinds.testFlag(kind))
            out.append(d);
    }
    return out;
}

QString PairingModel::chosenId(DeviceRole role) const
{
    const std::optional<DiscoveredDevice>& chosen = role == DeviceRole::Trainer ? m_trainer : m_band;
    return chosen ? chosen->id : QString();
}

void PairingModel::setDevices(const QList<DiscoveredDevice>& devices)
{
    // An equal list stops here, so a repeated scan result causes no redraw.
    if (m_disposed || devices == m_devices)
        return;
    m_devices = devices;
    Q_EMIT changed();
}

void PairingModel::setScanning(bool scanning)
{
    if (m_disposed || scanning == m_scanning)
        return;
    m_scanning = scanning;
    Q_EMIT changed();
}

void PairingModel::setErrorText(const QString& text)
{
    if (m_disposed || text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT changed();
}

} // namespace kestrovel
