/*
 * Parses a FIT file held in memory into a flat list of messages, so tests can look at the bytes
 * that were written. readFit checks the header and sizes, then walks the records: a definition
 * record stores a field layout under its local number, and each data record is cut up by the
 * layout last stored there. The lookup methods then search the resulting messages and fields in
 * file order.
 */
#include "fit_reader.h"

#include "export/fit/fit_crc.h"

#include <map>
#include <stdexcept>

namespace kestrovel::test {

namespace {

// Goes from the highest byte down, so 34 12 in hex becomes 0x1234. The cast to unsigned char keeps
// bytes above 127 from being sign-extended.
std::uint64_t littleEndian(const QByteArray& bytes, qsizetype at, qsizetype size)
{
    std::uint64_t v = 0;
    for (qsizetype i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

// `layout` and `sizes` run in parallel: entry i of both describes the same field.
struct Definition {
    int global = 0;
    std::vector<FitMessage::Field> layout; // raw empty, sizes in `sizes`
    std::vector<int> sizes;
};

} // namespace

bool FitMessage::has(int number) const
{
    for (const auto& f : fields) {
        if (f.number == number)
            return true;
    }
    return false;
}

std::optional<std::uint64_t> FitMessage::value(int number) const
{
    for (const auto& f : fields) {
        if (f.number == number)
            return littleEndian(f.raw, 0, f.raw.size());
    }
    return std::nullopt;
}

// A field without a terminator is returned whole.
QByteArray FitMessage::text(int number) const
{
    for (const auto& f : fields) {
        if (f.number == number) {
            const qsizetype end = f.raw.indexOf('\0');
            return end < 0 ? f.raw : f.raw.left(end);
        }
    }
    return {};
}

std::vector<int> FitMessage::numbers() const
{
    std::vector<int> out;
    for (const auto& f : fields)
        out.push_back(f.number);
    return out;
}

std::vector<FitMessage> FitFile::all(int global) const
{
    std::vector<FitMessage> out;
    for (const auto& m : messages) {
        if (m.global == global)
            out.push_back(m);
    }
    return out;
}

// The reference points into `messages`, so the FitFile must outlive it.
const FitMessage& FitFile::first(int global) const
{
    for (const auto& m : messages) {
        if (m.global == global)
            return m;
    }
    throw std::out_of_range("no such message in the file");
}

std::vector<int> FitFile::globals() const
{
    std::vector<int> out;
    for (const auto& m : messages)
        out.push_back(m.global);
    return out;
}

// A failed check returns early with `valid` still false, along with whatever messages were read up
// to then.
FitFile readFit(const QByteArray& file)
{
    FitFile out;
    // 16 bytes is the smallest possible file: a 14-byte header and a 2-byte CRC around no data.
    if (file.size() < 16 || file.at(0) != 14 || file.mid(8, 4) != ".FIT")
        return out;
    const auto dataSize = qsizetype(littleEndian(file, 4, 4));
    if (file.size() != 14 + dataSize + 2)
        return out;
    // The header CRC covers the 12 bytes before it; the file CRC covers header and data together.
    const bool headerCrcOk = littleEndian(file, 12, 2) == fitCrc(QByteArrayView(file).first(12));
    const bool fileCrcOk = littleEndian(file, 14 + dataSize, 2) == fitCrc(QByteArrayView(file).first(14 + dataSize));

    std::map<int, Definition> definitions;
    qsizetype at = 14;
    const qsizetype end = 14 + dataSize;
    while (at < end) {
        const auto header = static_cast<unsigned char>(file.at(at++));
        const int local = header & 0x0F;
        if (header & 0x40) {
            Definition d;
            // After the record header come two bytes not needed here, the global number in two and
            // the field count in one. Three bytes per field follow: number, size, base type.
            d.global = int(littleEndian(file, at + 2, 2));
            const int count = static_cast<unsigned char>(file.at(at + 4));
            at += 5;
            for (int i = 0; i < count; ++i, at += 3) {
                d.layout.push_back({.number = static_cast<unsigned char>(file.at(at)),
                                    .baseType = static_cast<unsigned char>(file.at(at + 2))});
                d.sizes.push_back(static_cast<unsigned char>(file.at(at + 1)));
            }
            // A later definition with the same local number replaces the earlier one for the data
            // records that follow.
            definitions[local] = d;
            ++out.definitions;
            continue;
        }
        const auto found = definitions.find(local);
        if (found == definitions.end())
            return out;
        FitMessage m{.global = found->second.global};
        for (size_t i = 0; i < found->second.layout.size(); ++i) {
            FitMessage::Field f = found->second.layout[i];
            f.raw = file.mid(at, found->second.sizes[i]);
            at += found->second.sizes[i];
            m.fields.push_back(f);
        }
        out.messages.push_back(m);
    }
    // A last record that runs past the data leaves `at` beyond `end`, which also makes the file
    // invalid.
    out.valid = headerCrcOk && fileCrcOk && at == end;
    return out;
}

} // namespace kestrovel::test
