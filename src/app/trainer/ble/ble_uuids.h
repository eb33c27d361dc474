#pragma once

#include <QString>
#include <QUuid>

namespace kestrovel {

// The GATT identifiers the device code uses. Identifiers are compared as full 128-bit values, so the 16-bit
// form "1826" and "00001826-0000-1000-8000-00805f9b34fb" are equal.
struct BleUuids {
    static const QUuid& heartRateService();
    static const QUuid& heartRateMeasurement();
    static const QUuid& fitnessMachineService();
    static const QUuid& fitnessMachineFeature();
    static const QUuid& fitnessMachineControlPoint();
    static const QUuid& indoorBikeData();

    // Reads a 16-bit ("2AD2"), 32-bit ("00002AD2") or 128-bit text form, expanding short forms with the
    // Bluetooth base UUID; an unreadable text gives a null QUuid.
    static QUuid fromText(const QString& text);
    static bool same(const QString& a, const QUuid& b) { return fromText(a) == b; }
};

} // namespace kestrovel
