/*
 * Defines the identifier getters through one macro and the text parser they share. Each getter
 * parses its short form on the first call and returns a reference to that same static value from
 * then on.
 */
#include "trainer/ble/ble_uuids.h"

namespace kestrovel {

#define KESTROVEL_BLE_UUID(member, text)                                                                               \
    const QUuid& BleUuids::member()                                                                                    \
    {                                                                                                                  \
        static const QUuid value = fromText(QStringLiteral(text));                                                     \
        return value;                                                                                                  \
    }

KESTROVEL_BLE_UUID(heartRateService, "180D")
KESTROVEL_BLE_UUID(heartRateMeasurement, "2A37")
KESTROVEL_BLE_UUID(fitnessMachineService, "1826")
KESTROVEL_BLE_UUID(fitnessMachineFeature, "2ACC")
KESTROVEL_BLE_UUID(fitnessMachineControlPoint, "2AD9")
KESTROVEL_BLE_UUID(indoorBikeData, "2AD2")

#undef KESTROVEL_BLE_UUID

QUuid BleUuids::fromText(const QString& text)
{
    static const QString baseTail = QStringLiteral("-0000-1000-8000-00805f9b34fb");
    QString t = text.trimmed();
    // Braces go first, since the length test below would otherwise miss a short form such as
    // "{2AD2}".
    if (t.startsWith(QLatin1Char('{')) && t.endsWith(QLatin1Char('}')))
        t = t.mid(1, t.size() - 2);
    bool ok = false;
    if (t.size() == 4 || t.size() == 8) {
        const uint value = t.toUInt(&ok, 16);
        if (!ok)
            return {};
        // Padding to 8 digits lets both short forms share one tail: "1826" becomes "00001826" and
        // then the full text.
        return QUuid::fromString(QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')) + baseTail);
    }
    // Any other length must be a full UUID; QUuid gives null for malformed text.
    return QUuid::fromString(t);
}

} // namespace kestrovel
