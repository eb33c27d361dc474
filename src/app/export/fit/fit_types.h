#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace kestrovel {

// The FIT base types this writer uses.
enum class FitBaseType { Enumerated, Uint8, Uint16, Uint32, Uint32z, String };

// What the FIT protocol defines for a base type.
struct FitBaseTypeInfo {
    std::uint8_t number;
    int size;              // bytes per value; a string field is as long as its bytes instead
    std::uint32_t invalid; // the value that tells a reader "no value"; written for an absent field
    // The values the type can hold; anything else, the invalid value included, is written as the invalid value.
    std::int64_t min;
    std::int64_t max;
};

constexpr FitBaseTypeInfo fitBaseTypeInfo(FitBaseType type)
{
    switch (type) {
    case FitBaseType::Enumerated:
        return {0x00, 1, 0xFF, 0, 0xFE};
    case FitBaseType::Uint8:
        return {0x02, 1, 0xFF, 0, 0xFE};
    case FitBaseType::Uint16:
        return {0x84, 2, 0xFFFF, 0, 0xFFFE};
    case FitBaseType::Uint32:
        return {0x86, 4, 0xFFFFFFFF, 0, 0xFFFFFFFE};
    case FitBaseType::Uint32z:
        return {0x8C, 4, 0, 1, 0xFFFFFFFF};
    case FitBaseType::String:
        return {0x07, 1, 0, 0, 0};
    }
    return {0x00, 1, 0xFF, 0, 0xFE};
}

// One field of a FIT message: the field definition number, its base type and its value.
struct FitField {
    int fieldNumber = 0;
    FitBaseType type = FitBaseType::Uint8;
    // Absent, or outside the type's min..max: the type's invalid value is written.
    std::optional<std::int64_t> value;
    // String fields only: the bytes as written, terminator included (see nullTerminated()).
    QByteArray bytes;

    // A string field holding `text`.
    static FitField text(int fieldNumber, const QString& text);
    // The bytes of a string field: UTF-8, cut to at most 95 bytes on a character boundary, then one 0x00.
    static QByteArray nullTerminated(const QString& text);

    // The number of bytes the field takes in a data record.
    int size() const;

    bool operator==(const FitField&) const = default;
};

} // namespace kestrovel
