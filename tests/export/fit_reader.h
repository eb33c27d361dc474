#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrovel::test {

// A small FIT reader for the tests, written apart from the encoder: it walks the records of a file and keeps
// every field's raw bytes. It understands only what the encoder writes (normal headers, no developer fields).
struct FitMessage {
    int global = -1;
    struct Field {
        int number = 0;
        int baseType = 0;
        QByteArray raw;
    };
    std::vector<Field> fields;

    bool has(int number) const;
    // The field as an unsigned little-endian integer; nothing when the field is missing.
    std::optional<std::uint64_t> value(int number) const;
    // A string field's text up to its terminator.
    QByteArray text(int number) const;
    // Field numbers in written order.
    std::vector<int> numbers() const;
};

struct FitFile {
    bool valid = false; // header, sizes and both CRCs check
    int definitions = 0;
    std::vector<FitMessage> messages;

    std::vector<FitMessage> all(int global) const;
    const FitMessage& first(int global) const;
    std::vector<int> globals() const;
};

FitFile readFit(const QByteArray& file);

} // namespace kestrovel::test
