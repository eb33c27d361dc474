#pragma once

#include "core/clock.h"
#include "export/fit/fit_types.h"

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace kestrovel {

// Writes one FIT file (protocol 2.0, profile 21.83): messages in, the whole file out. Every message uses local
// message type 0 and little-endian values; a definition record is written only when a message's layout differs
// from the previous one, so a run of records with the same fields shares one definition. One encoder, one file.
class FitEncoder {
public:
    // Appends a definition record when the layout changed, then the data record. Field numbers fit one byte, the
    // global message number two, and a message has at most 255 fields.
    void writeMessage(int globalMessageNumber, std::span<const FitField> fields);
    void writeMessage(int globalMessageNumber, std::initializer_list<FitField> fields)
    {
        writeMessage(globalMessageNumber, std::span<const FitField>(fields.begin(), fields.size()));
    }

    // The whole file: the 14-byte header, the records and the file CRC.
    QByteArray finish() const;

private:
    // Plain byte strings: a 3-hour ride appends some 100,000 small pieces, which QByteArray makes several times slower.
    std::string m_records;
    // The definition record of the last message: equal layouts give equal bytes.
    std::string m_lastDefinition;
    std::string m_definition; // reused for each message to spare an allocation per record
};

// FIT time: whole seconds since 1989-12-31T00:00:00Z, cut towards zero.
std::int64_t fitTimestamp(WallTime t);

} // namespace kestrovel
