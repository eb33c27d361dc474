#pragma once

#include "core/completion.h"
#include "core/scheduler.h"
#include "platform/ble_central.h"

#include <QBluetoothDeviceInfo>
#include <QHash>
#include <QList>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyDescriptor>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <optional>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;
class QLowEnergyController;
class QLowEnergyService;

namespace kestrovel {

// The outcome of one Qt Bluetooth operation: an error text (empty on success) and a value read.
struct QtBleOutcome {
    QString error;
    QByteArray value;
};

// One characteristic of a QLowEnergyService. Owned by the service object, which its device replaces at every
// discovery.
class QtBleCharacteristic final : public BleCharacteristic {
    Q_OBJECT
public:
    QtBleCharacteristic(QLowEnergyService* service, const QLowEnergyCharacteristic& characteristic,
                        Scheduler& scheduler);
    // An operation still waiting ends with a lost-link error.
    ~QtBleCharacteristic() override;

    QUuid uuid() const override { return m_characteristic.uuid(); }
    QCoro::Task<QByteArray> read() override;
    QCoro::Task<> write(QByteArray value) override;
    QCoro::Task<> enableNotifications() override;

private:
    QCoro::Task<QtBleOutcome> await(Completion<QtBleOutcome> slot);
    void finish(QtBleOutcome outcome);

    QPointer<QLowEnergyService> m_service;
    QLowEnergyCharacteristic m_characteristic;
    QLowEnergyDescriptor m_clientConfiguration;
    Scheduler& m_scheduler;
    std::optional<Completion<QtBleOutcome>> m_pending;
};

// A remote device over QLowEnergyController; a new controller for every link. A controller discovers once per
// connection, and a new round would delete the service objects handed out, so discoverServices() discovers once per
// link and gives every later caller (or one that comes while it runs) the same services.
class QtBleDevice final : public BleDevice {
    Q_OBJECT
public:
    QtBleDevice(const QBluetoothDeviceInfo& info, Scheduler& scheduler, QObject* parent);
    ~QtBleDevice() override;

    void setInfo(const QBluetoothDeviceInfo& info) { m_info = info; }

    QString remoteId() const override;
    QString platformName() const override { return m_info.name(); }
    BleLinkState linkState() const override;
    QCoro::Task<> connectLink() override;
    QCoro::Task<> disconnectLink() override;
    QCoro::Task<QList<BleService>> discoverServices() override;

private:
    // How the discovery of this link ended, for callers that waited on it.
    struct Discovery {
        std::exception_ptr failure;
        QList<BleService> services;
    };

    QCoro::Task<QList<BleService>> discoverLink();
    static QCoro::Task<QList<BleService>> joinDiscovery(Completion<Discovery> slot);
    void makeController();
    void dropController();
    // The link ended: its service objects go, and callers waiting on its discovery fail.
    void dropServices();
    void deleteServiceObjects();
    void finishPending(const QString& error);
    void onDisconnected();
    QCoro::Task<> discoverDetails(QLowEnergyService* service);

    QBluetoothDeviceInfo m_info;
    Scheduler& m_scheduler;
    QPointer<QLowEnergyController> m_controller;
    QList<QPointer<QLowEnergyService>> m_services;
    // What this link's discovery handed out; the objects live until the link ends.
    std::optional<QList<BleService>> m_discovered;
    bool m_discovering = false;
    // Counts ended links: a discovery still running for an earlier one keeps nothing and wakes nobody.
    std::uint64_t m_endedLinks = 0;
    QList<Completion<Discovery>> m_discoveryWaiters;
    bool m_linked = false;
    std::optional<Completion<QtBleOutcome>> m_pendingConnect;
    std::optional<Completion<QtBleOutcome>> m_pendingDiscovery;
    std::optional<Completion<QtBleOutcome>> m_pendingClose;
};

// The Bluetooth LE central over Qt Bluetooth (BlueZ on Linux): a low-energy discovery that runs until stopped,
// filtered by service on our side, and one controller per device.
class QtBleCentral final : public BleCentral {
    Q_OBJECT
public:
    explicit QtBleCentral(Scheduler& scheduler, QObject* parent = nullptr);
    ~QtBleCentral() override;

    bool isSupported() const override;
    BleAdapterState adapterState() const override { return m_adapterState; }
    bool isScanning() const override { return m_scanning; }
    QCoro::Task<> startScan(QList<QUuid> services) override;
    QCoro::Task<> stopScan() override;

private:
    void onDeviceSeen(const QBluetoothDeviceInfo& info);
    void onAgentStopped();
    void setScanning(bool scanning);
    void setAdapterState(BleAdapterState state);
    QtBleDevice* deviceFor(const QBluetoothDeviceInfo& info);

    Scheduler& m_scheduler;
    QBluetoothLocalDevice* m_local = nullptr;
    QBluetoothDeviceDiscoveryAgent* m_agent = nullptr;
    BleAdapterState m_adapterState = BleAdapterState::Unknown;
    bool m_scanning = false;
    QList<QUuid> m_filter;
    QList<BleScanResult> m_results;
    // Devices live as long as the central, so handles taken from a scan stay valid.
    QHash<QString, QtBleDevice*> m_devices;
};

} // namespace kestrovel
