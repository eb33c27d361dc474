#pragma once

#include "data/app_database.h"
#include "data/medal_repository.h"
#include "data/profile_repository.h"
#include "data/session_repository.h"
#include "fake_network_reachability.h"
#include "signed_in_fixture.h"

#include <QTemporaryDir>

#include <memory>

namespace kestrovel::test {

// The stand-in service, a signed-out AccountController and a fresh database with its three stores, all on the
// same fake time.
class ExchangeFixture : public SignedInFixture {
protected:
    void SetUp() override
    {
        SignedInFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<AppDatabase>(dir.filePath(QStringLiteral("kestrovel.sqlite")));
        profiles = std::make_unique<ProfileRepository>(*db, clock);
        sessions = std::make_unique<SessionRepository>(*db, clock);
        medals = std::make_unique<MedalRepository>(*db, clock);
    }

    // The rider's profile, created as the app would; returns its id.
    QString createProfile(const QString& name = QStringLiteral("Bea"), int ftpWatts = 250,
                          std::optional<double> weightKg = std::nullopt)
    {
        return run(profiles->create(NewProfile{.name = name, .ftpWatts = ftpWatts, .weightKg = weightKg})).value().id;
    }
    std::optional<CyclistProfile> activeProfile() { return run(profiles->active()).value(); }
    void save(const RecordedSession& ride, const QString& profileId) { run(sessions->save(ride, profileId)).value(); }
    QStringList pendingRides() { return run(sessions->pendingSyncIds()).value(); }

    QTemporaryDir dir;
    FakeNetworkReachability network;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<ProfileRepository> profiles;
    std::unique_ptr<SessionRepository> sessions;
    std::unique_ptr<MedalRepository> medals;
};

} // namespace kestrovel::test
