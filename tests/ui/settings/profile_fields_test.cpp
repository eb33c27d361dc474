/*
 * Runs the text rules behind the settings page and the profile sheet as plain functions, without a
 * window, store or service. Tables pair a typed text with the expected reading, and each loop
 * streams that text so that a failing row names itself. The readers turn text into numbers, the
 * text functions turn numbers back into field and row texts, and the last test runs a whole sheet
 * through its combined check. Both forms read a weight the same way, but they accept different FTP
 * ranges and word a missing name differently.
 */
#include "ui/settings/profile_fields.h"
#include "ui/settings/profile_model.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrovel;

namespace {

using Kind = WeightReading::Kind;

TEST(ProfileFieldsTest, WeightsReadAsPlainDecimalsOnly)
{
    // The weight is compared only for Number rows, so the 0.0 in Empty and Invalid rows is filler
    // and promises nothing about the reading.
    struct Case {
        const char* text;
        Kind kind;
        double kg;
    };
    // Comma and point both work as the decimal mark, but not together: "1.234,5" is refused rather
    // than read as a grouped thousand. Blank text is Empty, not Invalid, because a form may leave
    // the weight out. Zero is a Number, while the words "nan" and "inf" and the overflowing
    // "1e999" are refused.
    const Case cases[] = {
        {"72,5", Kind::Number, 72.5},  {"72.5", Kind::Number, 72.5}, {" 70 ", Kind::Number, 70.0},
        {"0", Kind::Number, 0.0},      {"", Kind::Empty, 0.0},       {"   ", Kind::Empty, 0.0},
        {"abc", Kind::Invalid, 0.0},   {"nan", Kind::Invalid, 0.0},  {"inf", Kind::Invalid, 0.0},
        {"1e999", Kind::Invalid, 0.0}, {"-5", Kind::Invalid, 0.0},   {"1.234,5", Kind::Invalid, 0.0},
        {"7 2", Kind::Invalid, 0.0},
    };
    for (const Case& c : cases) {
        const WeightReading reading = readWeight(QString::fromUtf8(c.text));
        EXPECT_EQ(reading.kind, c.kind) << c.text;
        if (c.kind == Kind::Number) {
            EXPECT_DOUBLE_EQ(reading.kg, c.kg) << c.text;
        }
    }
    // More digits than a double holds is not a finite weight either.
    EXPECT_EQ(readWeight(QString(400, QLatin1Char('9'))).kind, Kind::Invalid);
}

TEST(ProfileFieldsTest, WeightFieldTextKeepsOneDecimalAtLeast)
{
    EXPECT_EQ(weightFieldText(72.5), QStringLiteral("72.5"));
    EXPECT_EQ(weightFieldText(70.0), QStringLiteral("70.0"));
    // The second decimal stays, so a weight that is loaded into the field and saved again is not
    // rounded.
    EXPECT_EQ(weightFieldText(68.25), QStringLiteral("68.25"));
}

TEST(ProfileFieldsTest, SettingsAndSheetFtpLimits)
{
    struct Case {
        const char* text;
        std::optional<int> settings;
        std::optional<int> sheet;
    };
    // The settings page takes 50 to 600 with both ends included, so 49 and 601 mark its edges. The
    // sheet takes 49, 601 and even 1500, but refuses 0 and negative numbers. Neither reads "2.5",
    // since FTP is a whole number.
    const Case cases[] = {
        {"49", std::nullopt, 49},
        {"50", 50, 50},
        {"600", 600, 600},
        {"601", std::nullopt, 601},
        {"", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"0", std::nullopt, std::nullopt},
        {"1500", std::nullopt, 1500},
        {"-100", std::nullopt, std::nullopt},
        {"2.5", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readSettingsFtp(QString::fromUtf8(c.text)), c.settings) << c.text;
        EXPECT_EQ(readSheetFtp(QString::fromUtf8(c.text)), c.sheet) << c.text;
    }
}

TEST(ProfileFieldsTest, NamesMustBeOneToSixtyCharactersOnceTrimmed)
{
    const ProfileFieldTexts texts = settingsFieldTexts();
    EXPECT_EQ(nameError(QString(), texts), QStringLiteral("Poné tu nombre"));
    EXPECT_EQ(nameError(QStringLiteral("   "), texts), QStringLiteral("Poné tu nombre"));
    EXPECT_EQ(nameError(QStringLiteral("   "), sheetFieldTexts()), QStringLiteral("Poné un nombre"));
    EXPECT_EQ(nameError(QString(60, QLatin1Char('a')), texts), std::nullopt);
    // The raw text is 63 characters long, but trimming leaves 60. The length has to be measured
    // after the trim, or this name would be refused.
    EXPECT_EQ(nameError(QStringLiteral("  ") + QString(60, QLatin1Char('a')) + QStringLiteral(" "), texts),
              std::nullopt);
    EXPECT_EQ(nameError(QString(61, QLatin1Char('a')), texts), nameTooLongText());
}

TEST(ProfileFieldsTest, KitColoursAndTheChosenOne)
{
    // An assert rather than an expect: front() and back() below are undefined on an empty list.
    ASSERT_EQ(kitColors().size(), 8u);
    EXPECT_EQ(kitColors().front(), (KitColor{0xFF2B2F3A, QStringLiteral("Negro")}));
    EXPECT_EQ(kitColors().back(), (KitColor{0xFFE6E1D7, QStringLiteral("Blanco")}));
    // Having no colour and having one outside the list both give index 0, so the result can be
    // used as a swatch index without a check for "none".
    EXPECT_EQ(chosenKitIndex(std::nullopt), 0);
    EXPECT_EQ(chosenKitIndex(0xFF1C52AA), 3);
    EXPECT_EQ(chosenKitIndex(0xFF123456), 0);
}

TEST(ProfileFieldsTest, ProfileRowTexts)
{
    struct Case {
        std::optional<double> weight;
        int ftp;
        const char* text;
    };
    // The ratio is FTP over weight at two decimals: 250 / 72.5 = 3.448 gives 3.45, and 200 / 70 =
    // 2.857 gives 2.86. A weight of zero drops the ratio instead of dividing by it, and a missing
    // weight shows its own text.
    const Case cases[] = {
        {std::nullopt, 250, "Sin cargar"},
        {72.5, 250, "72.5 kg · 3.45 W/kg"},
        {0.0, 250, "0.0 kg"},
        {70.0, 200, "70.0 kg · 2.86 W/kg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(weightRowText(c.weight, c.ftp), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(ftpRowText(250), QStringLiteral("250 W"));
}

TEST(ProfileFieldsTest, TheSheetChecksItsFields)
{
    // The error flags default to false, so a row names only the ones up to the field it expects to
    // fail. A row with any error expects no form at all.
    struct Case {
        ProfileSheetFields fields;
        std::optional<ProfileForm> form;
        bool nameError = false;
        bool ftpError = false;
        bool weightError = false;
    };
    // The first row shows the cleaning: " Ana " is trimmed and "72,5" becomes 72.5. The second
    // shows that an empty weight and no colour are valid and stay unset in the form.
    const std::vector<Case> cases = {
        {{QStringLiteral(" Ana "), QStringLiteral("250"), QStringLiteral("72,5"), 0xFFB02028},
         ProfileForm{QStringLiteral("Ana"), 250, 72.5, 0xFFB02028}},
        {{QStringLiteral("Ana"), QStringLiteral("1500"), QString(), std::nullopt},
         ProfileForm{QStringLiteral("Ana"), 1500, std::nullopt, std::nullopt}},
        {{QStringLiteral("Ana"), QStringLiteral("0"), QString(), std::nullopt}, std::nullopt, false, true},
        {{QStringLiteral("  "), QStringLiteral("250"), QString(), std::nullopt}, std::nullopt, true},
        {{QString(61, QLatin1Char('x')), QStringLiteral("250"), QString(), std::nullopt}, std::nullopt, true},
        {{QStringLiteral("Ana"), QStringLiteral("250"), QStringLiteral("abc"), std::nullopt},
         std::nullopt,
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        const ProfileSheetCheck check = checkProfileSheet(c.fields);
        EXPECT_EQ(check.form, c.form) << c.fields.name.toStdString();
        // Only the presence of a message is compared here; the wording for FTP and weight is
        // checked after the loop.
        EXPECT_EQ(check.nameError.has_value(), c.nameError) << c.fields.name.toStdString();
        EXPECT_EQ(check.ftpError.has_value(), c.ftpError) << c.fields.ftp.toStdString();
        EXPECT_EQ(check.weightError.has_value(), c.weightError) << c.fields.weight.toStdString();
    }
    EXPECT_EQ(checkProfileSheet({QStringLiteral("Ana"), QStringLiteral("0"), QString(), std::nullopt}).ftpError,
              QStringLiteral("FTP inválido"));
    // An FTP of "9" is valid on the sheet, so the negative weight is the only thing wrong here.
    EXPECT_EQ(
        checkProfileSheet({QStringLiteral("Ana"), QStringLiteral("9"), QStringLiteral("-5"), std::nullopt}).weightError,
        QStringLiteral("Peso inválido"));
}

} // namespace
