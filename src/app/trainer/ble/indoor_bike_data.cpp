#include "trainer/ble/indoor_bike_data.h"

#include "core/numbers.h"

#include <array>

namespace kestrovel {

namespace {

// Sizes of the fields selected by flag bits 0-9, in wire order.
constexpr std::array<qsizetype, 10> kFieldSize{2, 2, 2, 2, 3, 2, 2, 2, 5, 1};

enum Bit {
    MoreData = 0,
    InstantaneousCadence = 2,
    InstantaneousPower = 6,
    HeartRate = 9,
};

} // namespace

std::optional<TrainerMetrics> parseIndoorBikeData(QByteArrayView value)
{
    const qsizetype size = value.size();
    if (size < 2)
        return std::nullopt;
    const auto byte = [&](qsizetype i) { return static_cast<unsigned>(static_cast<quint8>(value[i])); };
    const unsigned flags = byte(0) | (byte(1) << 8);

    TrainerMetrics out;
    qsizetype offset = 2;
    for (int bit = 0; bit < int(kFieldSize.size()); ++bit) {
        // Instantaneous speed is the one field present when its bit is clear.
        const bool present = bit == MoreData ? !(flags & 1u) : bool(flags & (1u << bit));
        if (!present)
            continue;
        const qsizetype fieldSize = kFieldSize[std::size_t(bit)];
        if (size - offset < fieldSize)
            break; // cut off: this field and everything after it are absent
        const unsigned u16 = fieldSize >= 2 ? byte(offset) | (byte(offset + 1) << 8) : 0;
        switch (bit) {
        case MoreData:
            out.speedKmh = u16 / 100.0;
            break;
        case InstantaneousCadence:
            // 0.5 rpm units.
            out.cadence = int(roundHalfAway(u16 / 2.0));
            break;
        case InstantaneousPower:
            out.power = int(static_cast<qint16>(static_cast<quint16>(u16)));
            break;
        case HeartRate:
            out.heartRate = int(byte(offset));
            break;
        default:
            break; // read past, not used
        }
        offset += fieldSize;
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

} // namespace kestrovel
