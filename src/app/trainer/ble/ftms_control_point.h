#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace kestrovel {

// The Fitness Machine Control Point (0x2AD9) procedures the trainer uses and their wire form.
namespace ftms {

enum OpCode : std::uint8_t {
    RequestControl = 0x00,
    SetTargetPower = 0x05,
    StartOrResume = 0x07,
    StopOrPause = 0x08,
    SetIndoorBikeSimulation = 0x11,
    ResponseCode = 0x80,
};

enum ResultCode : std::uint8_t {
    Success = 0x01,
    OpCodeNotSupported = 0x02,
    InvalidParameter = 0x03,
    OperationFailed = 0x04,
    ControlNotPermitted = 0x05,
};

// Target setting feature bits of the Fitness Machine Feature (0x2ACC) value.
constexpr std::uint32_t kPowerTargetSupported = 1u << 3;
constexpr std::uint32_t kIndoorBikeSimulationSupported = 1u << 13;

constexpr std::uint8_t kStopParameter = 0x01;
constexpr std::uint8_t kRollingResistance = 50; // 0.0050
constexpr std::uint8_t kWindResistance = 51;    // 0.51 kg/m

// [0x05, sint16 watts], the watts clamped to the sint16 range.
QByteArray targetPowerCommand(int watts);
// [0x11, wind speed 0, sint16 grade in 0.01 %, rolling resistance, wind resistance], from the grade as a fraction.
// The grade is clamped as a real before it is rounded; NaN or an infinity counts as a flat road.
QByteArray simulationCommand(double gradeFraction);
QByteArray stopCommand();
QByteArray plainCommand(OpCode op);

// Target setting features: bytes 4-7 of the feature value, or nothing when it is shorter than 8 bytes.
std::optional<std::uint32_t> targetSettingFeatures(QByteArrayView featureValue);

struct ControlPointResponse {
    std::uint8_t requestOpCode = 0;
    std::uint8_t result = 0;
};
// A response indication [0x80, op, result, ...]; nothing for any other value.
std::optional<ControlPointResponse> parseControlPointResponse(QByteArrayView value);

} // namespace ftms
} // namespace kestrovel
