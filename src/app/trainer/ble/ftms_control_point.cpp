/*
 * Builds control point commands as bytes and reads the feature value and responses that come back.
 * Each command starts from plainCommand(), with its parameters appended in wire order. The
 * functions keep no state between calls.
 */
#include "trainer/ble/ftms_control_point.h"

#include "core/numbers.h"

#include <limits>

namespace kestrovel::ftms {

namespace {

// Low byte first: 250 gives FA 00. Callers clamp beforehand, as the narrowing cast would wrap a
// larger value.
void appendInt16(QByteArray& out, int value)
{
    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

constexpr int kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr int kInt16Max = std::numeric_limits<std::int16_t>::max();

} // namespace

QByteArray targetPowerCommand(int watts)
{
    QByteArray out = plainCommand(SetTargetPower);
    appendInt16(out, qBound(kInt16Min, watts, kInt16Max));
    return out;
}

// A grade of 0.05 becomes 500, sent as F4 01.
QByteArray simulationCommand(double gradeFraction)
{
    QByteArray out = plainCommand(SetIndoorBikeSimulation);
    appendInt16(out, 0); // wind speed
    // roundToInt compares in double before converting, so a huge grade clamps instead of overflowing.
    appendInt16(out, roundToInt(finiteOr(gradeFraction, 0.0) * 10000.0, kInt16Min, kInt16Max));
    out.append(char(kRollingResistance));
    out.append(char(kWindResistance));
    return out;
}

QByteArray stopCommand()
{
    QByteArray out = plainCommand(StopOrPause);
    out.append(char(kStopParameter));
    return out;
}

QByteArray plainCommand(OpCode op)
{
    return QByteArray(1, char(op));
}

std::optional<std::uint32_t> targetSettingFeatures(QByteArrayView featureValue)
{
    if (featureValue.size() < 8)
        return std::nullopt;
    std::uint32_t bits = 0;
    // Runs from the highest byte down, so byte 4 ends up lowest: 08 20 00 00 gives 0x2008, which
    // has both the power and simulation bits set.
    for (int i = 7; i >= 4; --i)
        bits = (bits << 8) | static_cast<std::uint8_t>(featureValue[i]);
    return bits;
}

std::optional<ControlPointResponse> parseControlPointResponse(QByteArrayView value)
{
    // Without the cast, 0x80 would be negative where char is signed and never match ResponseCode.
    if (value.size() <= 2 || static_cast<std::uint8_t>(value[0]) != ResponseCode)
        return std::nullopt;
    return ControlPointResponse{static_cast<std::uint8_t>(value[1]), static_cast<std::uint8_t>(value[2])};
}

} // namespace kestrovel::ftms
