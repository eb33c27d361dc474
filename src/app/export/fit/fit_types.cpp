#include "export/fit/fit_types.h"

namespace kestrovel {

namespace {

// Readers keep strings in fixed buffers; 95 bytes of text plus the terminator fit every common one.
constexpr qsizetype kMaxStringBytes = 95;

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

FitField FitField::text(int fieldNumber, const QString& text)
{
    return FitField{.fieldNumber = fieldNumber, .type = FitBaseType::String, .bytes = nullTerminated(text)};
}

QByteArray FitField::nullTerminated(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxStringBytes) {
        qsizetype cut = kMaxStringBytes;
        while (cut > 0 && isContinuationByte(bytes.at(cut)))
            --cut;
        bytes.truncate(cut);
    }
    bytes.append('\0');
    return bytes;
}

int FitField::size() const
{
    if (type != FitBaseType::String)
        return fitBaseTypeInfo(type).size;
    // A string field without bytes still takes its terminator.
    return bytes.isEmpty() ? 1 : int(bytes.size());
}

} // namespace kestrovel
