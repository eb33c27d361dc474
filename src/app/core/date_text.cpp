/*
 * Formats a ride's local date and time with fixed month tables, so the result does not depend on
 * the system locale.
 */
#include "core/date_text.h"

#include "core/local_time.h"

#include <array>

namespace kestrovel {

namespace {

constexpr std::array<const char16_t*, 12> kSpanishMonths = {u"ene", u"feb", u"mar", u"abr", u"may", u"jun",
                                                            u"jul", u"ago", u"sep", u"oct", u"nov", u"dic"};
constexpr std::array<const char16_t*, 12> kEnglishMonths = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                            u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

} // namespace

QString formatRideDate(WallTime t, QStringView lang)
{
    const QDateTime local = toLocalDateTime(t);
    const QDate date = local.date();
    const QTime time = local.time();
    // The match is exact: "en-US" or "EN" gets the Spanish table.
    const auto& months = lang == u"en" ? kEnglishMonths : kSpanishMonths;
    return QStringLiteral("%1 %2 %3 · %4:%5")
        .arg(date.day())
        .arg(QString::fromUtf16(months[std::size_t(date.month() - 1)]))
        .arg(date.year())
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace kestrovel
