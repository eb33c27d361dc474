#include "core/decimal_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kestrovel {

QString oneDecimalText(double value)
{
    if (!std::isfinite(value))
        return {};
    // Fixed notation without a precision is the shortest text that reads back exactly; the largest double takes
    // 309 digits.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (error != std::errc())
        return {};
    const std::string text(buffer, end);
    const std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);

    // Digits of the magnitude times ten, then rounded up when what follows the first decimal is at least a half.
    std::string digits = whole + (fraction.empty() ? '0' : fraction[0]);
    if (fraction.size() > 1 && fraction[1] >= '5') {
        int i = int(digits.size()) - 1;
        while (i >= 0 && digits[std::size_t(i)] == '9')
            digits[std::size_t(i--)] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[std::size_t(i)];
    }

    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string result = (value < 0 && !zero) ? "-" : "";
    result += digits.substr(0, digits.size() - 1);
    result += '.';
    result += digits.back();
    return QString::fromLatin1(result.data(), qsizetype(result.size()));
}

} // namespace kestrovel
