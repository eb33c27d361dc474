/*
 * Reads the heart rate from a measurement value, checking the length that its format needs first.
 */
#include "trainer/ble/heart_rate_measurement.h"

#include <QtGlobal>

namespace kestrovel {

std::optional<int> parseHeartRateMeasurement(QByteArrayView value)
{
    if (value.isEmpty())
        return std::nullopt;
    const auto byte = [&](qsizetype i) { return int(static_cast<quint8>(value[i])); };
    if (byte(0) & 0x01) {
        if (value.size() < 3)
            return std::nullopt;
        // Low byte first: 2C 01 gives 44 + 256 = 300.
        return byte(1) + 256 * byte(2);
    }
    if (value.size() < 2)
        return std::nullopt;
    return byte(1);
}

} // namespace kestrovel
