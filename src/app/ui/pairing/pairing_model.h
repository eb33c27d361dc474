#pragma once

#include "core/scheduler.h"
#include "platform/ble_central.h"
#include "trainer/discovered_device.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace kestrovel {

class BleScanner;

// The two lists of the pairing screen: a device is chosen as the trainer or as the band.
enum class DeviceRole { Trainer, Band };

// The logic of the pairing screen: its own scanner, the devices of the current scan, whether the central scans,
// the chosen trainer and band, the guard of a connection and the banner's text. The screen renders it and runs the
// connection. Notifies with changed() after every change. Lives on the UI thread; the central and the scheduler must
// outlive it.
class PairingModel : public QObject {
    Q_OBJECT
public:
    PairingModel(BleCentral& central, Scheduler& scheduler, QObject* parent = nullptr);
    ~PairingModel() override;

    // The screen's texts, in Spanish only.
    static QString title();
    static QString stopScanTip();
    static QString scanAgainTip();
    static QString trainerHeader();
    static QString trainerSubtitle();
    static QString bandHeader();
    static QString bandSubtitle();
    static QString emptyText(bool scanning);
    static QString connectText(bool connecting);
    // "-62 dBm".
    static QString signalText(int rssi);
    // A state error as it stands; any other failure after "No se pudo conectar: ". Scans and connections alike.
    static QString messageOf(const std::exception_ptr& failure);
    // Full bars out of four: (rssi + 95) / 10 held to 0..4, halves away from zero.
    static int signalLevel(int rssi);

    // Subscribes to the scanner and the central and starts the first scan; once only.
    void open();
    // Clears the banner and starts the scanner; a failure, while not disposed, becomes the banner's text. Nothing
    // while connecting.
    void startScan();
    // The app bar's stop; nothing while connecting.
    void stopScan();
    // Stops the scan and completes once the central has stopped it.
    QCoro::Task<> stopScanning();
    // A tap on a device of one list; nothing while connecting.
    void tap(DeviceRole role, const DiscoveredDevice& device);

    // Starts the guard of a connection: false when no trainer is chosen or one connection already runs; else
    // connecting, with the banner cleared.
    bool beginConnect();
    // The connection failed: the guard ends and the banner shows the failure; the choices stay.
    void connectFailed(const std::exception_ptr& failure);
    // The connection succeeded; the screen closes with it.
    void connectSucceeded();

    // Both subscriptions end and the scanner goes, with its scan; nothing changes or notifies from then on.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    const QList<DiscoveredDevice>& devices() const { return m_devices; }
    // The devices of one list in the scanner's order: a device that advertises neither service is in both.
    QList<DiscoveredDevice> devicesOf(DeviceRole role) const;
    bool isScanning() const { return m_scanning; }
    bool isConnecting() const { return m_connecting; }
    const QString& errorText() const { return m_errorText; }
    const std::optional<DiscoveredDevice>& chosenTrainer() const { return m_trainer; }
    const std::optional<DiscoveredDevice>& chosenBand() const { return m_band; }
    // The id of the device chosen in `role`, empty when none is.
    QString chosenId(DeviceRole role) const;
    bool canConnect() const { return m_trainer.has_value() && !m_connecting; }
    BleScanner& scanner() const { return *m_scanner; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runScan();
    void setDevices(const QList<DiscoveredDevice>& devices);
    void setScanning(bool scanning);
    void setErrorText(const QString& text);

    BleCentral& m_central;
    BleScanner* m_scanner;
    QMetaObject::Connection m_devicesSubscription;
    QMetaObject::Connection m_scanningSubscription;
    bool m_opened = false;
    bool m_disposed = false;
    QList<DiscoveredDevice> m_devices;
    bool m_scanning = false;
    bool m_connecting = false;
    QString m_errorText;
    // Kept even when a later list no longer holds them.
    std::optional<DiscoveredDevice> m_trainer;
    std::optional<DiscoveredDevice> m_band;
};

} // namespace kestrovel
