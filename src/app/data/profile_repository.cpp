/*
 * Keeps the rider's profile, with one live profile active at a time as the aim. Creating edits a
 * live profile when there is one and inserts only when there is none, while merging folds several
 * live profiles into one and moves their rides to it. Both do their lookups and writes inside a
 * single transaction job, so no other job can change the rows in between. A retired profile keeps
 * its row and is marked by `deleted_at`, which the lookups filter on.
 */
#include "data/profile_repository.h"

#include "core/uuid.h"
#include "data/app_database.h"

#include <algorithm>
#include <limits>

namespace kestrovel {

namespace {

SqlStatement activeProfile()
{
    // No ordering: of several active rows, the first that SQLite returns.
    return {QStringLiteral("SELECT * FROM profiles WHERE is_active = 1 AND deleted_at IS NULL LIMIT 1")};
}

SqlStatement liveProfiles()
{
    // Oldest first, with `rowid` settling equal creation times, so createIn() and consolidateIn()
    // both fall back to the same profile when none is active.
    return {QStringLiteral("SELECT * FROM profiles WHERE deleted_at IS NULL ORDER BY created_at ASC, rowid ASC")};
}

SqlWhere byId(const QString& id)
{
    return {QStringLiteral("id = ?"), {id}};
}

// Matches deleted rows too, unlike activeProfile().
SqlWhere activeRows()
{
    return {QStringLiteral("is_active = 1")};
}

SqlWhere ridesOf(const QString& profileId)
{
    return {QStringLiteral("profile_id = ?"), {profileId}};
}

// What the row will hold: whole seconds.
WallTime asStored(WallTime t)
{
    return fromUnixSeconds(toUnixSeconds(t));
}

// Example for the colour: -16776961 and 4278190335 both have the low 32 bits 0xFF0000FF and so
// give the same value.
CyclistProfile toDomain(const Profile& row)
{
    return {.id = row.id,
            .name = row.name,
            .ftpWatts
            = int(std::clamp<qint64>(row.ftpWatts, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())),
            .weightKg = row.weightKg,
            .birthDate = row.birthDate,
            // The low 32 bits are the ARGB value, whether it was written signed or unsigned.
            .kitColor = row.kitColor ? std::optional<quint32>(quint32(*row.kitColor & 0xFFFFFFFF)) : std::nullopt,
            .focusMode = row.focusMode,
            .isActive = row.isActive,
            .updatedAt = row.updatedAt};
}

std::optional<CyclistProfile> firstProfile(const QList<SqlRow>& rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    return toDomain(profileFromRow(rows.front()));
}

// Leaves out the active flag, so an ordinary edit cannot switch profiles; createIn() adds it where
// it is needed. The colour is widened from unsigned, so it is written as a non-negative number
// even if the row held a negative one.
ProfilesCompanion editableFields(const CyclistProfile& profile, WallTime now)
{
    return {.updatedAt = now,
            .name = profile.name,
            .ftpWatts = qint64(profile.ftpWatts),
            .weightKg = profile.weightKg,
            .birthDate = profile.birthDate,
            .kitColor = profile.kitColor ? std::optional<qint64>(*profile.kitColor) : std::nullopt,
            .focusMode = profile.focusMode};
}

// The lookup and the write are one job, so two overlapping creates cannot both insert.
CyclistProfile createIn(SqlTransaction& tx, const NewProfile& wanted, const QString& newId, WallTime now)
{
    // An active profile is preferred; failing that, the oldest live one is taken. Only when both
    // lookups come back empty is a new row inserted.
    std::optional<CyclistProfile> existing = firstProfile(tx.select(activeProfile()));
    if (!existing)
        existing = firstProfile(tx.select(liveProfiles()));
    if (existing) {
        // Starts from the existing profile because the request carries no colour or focus mode;
        // these keep their stored values, as does the id that the rides refer to.
        CyclistProfile edited = existing->copyWith({.name = wanted.name,
                                                    .ftpWatts = wanted.ftpWatts,
                                                    .weightKg = wanted.weightKg,
                                                    .birthDate = wanted.birthDate});
        ProfilesCompanion fields = editableFields(edited, now);
        // A live profile that nobody made active would leave active() empty for good.
        if (!edited.isActive) {
            fields.isActive = true;
            edited.isActive = true;
        }
        tx.update(fields, byId(edited.id));
        // The caller gets the time that a later read would give, without the fraction of a second
        // that the column drops.
        edited.updatedAt = asStored(now);
        return edited;
    }

    // No live profile exists at this point, so only deleted rows still flagged active can match.
    tx.update(ProfilesCompanion{.updatedAt = now, .isActive = false}, activeRows());
    ProfilesCompanion row = ProfilesCompanion::forInsert(newId, now, now, wanted.name, wanted.ftpWatts);
    row.weightKg = wanted.weightKg;
    row.birthDate = wanted.birthDate;
    row.isActive = true;
    tx.insert(row);
    return {.id = newId,
            .name = wanted.name,
            .ftpWatts = wanted.ftpWatts,
            .weightKg = wanted.weightKg,
            .birthDate = wanted.birthDate,
            .isActive = true};
}

// Returns how many profiles were retired. Example: of A (oldest, inactive), B (active) and C
// (inactive), B is kept, the rides of A and C move to it, and the result is 2. A lone profile is
// only made active if it was not, and the result is 0.
int consolidateIn(SqlTransaction& tx, WallTime now)
{
    QList<CyclistProfile> live;
    for (const SqlRow& row : tx.select(liveProfiles()))
        live.append(toDomain(profileFromRow(row)));
    if (live.isEmpty())
        return 0;
    // The list is oldest first, so of several active profiles the oldest is kept; the loop below
    // clears the flag on the others.
    const auto firstActive = std::find_if(live.cbegin(), live.cend(),
                                          [](const CyclistProfile& p) { return p.isActive; });
    const CyclistProfile kept = firstActive != live.cend() ? *firstActive : live.front();

    int retired = 0;
    for (const CyclistProfile& profile : std::as_const(live)) {
        if (profile.id == kept.id)
            continue;
        // Rides the rider deleted move too; their sync state stays, so nothing is uploaded again.
        tx.update(SessionsCompanion{.updatedAt = now, .profileId = kept.id}, ridesOf(profile.id));
        tx.update(ProfilesCompanion{.updatedAt = now, .deletedAt = now, .isActive = false}, byId(profile.id));
        ++retired;
    }
    // Reached with an inactive profile only when no live one was active, so exactly one live
    // profile is active afterwards.
    if (!kept.isActive)
        tx.update(ProfilesCompanion{.updatedAt = now, .isActive = true}, byId(kept.id));
    return retired;
}

} // namespace

ProfileRepository::ProfileRepository(AppDatabase& database, const Clock& clock) : m_database(database), m_clock(clock)
{ }

QCoro::Task<std::optional<CyclistProfile>> ProfileRepository::active()
{
    co_return firstProfile(co_await m_database.select(activeProfile()));
}

std::unique_ptr<Watched<std::optional<CyclistProfile>>> ProfileRepository::watchActive()
{
    return std::make_unique<Watched<std::optional<CyclistProfile>>>(m_database.watch(activeProfile()), &firstProfile);
}

QCoro::Task<CyclistProfile> ProfileRepository::create(NewProfile profile)
{
    // Named, not a temporary of the co_await: GCC 12 would destroy the lambda twice.
    auto action = [profile, id = newUuidV4(), now = m_clock.now()](SqlTransaction& tx) {
        return createIn(tx, profile, id, now);
    };
    co_return co_await m_database.transaction(std::move(action));
}

QCoro::Task<> ProfileRepository::update(CyclistProfile profile)
{
    // The update time comes from the clock, not from the passed profile, and the profile's own
    // `isActive` is ignored. An id with no row changes nothing.
    co_await m_database.update(editableFields(profile, m_clock.now()), byId(profile.id));
}

QCoro::Task<int> ProfileRepository::mergeProfiles()
{
    // The time is read once here, so every ride and profile the merge touches gets the same stamp.
    auto action = [now = m_clock.now()](SqlTransaction& tx) { return consolidateIn(tx, now); };
    co_return co_await m_database.transaction(std::move(action));
}

} // namespace kestrovel
