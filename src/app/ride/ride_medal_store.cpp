/*
 * Runs a ride's grants through two injected callables, one unlock at a time and then a single
 * push, logging each failure at the step where it arose.
 */
#include "ride/ride_medal_store.h"

#include "backend/medal_sync.h"
#include "core/log.h"
#include "data/medal_repository.h"

#include <exception>

namespace kestrovel {

namespace {

// Rethrowing is how the held exception's type is recovered; `failure` must not be null, which both
// callers check first.
QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

// Taken by value so the coroutine frame owns both across suspensions, after the caller's list is
// gone.
QCoro::Task<> storeRideGrants(QList<MedalGrant> grants, RideMedalStore store)
{
    for (const MedalGrant& grant : grants) {
        std::exception_ptr failure;
        try {
            co_await store.unlock(grant);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            logLine(QStringLiteral("Could not store medal tier %1: %2").arg(grant.key(), failureText(failure)));
    }
    std::exception_ptr failure;
    try {
        co_await store.push();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logLine(QStringLiteral("Could not push the ride's medal tiers: %1").arg(failureText(failure)));
}

RideMedalStore rideMedalStore(MedalRepository& medals, MedalSync& sync, QString profileId)
{
    // `profileId` is copied into the closure, while `medals` and `sync` are held by reference.
    return {.unlock = [&medals, profileId](MedalGrant grant) { return medals.unlock(std::move(grant), profileId); },
            .push = [&sync] { return sync.push(); }};
}

std::function<void(const QList<MedalGrant>&)> rideMedalUnlockHandler(RideMedalStore store)
{
    return [store = std::move(store)](const QList<MedalGrant>& grants) {
        // An empty list would still reach the push. The dropped task runs on by itself, with its
        // own copy of `store`.
        if (!grants.isEmpty())
            storeRideGrants(grants, store);
    };
}

} // namespace kestrovel
