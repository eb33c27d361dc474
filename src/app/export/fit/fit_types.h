#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrovel {

// The FIT base types this writer uses, with their numbers, sizes and invalid values as the FIT protocol defines.
enum class FitBaseType { Enumerated, Uint8, Uint16, Uint32, Uint32z, String };

constexpr std::uint8_t fitBaseTypeNumber(FitBaseType type)
{
    switch (type) {
    case FitBaseType::Enumerated:
        return 0x00;
    case FitBaseType::Uint8:
        return 0x02;
    case FitBaseType::Uint16:
        return 0x84;
    case FitBaseType::Uint32:
        return 0x86;
    case FitBaseType::Uint32z:
        return 0x8C;
    case FitBaseType::String:
        return 0x07;
    }
    return 0x00;
}

// Bytes per value; a string field is as long as its bytes instead.
constexpr int fitBaseTypeSize(FitBaseType type)
{
    switch (type) {
    case FitBaseType::Uint16:
        return 2;
    case FitBaseType::Uint32:
    case FitBaseType::Uint32z:
        return 4;
    case FitBaseType::Enumerated:
    case FitBaseType::Uint8:
    case FitBaseType::String:
        return 1;
    }
    return 1;
}

// The value that tells a reader "no value"; written for an absent field.
constexpr std::uint32_t fitInvalidValue(FitBaseType type)
{
    switch (type) {
    case FitBaseType::Enumerated:
    case FitBaseType::Uint8:
        return 0xFF;
    case FitBaseType::Uint16:
        return 0xFFFF;
    case FitBaseType::Uint32:
        return 0xFFFFFFFF;
    case FitBaseType::Uint32z:
    case FitBaseType::String:
        return 0;
    }
    return 0;
}

// One field of a FIT message: the field definition number, its base type and its value.
struct FitField {
    int fieldNumber = 0;
    FitBaseType type = FitBaseType::Uint8;
    // Absent: the type's invalid value is written. Values beyond the type's width are written modulo that width.
    std::optional<std::int64_t> value;
    // String fields only: the bytes as written, terminator included (see terminado()).
    QByteArray bytes;

    // A string field holding `text`.
    static FitField text(int fieldNumber, const QString& text);
    // The bytes of a string field: UTF-8, cut to at most 95 bytes on a character boundary, then one 0x00.
    static QByteArray terminado(const QString& text);

    // The number of bytes the field takes in a data record.
    int size() const;

    bool operator==(const FitField&) const = default;
};

} // namespace kestrovel
