#pragma once

#include <QByteArrayView>

#include <optional>

namespace kestrovel {

// The beats per minute of one Heart Rate Measurement (0x2A37) value: uint8 in byte 1, or uint16 in bytes 1-2 when
// flag bit 0 is set. Nothing when the value is too short. Other flags and fields are ignored.
std::optional<int> parseHeartRateMeasurement(QByteArrayView value);

} // namespace kestrovel
