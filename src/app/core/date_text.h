#pragma once

#include "core/clock.h"

#include <QString>
#include <QStringView>

namespace kestrovel {

// The date of a ride as lists show it, in local time: the day without a leading zero, the month's abbreviation in
// `lang`, the year, " · " and the 24-hour time ("17 dic 2026 · 14:05"). English for "en", Spanish for every other
// language. The abbreviations are our own table, not the system locale's, whose Spanish forms vary between
// platforms ("sept.", "dic.").
QString formatRideDate(WallTime t, QStringView lang);

} // namespace kestrovel
