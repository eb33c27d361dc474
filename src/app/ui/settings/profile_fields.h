#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

// One colour of the kit picker: its ARGB value and the name shown as tooltip and read by screen readers.
struct KitColor {
    quint32 argb = 0;
    QString name;

    bool operator==(const KitColor&) const = default;
};

// The eight kit colours in display order; the first is what a profile without a colour wears.
const std::vector<KitColor>& kitColors();
// The index of the colour shown as chosen: `value` when it is one of the eight, else the first.
int chosenKitIndex(std::optional<quint32> value);

// What a weight field holds once read.
struct WeightReading {
    enum class Kind { Empty, Number, Invalid };
    Kind kind = Kind::Empty;
    double kg = 0.0;

    bool operator==(const WeightReading&) const = default;
};

// The weight as typed: blank is Empty (the stored weight stays); digits with at most one decimal point or comma
// are a Number when finite; anything else ("abc", "nan", "inf", "1e999", "-5", "1.234,5") is Invalid, so a typo is
// never dropped in silence nor stored.
WeightReading readWeight(const QString& text);
// The shortest text that reads back as `kg`, with at least one decimal ("72.5", "70.0").
QString weightFieldText(double kg);

// The longest name the store keeps.
inline constexpr int kMaxNameLength = 60;

// The field messages of the two profile editors: the settings screen and the profile sheet.
struct ProfileFieldTexts {
    QString blankName;
    QString badFtp;
};
ProfileFieldTexts settingsFieldTexts();
ProfileFieldTexts sheetFieldTexts();
QString nameTooLongText();
QString badWeightText();

// The message for a name, none when it may be stored (trimmed, 1 to 60 characters).
std::optional<QString> nameError(const QString& text, const ProfileFieldTexts& texts);

// The FTP of the settings screen: a whole number from 50 to 600 W.
inline constexpr int kSettingsMinFtp = 50;
inline constexpr int kSettingsMaxFtp = 600;
std::optional<int> readSettingsFtp(const QString& text);
// The FTP of the profile sheet: digits only, at least 1 W, no upper limit beyond what an int holds.
std::optional<int> readSheetFtp(const QString& text);

} // namespace kestrovel
