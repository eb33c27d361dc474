/*
 * Checks the lower layer of the FIT export byte by byte: the CRC, the timestamps, how single
 * fields are encoded, and how the encoder frames messages into a file. Messages are passed to one
 * FitEncoder in order and finish returns the complete file, a 14-byte header, the records and a
 * 2-byte CRC. The encoder carries state from one message to the next, because a definition is
 * written only when the layout differs from the previous one. Most expectations are therefore
 * whole byte sequences, which show repeated or missing definitions at once.
 */
#include "export/fit/fit_crc.h"
#include "export/fit/fit_encoder.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// fromHex skips characters that are not hex digits, so the expected bytes can be spaced into
// groups. Results are compared as hex text to keep a failure readable.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The records of a finished file: without the 14-byte header and the 2-byte file CRC.
QByteArray recordsOf(const QByteArray& file)
{
    return file.mid(14, file.size() - 16);
}

FitField uint16Field(int number, std::optional<std::int64_t> value)
{
    return FitField{.fieldNumber = number, .type = FitBaseType::Uint16, .value = value};
}

FitField uint32Field(int number, std::optional<std::int64_t> value)
{
    return FitField{.fieldNumber = number, .type = FitBaseType::Uint32, .value = value};
}

// Passing an earlier result as the second argument resumes the calculation, and the CRC of no
// bytes is 0, the starting value.
TEST(FitCrcTest, MatchesTheCheckValueOfTheProtocolsCrc16)
{
    EXPECT_EQ(fitCrc("123456789"), 0xBB3D);
    EXPECT_EQ(fitCrc(""), 0x0000);
    // Continuing over pieces gives the CRC of the whole.
    EXPECT_EQ(fitCrc("6789", fitCrc("12345")), 0xBB3D);
}

// The epoch is midnight UTC on 31 December 1989. The year 2000 begins 3653 days later, and 3653 ×
// 86400 = 315,619,200.
TEST(FitTimestampTest, CountsWholeSecondsSinceTheFitEpoch)
{
    const WallTime fitEpoch{std::chrono::sys_days{std::chrono::year{1989} / 12 / 31}};
    const WallTime y2000{std::chrono::sys_days{std::chrono::year{2000} / 1 / 1}};
    const struct Case {
        WallTime time;
        std::int64_t expected;
    } cases[] = {
        {fitEpoch, 0},
        {fitEpoch + 1s, 1},
        {fitEpoch + 1s + 999999us, 1}, // truncated, never rounded up
        {y2000, 315'619'200},
        {WallTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1}} + 8h, 1'083'484'800},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fitTimestamp(c.time), c.expected) << c.expected;
}

TEST(FitEncoderTest, FileWithoutMessagesIsTheHeaderAndItsCrc)
{
    const QByteArray file = FitEncoder{}.finish();
    // Size 14, protocol 2.0, profile 21.83 (2183 = 0x0887), no data, ".FIT", header CRC; the CRC of a block that
    // ends with its own CRC is 0.
    EXPECT_EQ(file.toHex(' '), hex("0e 20 87 08 00000000 2e464954 4d77 0000").toHex(' '));
}

// The data size 0x1a is 26 bytes: a definition of 6 + 2 × 3 = 12 and two data records of 1 + 4 + 2
// = 7. The second record lacks its power but keeps the field, which is why the definition still
// fits.
TEST(FitEncoderTest, IdenticalRecordsShareOneDefinition)
{
    FitEncoder fit;
    fit.writeMessage(20, {uint32Field(253, 1000), uint16Field(7, 250)});
    fit.writeMessage(20, {uint32Field(253, 1001), uint16Field(7, std::nullopt)});
    const QByteArray file = fit.finish();

    EXPECT_EQ(file.toHex(' '), hex("0e 20 87 08 1a000000 2e464954 cc04"
                                   "40 00 00 1400 02 fd0486 070284" // definition: record, 2 fields
                                   "00 e8030000 fa00"               // 1000 s, 250 W
                                   "00 e9030000 ffff"               // 1001 s, no power
                                   "3378")
                                   .toHex(' '));
}

// Every definition uses local number 0 (header 40, data header 00), so a new one replaces the last
// and only the latest layout can be reused. Returning to message 20 after 19 needs its definition
// again. Message number, field count, order and type are all part of the layout, as each is listed
// in the definition.
TEST(FitEncoderTest, AnotherMessageInBetweenForcesTheDefinitionAgain)
{
    FitEncoder fit;
    fit.writeMessage(20, {uint16Field(7, 1)});
    fit.writeMessage(19, {uint16Field(7, 2)});
    fit.writeMessage(20, {uint16Field(7, 3)});
    fit.writeMessage(20, {uint16Field(7, 4), uint16Field(6, 5)}); // one field more
    fit.writeMessage(20, {uint16Field(6, 5), uint16Field(7, 4)}); // same fields, other order
    fit.writeMessage(20, {uint32Field(7, 6)});                    // same field, other type

    EXPECT_EQ(recordsOf(fit.finish()).toHex(' '), hex("40 00 00 1400 01 070284  00 0100"
                                                      "40 00 00 1300 01 070284  00 0200"
                                                      "40 00 00 1400 01 070284  00 0300"
                                                      "40 00 00 1400 02 070284 060284  00 0400 0500"
                                                      "40 00 00 1400 02 060284 070284  00 0500 0400"
                                                      "40 00 00 1400 01 070486  00 06000000")
                                                      .toHex(' '));
}

// Each definition entry is number, size and base type, so 04048c is field 4, four bytes, Uint32z.
// An absent string still takes one byte, its terminator.
TEST(FitEncoderTest, AbsentValuesAreTheInvalidValueOfTheirType)
{
    FitEncoder fit;
    fit.writeMessage(0, {
                            FitField{.fieldNumber = 0, .type = FitBaseType::Enumerated},
                            FitField{.fieldNumber = 1, .type = FitBaseType::Uint8},
                            FitField{.fieldNumber = 2, .type = FitBaseType::Uint16},
                            FitField{.fieldNumber = 3, .type = FitBaseType::Uint32},
                            FitField{.fieldNumber = 4, .type = FitBaseType::Uint32z},
                            FitField{.fieldNumber = 5, .type = FitBaseType::String},
                        });
    EXPECT_EQ(recordsOf(fit.finish()).toHex(' '), hex("40 00 00 0000 06 000100 010102 020284 030486 04048c 050107"
                                                      "00 ff ff ffff ffffffff 00000000 00")
                                                      .toHex(' '));
}

// Values that do not fit are replaced, not cut to their low bytes: 0x105 in one byte would
// otherwise read as a plausible 5. For Uint32z the replacement is 0, which leaves 0xFFFFFFFF as an
// ordinary value there.
TEST(FitEncoderTest, ValuesAreLittleEndianAndThoseTheTypeCannotHoldAreInvalid)
{
    const struct Case {
        FitBaseType type;
        std::int64_t value;
        const char* bytes;
    } cases[] = {
        {FitBaseType::Uint8, 0x7F, "7f"},
        {FitBaseType::Uint8, 0, "00"},
        {FitBaseType::Uint8, 254, "fe"},
        {FitBaseType::Uint8, 255, "ff"},   // the invalid value itself
        {FitBaseType::Uint8, 0x105, "ff"}, // not 0x05: no wrapping
        {FitBaseType::Uint8, -1, "ff"},
        {FitBaseType::Enumerated, 58, "3a"},
        {FitBaseType::Enumerated, 256, "ff"},
        {FitBaseType::Uint16, 0x1234, "3412"},
        {FitBaseType::Uint16, 65534, "feff"},
        {FitBaseType::Uint16, 65535, "ffff"},
        {FitBaseType::Uint16, 70000, "ffff"},
        {FitBaseType::Uint16, -6, "ffff"},
        {FitBaseType::Uint32, 0x12345678, "78563412"},
        {FitBaseType::Uint32, 0xFFFFFFFE, "feffffff"},
        {FitBaseType::Uint32, 0x100000002, "ffffffff"},
        {FitBaseType::Uint32, -1, "ffffffff"},
        {FitBaseType::Uint32z, 1, "01000000"},
        {FitBaseType::Uint32z, 0xFFFFFFFF, "ffffffff"},
        {FitBaseType::Uint32z, 0, "00000000"},
        {FitBaseType::Uint32z, 0x100000000, "00000000"},
        {FitBaseType::Uint32z, -5, "00000000"},
    };
    for (const auto& c : cases) {
        FitEncoder fit;
        fit.writeMessage(20, {FitField{.fieldNumber = 1, .type = c.type, .value = c.value}});
        const QByteArray records = recordsOf(fit.finish());
        // The data record follows the 9-byte definition and its own header byte.
        EXPECT_EQ(records.mid(10).toHex(), hex(c.bytes).toHex()) << int(c.type) << ": " << c.value;
    }
}

// A CRC run over data followed by its own CRC, low byte first, gives 0, so both checks work
// without extracting the stored values. Three hundred records bring the data to 2112 bytes, so the
// size needs more than one byte of its field.
TEST(FitEncoderTest, HeaderCarriesTheDataSizeAndBothCrcsCheck)
{
    FitEncoder fit;
    for (int i = 0; i < 300; ++i)
        fit.writeMessage(20, {uint32Field(253, i), uint16Field(7, i)});
    const QByteArray file = fit.finish();

    const qsizetype dataSize = file.size() - 16;
    EXPECT_EQ(dataSize, 12 + 300 * 7); // one definition of two fields, then 300 data records
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 4), quint32(dataSize));
    EXPECT_EQ(fitCrc(file.first(14)), 0); // the header CRC covers bytes 0..11
    EXPECT_EQ(fitCrc(file), 0);           // the file CRC covers header and records
}

// The limit is 95 bytes of UTF-8 plus the terminator, 96 in all. A character that would cross it
// is dropped whole, so the result can be shorter: "€" takes three bytes, which fit after 92
// letters (bytes 93 to 95) but not after 93.
TEST(FitFieldTest, StringsAreCutAt95BytesOnACharacterBoundary)
{
    const QString a94 = QString(94, QLatin1Char('a'));
    const struct Case {
        QString text;
        QByteArray expected; // without the terminator
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("Kestrovel"), "Kestrovel"},
        {QString(100, QLatin1Char('a')), QByteArray(95, 'a')},
        {QString(95, QLatin1Char('a')), QByteArray(95, 'a')},
        // "é" is two bytes; at 93 it ends on byte 94 and fits, at 94 its second byte would be byte 96.
        {QString(93, QLatin1Char('a')) + QStringLiteral("é"), QByteArray(93, 'a') + "\xC3\xA9"},
        {a94 + QStringLiteral("é"), QByteArray(94, 'a')},
        // Three- and four-byte characters across the cut.
        {QString(93, QLatin1Char('a')) + QStringLiteral("€"), QByteArray(93, 'a')},
        {QString(92, QLatin1Char('a')) + QStringLiteral("€x"), QByteArray(92, 'a') + "\xE2\x82\xAC"},
        {QString(92, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x9A\xB4"), QByteArray(92, 'a')},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = FitField::nullTerminated(c.text);
        EXPECT_EQ(bytes, c.expected + QByteArray(1, '\0')) << c.text.toStdString();
        EXPECT_LE(bytes.size(), 96);
    }
}

// The size in the definition includes the terminator: 0x60 is 96 for the cut string, 3 for "ab"
// and 1 for the empty one. Size is part of the layout, so text of another length forces a new
// definition even for the same field.
TEST(FitEncoderTest, StringFieldsTakeTheLengthOfTheirBytes)
{
    FitEncoder fit;
    fit.writeMessage(12, {FitField::text(3, QString(100, QLatin1Char('x')))});
    fit.writeMessage(12, {FitField::text(3, QStringLiteral("ab"))});
    fit.writeMessage(12, {FitField::text(3, QStringLiteral("cd"))}); // same length: same definition
    fit.writeMessage(12, {FitField::text(3, QString())});

    EXPECT_EQ(recordsOf(fit.finish()).toHex(' '),
              (hex("40 00 00 0c00 01 036007 00") + QByteArray(95, 'x') + hex("00")
               + hex("40 00 00 0c00 01 030307 00 616200  00 636400") + hex("40 00 00 0c00 01 030107 00 00"))
                  .toHex(' '));
}

} // namespace
