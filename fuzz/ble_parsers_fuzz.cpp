// Feeds arbitrary bytes to the Indoor Bike Data and Heart Rate Measurement parsers. libFuzzer hands each input in a
// buffer of exactly its size, so AddressSanitizer stops any read past the end; the checks below catch values no
// packet can carry.
#include "trainer/ble/heart_rate_measurement.h"
#include "trainer/ble/indoor_bike_data.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const auto m = kestrovel::parseIndoorBikeData(bytes)) {
        if (m->isEmpty())
            __builtin_trap();
        if (m->power && (*m->power < -32768 || *m->power > 32767))
            __builtin_trap();
        if (m->cadence && (*m->cadence < 0 || *m->cadence > 32768))
            __builtin_trap();
        if (m->speedKmh && (*m->speedKmh < 0.0 || *m->speedKmh > 655.35))
            __builtin_trap();
        if (m->heartRate && (*m->heartRate < 0 || *m->heartRate > 255))
            __builtin_trap();
    }
    if (const auto bpm = kestrovel::parseHeartRateMeasurement(bytes)) {
        if (*bpm < 0 || *bpm > 65535 || size < 2)
            __builtin_trap();
    }
    return 0;
}
