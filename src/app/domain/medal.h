#pragma once

#include "core/clock.h"
#include "domain/localized_text.h"
#include "domain/medal_grant.h"

#include <QList>
#include <QSet>
#include <QString>

#include <span>
#include <vector>

namespace kestrovel {

struct RiderStats;

// Threshold of tier n: the n-th entry of the list, or beyond the list the 1-2-5 series continued from its last
// entry (0 for n < 1). Thresholds of high tiers go far beyond 64-bit integers, so they are reals; past the largest
// finite real they are infinite.
double thresholdOf(std::span<const double> thresholds, qint64 n);

// A built-in medal: rising thresholds in the medal's unit and the rider's number for it.
struct Medal {
    static constexpr int kMaxTiers = 64;

    QString id; // the medal's identity in grants, the store, the server and the drawn glyph
    LocalizedText names;
    LocalizedText descriptions;
    LocalizedText units;
    std::vector<double> thresholds; // of tier 1, 2, ...
    double (*value)(const RiderStats&) = nullptr;

    double threshold(qint64 tier) const { return thresholdOf(thresholds, tier); }
    // Tiers reached, 0 to 64: a value equal to a threshold reaches that tier.
    int tierIndexFor(const RiderStats& stats) const;

    QString nameFor(QStringView lang) const { return names.forLang(lang); }
    QString descriptionFor(QStringView lang) const { return descriptions.forLang(lang); }
    QString unitFor(QStringView lang) const { return units.forLang(lang); }
    // "1234 km", "12": the value rounded (halves away from zero), then the unit when there is one.
    QString fmt(double value, QStringView lang) const;
    // Threshold of the tier after `tier`.
    double nextAfter(int tier) const { return threshold(qint64(tier) + 1); }
    // The rider's number, never shown below the threshold of a tier already held.
    double shownValue(const RiderStats& stats, int tier) const;

    bool operator==(const Medal&) const = default;
};

// The eight medals, in the order of every loop and of the achievements board.
const std::vector<Medal>& medals();
const Medal* medalById(QStringView id);

// A grant, dated `now`, for every reached tier whose key is not in `grantedKeys`: medals in table order, tiers
// rising, lower tiers never granted before included.
QList<MedalGrant> newUnlocks(const RiderStats& stats, const QSet<QString>& grantedKeys, WallTime now);

// "Nivel 2" / "Level 2"; "Bloqueado" / "Locked" below tier 1.
QString medalLabel(int tier, QStringView lang);
// The tier shown: what the stats reach, never below the stored tier.
int earnedIndex(const Medal& medal, const RiderStats& stats, int storedTier);

} // namespace kestrovel
