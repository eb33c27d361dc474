#pragma once

#include "backend/signed_in_client.h"
#include "core/clock.h"
#include "core/observable.h"
#include "domain/rider_stats.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

class MedalRepository;
class ProfileRepository;
class SessionRepository;

// Keeps the medal tiers alike here and on the service: takes the tiers the service knows (stored as confirmed),
// derives further tiers from the whole local ride history, sends every tier the service has not confirmed, and
// holds the service's lifetime totals for the achievements board. Does nothing signed out or without an active
// profile. Never fails: every failure is logged (never with the token) and the next trigger repeats the exchange;
// tiers that were not sent stay pending.
//
// Notifies its listeners when it takes new totals from the service. Lives on the UI thread; created by the app
// root, which keeps it for the whole run and destroys it at exit, before the account controller and the database.
// Everything passed in must outlive it. Destroying it during an exchange is safe: the exchange stops at its next
// step, so nothing more is sent, stored or notified; tiers not yet confirmed stay pending for the next run.
class MedalSync final : public Observable {
    Q_OBJECT
public:
    // The whole history: more rides than this do not exist on one computer.
    static constexpr qint64 kHistoryLimit = 100000;

    MedalSync(MedalRepository& medals, ProfileRepository& profiles, SessionRepository& sessions,
              SignedInClient signedIn, const Clock& clock, QObject* parent = nullptr);

    // The service's lifetime totals; none until it has sent them.
    const std::optional<RiderStats>& stats() const { return m_stats; }

    // Pull, derive, push.
    QCoro::Task<> sync();
    // Sends every tier the service has not confirmed and marks those as confirmed once it has them.
    QCoro::Task<> push();

private:
    QCoro::Task<> exchange();
    QCoro::Task<> pull(QString token, QString profileId);
    QCoro::Task<> derive(QString profileId);
    QCoro::Task<> pushPending();

    MedalRepository& m_medals;
    ProfileRepository& m_profiles;
    SessionRepository& m_sessions;
    SignedInClient m_signedIn;
    const Clock& m_clock;
    std::optional<RiderStats> m_stats;
};

} // namespace kestrovel
