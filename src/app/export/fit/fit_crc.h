#pragma once

#include <QByteArrayView>

#include <cstdint>

namespace kestrovel {

// The FIT protocol's CRC-16 of `bytes`. Pass the CRC of what came before as `crc` to continue over several pieces.
std::uint16_t fitCrc(QByteArrayView bytes, std::uint16_t crc = 0);

} // namespace kestrovel
