#include "export/fit/fit_crc.h"

#include <array>

namespace kestrovel {

namespace {

constexpr std::array<std::uint16_t, 16> kCrcTable = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400,
};

std::uint16_t crcOfNibble(std::uint16_t crc, unsigned nibble)
{
    const std::uint16_t tmp = kCrcTable[crc & 0xF];
    crc = (crc >> 4) & 0x0FFF;
    return crc ^ tmp ^ kCrcTable[nibble & 0xF];
}

} // namespace

std::uint16_t fitCrc(QByteArrayView bytes, std::uint16_t crc)
{
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Low nibble first, then high nibble, as the protocol's reference code does.
        crc = crcOfNibble(crc, byte);
        crc = crcOfNibble(crc, byte >> 4);
    }
    return crc;
}

} // namespace kestrovel
