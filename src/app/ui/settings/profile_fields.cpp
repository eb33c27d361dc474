/*
 * Converts the text of the profile editors to values or messages, and holds the table of kit
 * colours. The number readers trim the text and match it against a strict pattern before
 * converting, so Qt's more lenient parsing never decides what is accepted. Both FTP readers share
 * readDigits and differ in the range they allow.
 */
#include "ui/settings/profile_fields.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace kestrovel {

const std::vector<KitColor>& kitColors()
{
    // The order matters: chosenKitIndex returns positions in this list and falls back to the first
    // entry.
    static const std::vector<KitColor> colors{
        {0xFF2B2F3A, QStringLiteral("Negro")},   {0xFFB02028, QStringLiteral("Rojo")},
        {0xFF187A48, QStringLiteral("Verde")},   {0xFF1C52AA, QStringLiteral("Azul")},
        {0xFF2896C8, QStringLiteral("Celeste")}, {0xFFD05818, QStringLiteral("Naranja")},
        {0xFF68389E, QStringLiteral("Violeta")}, {0xFFE6E1D7, QStringLiteral("Blanco")},
    };
    return colors;
}

int chosenKitIndex(std::optional<quint32> value)
{
    if (!value)
        return 0;
    const std::vector<KitColor>& colors = kitColors();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (colors[i].argb == *value)
            return int(i);
    }
    // An unlisted colour gets the same answer as no colour, so the index does not tell them apart.
    return 0;
}

WeightReading readWeight(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    QString dotted = trimmed;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    // Plain decimal notation only: QString::toDouble would also take "nan", "inf", exponents and signs.
    static const QRegularExpression plain(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    // With commas already turned into dots, "72,5" passes as "72.5", while "1.234,5" becomes
    // "1.234.5" and fails on its second dot.
    if (!plain.match(dotted).hasMatch())
        return {.kind = WeightReading::Kind::Invalid};
    bool ok = false;
    const double kg = dotted.toDouble(&ok);
    // A very long run of digits passes the pattern but overflows a double, and is refused here.
    if (!ok || !std::isfinite(kg) || kg < 0.0)
        return {.kind = WeightReading::Kind::Invalid};
    return {.kind = WeightReading::Kind::Number, .kg = kg};
}

QString weightFieldText(double kg)
{
    // 70 comes out as "70" and gains ".0"; 72.5 already has its point. Text with an exponent is
    // left alone, since a suffix would break the number.
    QString text = QString::number(kg, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

ProfileFieldTexts settingsFieldTexts()
{
    return {.blankName = QStringLiteral("Poné tu nombre"), .badFtp = QStringLiteral("Entre 50 y 600 W")};
}

ProfileFieldTexts sheetFieldTexts()
{
    return {.blankName = QStringLiteral("Poné un nombre"), .badFtp = QStringLiteral("FTP inválido")};
}

QString nameTooLongText()
{
    return QStringLiteral("Hasta 60 caracteres");
}

QString badWeightText()
{
    return QStringLiteral("Peso inválido");
}

std::optional<QString> nameError(const QString& text, const ProfileFieldTexts& texts)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return texts.blankName;
    if (trimmed.size() > kMaxNameLength)
        return nameTooLongText();
    return std::nullopt;
}

namespace {

// Nine digits at most, so the largest value, 999999999, fits an int and toInt cannot overflow.
// Leading zeros are accepted: "0050" reads as 50.
std::optional<int> readDigits(const QString& text)
{
    const QString trimmed = text.trimmed();
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    if (!digits.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed.toInt();
}

} // namespace

std::optional<int> readSettingsFtp(const QString& text)
{
    const std::optional<int> ftp = readDigits(text);
    if (!ftp || *ftp < kSettingsMinFtp || *ftp > kSettingsMaxFtp)
        return std::nullopt;
    return ftp;
}

std::optional<int> readSheetFtp(const QString& text)
{
    const std::optional<int> ftp = readDigits(text);
    if (!ftp || *ftp < 1)
        return std::nullopt;
    return ftp;
}

} // namespace kestrovel
