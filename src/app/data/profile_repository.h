#pragma once

#include "core/clock.h"
#include "data/watched_result.h"
#include "domain/cyclist_profile.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace kestrovel {

class AppDatabase;

// What ProfileRepository::create is given.
struct NewProfile {
    QString name;
    int ftpWatts = 0;
    std::optional<double> weightKg;
    std::optional<WallTime> birthDate;
};

// The store of the rider's profile (the `profiles` table), kept to one rule: while a live profile exists, one live
// profile is the active one. Holds no profile in memory; every operation reads the table. Failures (a statement,
// a name outside 1 to 60 characters, a transaction) reach the caller unchanged.
//
// UI thread. Does not own the database or the clock; both outlive it.
class ProfileRepository {
public:
    ProfileRepository(AppDatabase& database, const Clock& clock);

    // The active live profile.
    QCoro::Task<std::optional<CyclistProfile>> active();
    // active() when first listened to, and again after every write to `profiles`.
    std::unique_ptr<Watched<std::optional<CyclistProfile>>> watchActive();
    // Edits the active profile or, without one, the oldest live profile and makes it active; with no live profile
    // inserts the first one, active. An absent weight or birth date keeps the stored one; kit colour and focus
    // mode stay. Returns the profile as stored (a new one without `updatedAt`).
    QCoro::Task<CyclistProfile> create(NewProfile profile);
    // Writes the editable fields of the profile's row, live or not (an absent value writes NULL), and the update
    // time; never the active flag.
    QCoro::Task<> update(CyclistProfile profile);
    // Merges every live profile into one: the first active one, else the oldest, is kept (and made active); the
    // others' rides move to it and they are retired. Returns the number retired.
    QCoro::Task<int> mergeProfiles();

private:
    AppDatabase& m_database;
    const Clock& m_clock;
};

} // namespace kestrovel
