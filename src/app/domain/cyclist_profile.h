#pragma once

#include "core/clock.h"

#include <QString>

#include <optional>

namespace kestrovel {

// The fields that CyclistProfile::copyWith may replace; an empty field keeps the current value.
struct ProfileEdit {
    std::optional<QString> name;
    std::optional<int> ftpWatts;
    std::optional<double> weightKg;
    std::optional<WallTime> birthDate;
    std::optional<quint32> kitColor;
    std::optional<bool> focusMode;
};

// The rider. Its name, FTP, weight, birth date, kit colour and focus mode are the rider's settings; one live
// profile is the active one.
struct CyclistProfile {
    QString id;   // UUID version 4
    QString name; // 1 to 60 UTF-16 code units once stored
    int ftpWatts = 0;
    std::optional<double> weightKg;
    std::optional<WallTime> birthDate;
    std::optional<quint32> kitColor; // ARGB
    bool focusMode = false;
    bool isActive = false;
    // Absent only in what ProfileRepository::create returns for a newly inserted profile.
    std::optional<WallTime> updatedAt;

    // A copy with the given fields replaced. Never clears a field: an empty one keeps its value, and `id`,
    // `isActive` and `updatedAt` always stay.
    CyclistProfile copyWith(const ProfileEdit& edit) const;

    bool operator==(const CyclistProfile&) const = default;
};

} // namespace kestrovel
