/*
 * Brings the local profile and the service's copy to the same state, the later update time
 * deciding the direction. sync() is a shell around exchange() that turns exceptions into a log
 * line and false. exchange() reads the local profile, fetches the service's, and then creates,
 * updates, or leaves the sending to push(), which can also be called on its own. The object may be
 * destroyed while either coroutine is suspended, so both hold a QPointer to it.
 */
#include "backend/profile_sync.h"

#include "backend/backend_client.h"
#include "core/json_read.h"
#include "core/log.h"
#include "core/numbers.h"
#include "data/profile_repository.h"

#include <QPointer>

#include <cmath>

namespace kestrovel {

namespace {

// The service's copy: as an edit, empty where it sends nothing or nothing the store may keep, and its time.
struct ServerProfile {
    ProfileEdit edit;
    std::optional<WallTime> updatedAt;
};

// A member of the wrong type is a JsonTypeError: the exchange then ends before anything is stored or sent.
ServerProfile serverProfileOf(const ParsedJson& answer)
{
    ServerProfile profile;
    ProfileEdit& edit = profile.edit;
    edit.name = optionalText(answer, "name");
    // An empty field in the edit means "no change", so resetting the name is enough to keep the
    // local one. The length counts UTF-16 units: 60 pass, 61 do not.
    if (edit.name && (edit.name->isEmpty() || edit.name->size() > ProfileSync::kMaxNameLength)) {
        logLine(QStringLiteral("Profile: the service's name cannot be stored; the local one stays."));
        edit.name.reset();
    }
    // The bound is tested before the cut to int, so 0.9 counts as absent; NaN fails the comparison
    // too.
    if (const auto ftp = optionalNumber(answer, "ftpWatts"); ftp && *ftp >= 1.0)
        edit.ftpWatts = truncToInt(*ftp);
    if (const auto weight = optionalNumber(answer, "weightKg"); weight && std::isfinite(*weight))
        edit.weightKg = weight;
    edit.birthDate = optionalTime(answer, "birthDate");
    profile.updatedAt = optionalTime(answer, "updatedAt");
    return profile;
}

QString describe(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

QString ProfileSync::defaultName()
{
    return QStringLiteral("Ciclista");
}

ProfileSync::ProfileSync(ProfileRepository& profiles, SignedInClient signedIn, const Clock& clock, QObject* parent) :
    QObject(parent),
    m_profiles(profiles),
    m_signedIn(signedIn),
    m_clock(clock)
{ }

// False covers a failure and a plain send alike; a caller learns only whether to reload the local
// profile.
QCoro::Task<bool> ProfileSync::sync()
{
    try {
        co_return co_await exchange();
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Profile: the sync stopped: ") + describe(e));
    } catch (...) {
        logLine(QString::fromUtf8("Profile: the sync stopped."));
    }
    co_return false;
}

QCoro::Task<bool> ProfileSync::exchange()
{
    if (!m_signedIn.isSignedIn())
        co_return false;
    QPointer<ProfileSync> self(this);
    const std::optional<CyclistProfile> local = co_await m_profiles.active();
    if (!self)
        co_return false;
    // Read after the wait, because the rider may have signed out during the database read.
    const std::optional<QString> token = m_signedIn.token();
    if (!token)
        co_return false;

    ParsedJson answer;
    try {
        answer = co_await m_signedIn.client().profile(*token);
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Profile: could not fetch the service's profile: ") + describe(e));
        co_return false;
    }
    if (!self)
        co_return false;
    // Outside the try above on purpose: a JsonTypeError goes up to sync() before anything has been
    // written.
    const ServerProfile server = serverProfileOf(answer);

    // Values are built in locals: GCC 12 mishandles temporaries inside a co_await expression.
    if (!local) {
        NewProfile created{
            .name = server.edit.name.value_or(defaultName()),
            .ftpWatts = server.edit.ftpWatts.value_or(kDefaultFtpWatts),
            .weightKg = server.edit.weightKg,
            .birthDate = server.edit.birthDate,
        };
        co_await m_profiles.create(std::move(created));
        co_return true;
    }
    // A dated service copy beats an undated local one. Equal times, or a service copy without a
    // time, fall through to push().
    if (server.updatedAt && (!local->updatedAt || *server.updatedAt > *local->updatedAt)) {
        // Absent members keep the local values: a null weight never clears the local one.
        CyclistProfile updated = local->copyWith(server.edit);
        co_await m_profiles.update(std::move(updated));
        co_return true;
    }
    co_await push();
    co_return false;
}

QCoro::Task<> ProfileSync::push()
{
    if (!m_signedIn.isSignedIn())
        co_return;
    QPointer<ProfileSync> self(this);
    std::optional<CyclistProfile> profile;
    try {
        // Read again instead of passed in, so an edit saved since exchange() looked is the one
        // sent.
        profile = co_await m_profiles.active();
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Profile: could not read the profile to send it: ") + describe(e));
        co_return;
    }
    if (!self || !profile)
        co_return;
    const std::optional<QString> token = m_signedIn.token();
    if (!token)
        co_return;
    ProfileUpload upload{
        .name = profile->name,
        .ftpWatts = profile->ftpWatts,
        .weightKg = profile->weightKg,
        .birthDate = profile->birthDate,
        .updatedAt = profile->updatedAt.value_or(m_clock.now()),
    };
    try {
        co_await m_signedIn.client().saveProfile(*token, std::move(upload));
    } catch (const std::exception& e) {
        logLine(QString::fromUtf8("Profile: could not send the profile: ") + describe(e));
    }
}

} // namespace kestrovel
