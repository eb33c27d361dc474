#pragma once

#include "core/clock.h"

#include <QString>

namespace kestrovel {

// "streak:2": how the system remembers which tiers were granted.
QString grantKey(const QString& medalId, int tier);

// One earned medal tier.
struct MedalGrant {
    QString medalId;
    int tier = 1; // from 1
    WallTime unlockedAt;

    QString key() const { return grantKey(medalId, tier); }

    bool operator==(const MedalGrant&) const = default;
};

} // namespace kestrovel
