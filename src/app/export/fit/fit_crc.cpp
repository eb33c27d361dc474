#include "export/fit/fit_crc.h"

#include <array>

namespace kestrovel {

namespace {

constexpr std::array<std::uint16_t, 16> kCrcTable = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400,
};

constexpr std::uint16_t crcOfNibble(std::uint16_t crc, unsigned nibble)
{
    const std::uint16_t tmp = kCrcTable[crc & 0xF];
    crc = (crc >> 4) & 0x0FFF;
    return crc ^ tmp ^ kCrcTable[nibble & 0xF];
}

// The protocol's step: low nibble first, then high nibble.
constexpr std::uint16_t crcOfByte(std::uint16_t crc, unsigned byte)
{
    return crcOfNibble(crcOfNibble(crc, byte), byte >> 4);
}

// The same CRC a byte at a time: the CRC is linear, so one step from any CRC is the step from 0 of the byte XOR the
// CRC's low byte, plus the CRC's high byte shifted down. Built from the nibble step, so both always agree.
constexpr std::array<std::uint16_t, 256> kByteTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = crcOfByte(0, i);
    return table;
}();

constexpr std::uint16_t crcOfByteFromTable(std::uint16_t crc, unsigned byte)
{
    return std::uint16_t((crc >> 8) ^ kByteTable[(crc ^ byte) & 0xFF]);
}

constexpr bool tableMatchesTheNibbleSteps()
{
    for (const std::uint16_t crc : {0x0000, 0x1234, 0xBEEF, 0xFFFF}) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (crcOfByteFromTable(crc, byte) != crcOfByte(crc, byte))
                return false;
        }
    }
    return true;
}
static_assert(tableMatchesTheNibbleSteps());

} // namespace

std::uint16_t fitCrc(QByteArrayView bytes, std::uint16_t crc)
{
    for (const char c : bytes)
        crc = crcOfByteFromTable(crc, static_cast<unsigned char>(c));
    return crc;
}

} // namespace kestrovel
