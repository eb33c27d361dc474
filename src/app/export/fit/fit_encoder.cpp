/*
 * Builds a FIT file in memory. writeMessage() lays out a definition record, appends it only if it
 * differs from the previous one, then appends the values in the same field order. finish() wraps
 * the collected records in the header and the two checksums. It changes no state, so it gives the
 * same file until another message is written.
 */
#include "export/fit/fit_encoder.h"

#include "export/fit/fit_crc.h"

#include <QtEndian>

#include <array>

namespace kestrovel {

namespace {

constexpr char kHeaderSize = 14;
constexpr char kProtocolVersion = 0x20;         // 2.0
constexpr std::uint16_t kProfileVersion = 2183; // 21.83
constexpr char kDefinitionHeader = 0x40;        // definition record, local message type 0
constexpr char kDataHeader = 0x00;              // normal data record, local message type 0
constexpr char kLittleEndian = 0;
constexpr WallTime kFitEpoch{std::chrono::sys_days{std::chrono::year{1989} / 12 / 31}};

template <typename Bytes>
void appendLittleEndian(Bytes& out, std::uint64_t value, int size)
{
    // Little-endian puts the low bytes first, so the first `size` bytes are the value cut to that
    // width: 300 in 2 bytes is 2C 01. `size` must not exceed 8.
    std::array<char, 8> scratch{};
    qToLittleEndian(value, scratch.data());
    out.append(scratch.data(), size);
}

} // namespace

void FitEncoder::writeMessage(int globalMessageNumber, std::span<const FitField> fields)
{
    Q_ASSERT(globalMessageNumber >= 0 && globalMessageNumber <= 0xFFFF);
    Q_ASSERT(fields.size() <= 0xFF);

    m_definition.clear();
    m_definition.push_back(kDefinitionHeader);
    m_definition.push_back('\0'); // reserved
    m_definition.push_back(kLittleEndian);
    appendLittleEndian(m_definition, std::uint64_t(globalMessageNumber), 2);
    m_definition.push_back(char(fields.size()));
    for (const FitField& field : fields) {
        Q_ASSERT(field.fieldNumber >= 0 && field.fieldNumber <= 0xFF);
        Q_ASSERT(field.size() <= 0xFF);
        m_definition.push_back(char(field.fieldNumber));
        m_definition.push_back(char(field.size()));
        m_definition.push_back(char(fitBaseTypeInfo(field.type).number));
    }
    // An absent value keeps its width and so its layout, but a string of another length changes
    // the size byte and brings a new definition.
    if (m_definition != m_lastDefinition) {
        m_records.append(m_definition);
        m_lastDefinition = m_definition;
    }

    m_records.push_back(kDataHeader);
    for (const FitField& field : fields) {
        if (field.type == FitBaseType::String) {
            // size() has announced one byte for an empty string; writing none would shift every
            // later field for the reader.
            if (field.bytes.isEmpty())
                m_records.push_back('\0');
            else
                m_records.append(field.bytes.constData(), size_t(field.bytes.size()));
            continue;
        }
        // A value the type cannot hold would otherwise wrap into a plausible one (-6 W into 65,530 W).
        const FitBaseTypeInfo info = fitBaseTypeInfo(field.type);
        // A Uint8 of 300 becomes 255; a Uint32z of 0 lies below its minimum of 1 and becomes 0,
        // its invalid value.
        const bool holdable = field.value && *field.value >= info.min && *field.value <= info.max;
        const std::uint64_t raw = holdable ? std::uint64_t(*field.value) : std::uint64_t(info.invalid);
        appendLittleEndian(m_records, raw, info.size);
    }
}

QByteArray FitEncoder::finish() const
{
    QByteArray file;
    file.reserve(kHeaderSize + qsizetype(m_records.size()) + 2);
    file.append(kHeaderSize);
    file.append(kProtocolVersion);
    appendLittleEndian(file, kProfileVersion, 2);
    // Counts the records alone, without header or closing CRC.
    appendLittleEndian(file, std::uint64_t(m_records.size()), 4);
    file.append(".FIT");
    // Covers the 12 bytes so far (1 + 1 + 2 + 4 + 4); its own 2 complete the 14 of kHeaderSize.
    appendLittleEndian(file, fitCrc(file), 2);
    file.append(m_records.data(), qsizetype(m_records.size()));
    // Runs over everything before it, the header's CRC included.
    appendLittleEndian(file, fitCrc(file), 2);
    return file;
}

std::int64_t fitTimestamp(WallTime t)
{
    // A time before the epoch gives a negative count, which an unsigned field then writes as
    // invalid.
    return std::chrono::duration_cast<std::chrono::seconds>(t - kFitEpoch).count();
}

} // namespace kestrovel
