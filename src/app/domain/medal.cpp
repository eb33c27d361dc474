/*
 * Holds the medal table and works out which tiers a rider has reached. Each medal pairs a function
 * that reads one number from RiderStats with a list of thresholds, which the Thresholds walker
 * extends without end through nextInSeries. tierIndexFor counts the thresholds met, newUnlocks
 * turns the count into grants not yet held, and the display functions combine it with the stored
 * tier so that a rider never appears to lose a level.
 */
#include "domain/medal.h"

#include "core/numbers.h"
#include "domain/rider_stats.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

// The 1-2-5 series from the last listed threshold on. The decade is taken by this exact division: at p = 1000
// it gives 2.9999999999999996, so 10 · 10^2 is not above p and the doubling rule yields 2000.
constexpr double kLn10 = 2.302585092994046;

// The smallest 1, 2 or 5 times a power of ten above p: 300 has decade 100 and mantissa 3, giving
// 500, and 5000 gives 10000. Zero starts the series at 2.
double nextInSeries(double p)
{
    double candidate = 2.0;
    if (p > 0.0) {
        const double decade = std::pow(10.0, std::floor(std::log(p) / kLn10));
        const double mantissa = p / decade;
        // The limits sit just under 2 and 5 to absorb rounding in the division. If 2000 came out
        // as 1.9999999999, a strict test would pick 2000 again, and the doubling below would yield
        // 4000 instead of 5000.
        if (mantissa < 1.999999999)
            candidate = 2.0 * decade;
        else if (mantissa < 4.999999999)
            candidate = 5.0 * decade;
        else
            candidate = 10.0 * decade;
    }
    // The result must exceed p or the walk would stall. Infinity and NaN fail the comparison and
    // double to themselves.
    return candidate > p ? candidate : 2.0 * p;
}

// Walks the thresholds tier by tier. Once the series leaves the finite reals it stays there, so a walk to a
// huge tier ends early.
class Thresholds {
public:
    explicit Thresholds(std::span<const double> listed) : m_listed(listed) { }

    // Threshold of the next tier.
    double next()
    {
        ++m_tier;
        if (m_tier <= qint64(m_listed.size()))
            m_last = m_listed[size_t(m_tier - 1)];
        else
            m_last = nextInSeries(m_last); // an empty list continues from 0
        return m_last;
    }
    double last() const { return m_last; }
    bool settled() const { return !std::isfinite(m_last); }

private:
    // A view, not a copy: the list must outlive the walker.
    std::span<const double> m_listed;
    qint64 m_tier = 0;
    double m_last = 0.0;
};

QString wholeNumberText(double value)
{
    const double rounded = roundHalfAway(value);
    // Below 2^53 every whole number is exact; above, the shortest text that reads back as the same real.
    if (std::abs(rounded) < 9007199254740992.0)
        return QString::number(qint64(rounded));
    // NaN and infinity also end up here, since they fail the comparison above and must not be cast
    // to an integer.
    return QString::number(rounded, 'f', QLocale::FloatingPointShortest);
}

// These readers share one signature so that the table can store them as plain function pointers;
// the counts are converted to double to be compared with thresholds.
double distance(const RiderStats& s)
{
    return s.distanceKm;
}
double sessions(const RiderStats& s)
{
    return double(s.sessions);
}
double hours(const RiderStats& s)
{
    return s.hours;
}
double tssTotal(const RiderStats& s)
{
    return double(s.totalTss);
}
double longest(const RiderStats& s)
{
    return s.longestKm;
}
double bestTss(const RiderStats& s)
{
    return double(s.bestTss);
}
double streak(const RiderStats& s)
{
    return double(s.streakDays);
}
double ftpTests(const RiderStats& s)
{
    return double(s.ftpTests);
}

// Decodes as UTF-8, which the accented Spanish needs. Empty text in both languages means a medal
// without a unit.
LocalizedText text(const char* es, const char* en)
{
    return {QString::fromUtf8(es), QString::fromUtf8(en)};
}

// Entries follow the member order of Medal. Each list must rise, because tierIndexFor stops at the
// first threshold not met.
std::vector<Medal> buildMedals()
{
    return {
        {QStringLiteral("distance"),
         text("Kilómetros", "Distance"),
         text("Distancia total recorrida.", "Total distance ridden."),
         text("km", "km"),
         {100, 500, 1000, 5000},
         &distance},
        {QStringLiteral("sessions"),
         text("Constancia", "Consistency"),
         text("Sesiones completadas.", "Sessions completed."),
         text("", ""),
         {10, 50, 100, 250},
         &sessions},
        {QStringLiteral("hours"),
         text("Horas en la bici", "Saddle time"),
         text("Tiempo total pedaleando.", "Total time pedaling."),
         text("h", "h"),
         {10, 50, 100, 300},
         &hours},
        {QStringLiteral("tss-total"),
         text("Carga acumulada", "Total load"),
         text("TSS sumado de todas tus sesiones.", "TSS summed across all sessions."),
         text("TSS", "TSS"),
         {500, 2500, 10000, 30000},
         &tssTotal},
        {QStringLiteral("longest"),
         text("Rodada más larga", "Longest ride"),
         text("Tu rodada más larga. 160 km = una century.", "Your longest single ride. 160 km = a century."),
         text("km", "km"),
         {50, 100, 160, 200},
         &longest},
        {QStringLiteral("epic-tss"),
         text("Día épico", "Epic day"),
         text("El TSS más alto en una sola sesión.", "Highest TSS in a single session."),
         text("TSS", "TSS"),
         {100, 200, 300},
         &bestTss},
        {QStringLiteral("streak"),
         text("Racha", "Streak"),
         text("Días seguidos con al menos una sesión.", "Consecutive days with a session."),
         text("días", "days"),
         {3, 7, 14, 30},
         &streak},
        {QStringLiteral("ftp-test"),
         text("Conocé tu número", "Know your number"),
         text("Tests de FTP o rampa completados.", "FTP or ramp tests completed."),
         text("", ""),
         {1, 3, 5},
         &ftpTests},
    };
}

} // namespace

// For {100, 500, 1000, 5000}, tier 4 is 5000, tier 5 continues to 10000 and tier 6 to 20000.
double thresholdOf(std::span<const double> thresholds, qint64 n)
{
    if (n < 1)
        return 0.0;
    Thresholds series(thresholds);
    for (qint64 tier = 1; tier <= n && !series.settled(); ++tier)
        series.next();
    return series.last();
}

int Medal::tierIndexFor(const RiderStats& stats) const
{
    const double v = value(stats);
    Thresholds series(thresholds);
    int k = 0;
    // The cap is tested first, so a huge value cannot walk past tier 64. With 600 km, 100 and 500
    // are met and 1000 is not, giving 2; a NaN value meets none.
    while (k < kMaxTiers && series.next() <= v)
        ++k;
    return k;
}

QString Medal::fmt(double value, QStringView lang) const
{
    const QString unit = unitFor(lang);
    const QString number = wholeNumberText(value);
    // Without a unit the number stands alone, with no trailing blank.
    return unit.isEmpty() ? number : number + u' ' + unit;
}

double Medal::shownValue(const RiderStats& stats, int tier) const
{
    const double v = value(stats);
    // A longest ride of 80 km with tier 2 held shows as 100 km, the threshold of that tier.
    return tier < 1 ? v : std::max(v, threshold(tier));
}

const std::vector<Medal>& medals()
{
    // Built once, on first use, and not changed afterwards, so the pointers medalById returns stay
    // valid while the program runs.
    static const std::vector<Medal> table = buildMedals();
    return table;
}

const Medal* medalById(QStringView id)
{
    const auto& all = medals();
    const auto it = std::find_if(all.begin(), all.end(), [id](const Medal& m) { return m.id == id; });
    return it == all.end() ? nullptr : &*it;
}

// Does not record what it grants: until the caller adds the new keys to `grantedKeys`, another
// call returns the same tiers.
QList<MedalGrant> newUnlocks(const RiderStats& stats, const QSet<QString>& grantedKeys, WallTime now)
{
    QList<MedalGrant> grants;
    for (const Medal& medal : medals()) {
        const int reached = medal.tierIndexFor(stats);
        // Checks each tier rather than only the highest, so gaps are filled: with tier 3 reached
        // and only tier 2 held, tiers 1 and 3 are granted.
        for (int tier = 1; tier <= reached; ++tier) {
            if (!grantedKeys.contains(grantKey(medal.id, tier)))
                grants.append({.medalId = medal.id, .tier = tier, .unlockedAt = now});
        }
    }
    return grants;
}

QString medalLabel(int tier, QStringView lang)
{
    const bool english = lang == u"en";
    if (tier < 1)
        return english ? QStringLiteral("Locked") : QStringLiteral("Bloqueado");
    return (english ? QStringLiteral("Level ") : QStringLiteral("Nivel ")) + QString::number(tier);
}

int earnedIndex(const Medal& medal, const RiderStats& stats, int storedTier)
{
    // Stats can fall, as when a streak breaks: 5 days reach tier 1, but a stored tier 2 still
    // shows as 2.
    return std::max(medal.tierIndexFor(stats), storedTier);
}

} // namespace kestrovel
