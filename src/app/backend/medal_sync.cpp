#include "backend/medal_sync.h"

#include "backend/backend_client.h"
#include "core/json_read.h"
#include "core/log.h"
#include "data/medal_repository.h"
#include "data/profile_repository.h"
#include "data/session_repository.h"
#include "domain/medal.h"

#include <QPointer>
#include <QSet>

namespace kestrovel {

namespace {

QString describe(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// One tier the service lists, or nothing when the entry is to be skipped: not an object, without a medal id or a
// tier, a medal that does not exist or a tier outside 1 to 64. A member of the wrong type is a JsonTypeError,
// which ends the pull at that entry.
std::optional<MedalGrant> serverTierOf(const ParsedJson& entry, WallTime now)
{
    if (!entry.is_object())
        return std::nullopt;
    const auto medalId = optionalText(entry, "medalId");
    const auto tier = optionalWholeNumber(entry, "tier");
    const auto unlockedAt = optionalTime(entry, "unlockedAt");
    if (!medalId || !tier || !medalById(*medalId) || *tier < 1 || *tier > Medal::kMaxTiers)
        return std::nullopt;
    return MedalGrant{.medalId = *medalId, .tier = int(*tier), .unlockedAt = unlockedAt.value_or(now)};
}

} // namespace

MedalSync::MedalSync(MedalRepository& medals, ProfileRepository& profiles, SessionRepository& sessions,
                     SignedInClient signedIn, const Clock& clock, QObject* parent) :
    Observable(parent),
    m_medals(medals),
    m_profiles(profiles),
    m_sessions(sessions),
    m_signedIn(signedIn),
    m_clock(clock)
{ }

QCoro::Task<> MedalSync::sync()
{
    try {
        co_await exchange();
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Medals: the sync stopped: ") + describe(e));
    } catch (...) {
        logLine(QString::fromUtf8("Medals: the sync stopped."));
    }
}

QCoro::Task<> MedalSync::exchange()
{
    const std::optional<QString> token = m_signedIn.token();
    if (!token)
        co_return;
    QPointer<MedalSync> self(this);
    const std::optional<CyclistProfile> profile = co_await m_profiles.active();
    if (!self || !profile)
        co_return;
    const QString profileId = profile->id;

    try {
        co_await pull(*token, profileId);
    } catch (const std::exception& e) {
        // What was stored before the failure stays; the derivation and the push still run.
        logLine(QString::fromUtf8("Medals: could not fetch the service's medals: ") + describe(e));
    }
    if (!self)
        co_return;
    // A failure here ends the exchange before the push.
    co_await derive(profileId);
    if (!self)
        co_return;
    co_await pushPending();
}

QCoro::Task<> MedalSync::pull(QString token, QString profileId)
{
    QPointer<MedalSync> self(this);
    const ParsedJson answer = co_await m_signedIn.client().medals(token);
    if (!self)
        co_return;
    if (const ParsedJson* unlocks = optionalArray(answer, "unlocks")) {
        for (const ParsedJson& entry : *unlocks) {
            const std::optional<MedalGrant> grant = serverTierOf(entry, m_clock.now());
            if (!grant)
                continue;
            const UnlockOptions confirmed{.synced = true};
            co_await m_medals.unlock(*grant, profileId, confirmed);
            if (!self)
                co_return;
        }
    }
    // Totals of another kind than an object are no totals; a field of the wrong type fails the pull.
    const auto stats = answer.find("stats");
    if (const auto parsed = stats != answer.end() ? RiderStats::tryParse(*stats) : std::nullopt) {
        m_stats = parsed;
        notifyListeners();
    }
}

QCoro::Task<> MedalSync::derive(QString profileId)
{
    QPointer<MedalSync> self(this);
    const HistoryPage all{.profileId = profileId};
    const QList<SessionSummary> history = co_await m_sessions.history(kHistoryLimit, all);
    if (!self)
        co_return;
    const QList<MedalGrant> held = co_await m_medals.allFor(profileId);
    if (!self)
        co_return;
    QSet<QString> keys;
    for (const MedalGrant& grant : held)
        keys.insert(grant.key());
    const QList<MedalGrant> reached = newUnlocks(RiderStats::from(history), keys, m_clock.now());
    for (const MedalGrant& grant : reached) {
        co_await m_medals.unlock(grant, profileId);
        if (!self)
            co_return;
    }
}

QCoro::Task<> MedalSync::push()
{
    try {
        co_await pushPending();
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Medals: could not send the medals: ") + describe(e));
    } catch (...) {
        logLine(QString::fromUtf8("Medals: could not send the medals."));
    }
}

QCoro::Task<> MedalSync::pushPending()
{
    const std::optional<QString> token = m_signedIn.token();
    if (!token)
        co_return;
    QPointer<MedalSync> self(this);
    PendingMedals pending = co_await m_medals.pending();
    if (!self || pending.isEmpty())
        co_return;
    std::vector<MedalTierUpload> unlocks;
    for (const MedalGrant& grant : pending.grants)
        unlocks.push_back({.medalId = grant.medalId, .tier = grant.tier, .unlockedAt = grant.unlockedAt});
    try {
        co_await m_signedIn.client().saveMedals(*token, std::move(unlocks));
    } catch (const std::exception& e) {
        // The tiers stay pending for the next push.
        logLine(QString::fromUtf8("Medals: the service did not take the medals: ") + describe(e));
        co_return;
    }
    if (!self)
        co_return;
    co_await m_medals.markAllSynced(std::move(pending));
}

} // namespace kestrovel
