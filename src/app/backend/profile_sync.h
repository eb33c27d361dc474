#pragma once

#include "backend/signed_in_client.h"
#include "core/clock.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace kestrovel {

class ProfileRepository;

// Keeps the active profile (name, FTP, weight, birth date) alike here and on the service, the newer side winning;
// the kit colour and focus mode stay local. Does nothing signed out. Never fails: every failure is logged (never
// with the token) and the next trigger repeats the exchange.
//
// What the service sends is checked before it is stored: a name the store would refuse (empty or over 60
// characters) keeps the local name ("Ciclista" without one), an FTP below 1 W keeps the local FTP (200 W
// without one), and a weight that is not a finite number keeps the local weight.
//
// Lives on the UI thread; created by the app root, which keeps it for the whole run. Everything passed in (the
// account controller behind `signedIn` too) must outlive it.
class ProfileSync final : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultFtpWatts = 200;
    static constexpr int kMaxNameLength = 60;
    static QString defaultName();

    ProfileSync(ProfileRepository& profiles, SignedInClient signedIn, const Clock& clock, QObject* parent = nullptr);

    // One exchange: true when the local profile was created or changed from the service's copy.
    QCoro::Task<bool> sync();
    // Sends the active profile, stamped with its update time (now when it has none).
    QCoro::Task<> push();

private:
    QCoro::Task<bool> exchange();

    ProfileRepository& m_profiles;
    SignedInClient m_signedIn;
    const Clock& m_clock;
};

} // namespace kestrovel
