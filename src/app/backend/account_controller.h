#pragma once

#include "backend/account.h"
#include "backend/backend_client.h"
#include "backend/ride_upload.h"
#include "core/async_mutex.h"
#include "core/observable.h"
#include "core/scheduler.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

class KeychainStorage;

enum class VerificationCheck { Verified, NotVerified, Unanswered };

// Owner of the signed-in account and of the app's one BackendClient. Restores the account at start from the
// keychain (moving an older account file into it), signs in, signs up, adopts a device link, signs out, and keeps
// the e-mail-verified flag current with a heartbeat every 15 s while an account is present. Notifies its
// listeners after every change of account(). Lives on the UI thread; the app root owns it and destroys it at exit,
// after everything that holds a reference to it. Destroying it cancels the heartbeat and closes the client: every
// request in flight fails at once with a NetworkError, so callers awaiting login() and the like see a failure.
// Keychain writes already started go on to their end.
//
// The record is written to the keychain one operation at a time, in the order the operations were started, so a
// write that began before a sign-out can never bring the account back. Nothing here ever logs the token or a
// password.
class AccountController final : public Observable {
    Q_OBJECT
public:
    static constexpr Millis kHeartbeatInterval{15000};
    static QString keychainKey();

    struct Settings {
        QString baseUrl;
        // Where an older build kept the record; read when the keychain holds nothing, never written.
        QString legacyFile;
        Millis connectTimeout = BackendClient::kConnectTimeout;
    };
    // "kestrovel_account.json" in the application's data directory.
    static QString defaultLegacyFile();

    // `keychain` and `scheduler` must outlive the controller.
    AccountController(KeychainStorage& keychain, Scheduler& scheduler, Settings settings, QObject* parent = nullptr);
    ~AccountController() override;

    BackendClient& client() { return m_client; }
    const std::optional<Account>& account() const { return m_account; }

    // Restores a stored account and starts its heartbeat; never fails. Nothing stored: no notification.
    QCoro::Task<> load();
    // Failures propagate unchanged (BackendException, NetworkError, DecodeError, JsonTypeError); the account is
    // then left as it was.
    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> registerAccount(Registration registration);
    // Signs out locally (no request): the record is removed from the keychain and the older file before the
    // notification.
    QCoro::Task<> logout();
    // Without an account, nothing. Failures propagate.
    QCoro::Task<> resendVerification();
    // One heartbeat now, then the account's flag (false when signed out). Never fails.
    QCoro::Task<bool> refreshVerification();
    // One heartbeat now, telling a service that did not answer from one that still says "not verified": a failed
    // beat, or an answer without a boolean flag, is Unanswered and leaves the stored flag alone. An answer is
    // applied as a beat applies it (a change notifies). Signed out: NotVerified, without a request. Never fails.
    QCoro::Task<VerificationCheck> checkVerification();
    // Uploads one ride with its FIT bytes as the signed-in account. Signed out, or a ride without samples: Failed
    // without a request. Never throws; a failure is logged without the token.
    QCoro::Task<RideUploadOutcome> syncSession(RecordedSession ride, QByteArray fit);
    // Adopts an auth answer (token, profile, emailVerified); a member of the wrong type is a JsonTypeError and
    // changes nothing.
    void apply(const ParsedJson& authAnswer);

Q_SIGNALS:
    // The keychain did not store the account: it stays signed in for this run only. Once per failed write.
    void accountNotStored();

private:
    void startHeartbeat();
    // The flag the service answered, or nothing when it did not (or the controller went away meanwhile).
    QCoro::Task<std::optional<bool>> beat();
    void applyVerified(const QString& token, bool verified);
    void persistInBackground(const Account& account);

    KeychainStorage& m_keychain;
    Scheduler& m_scheduler;
    Settings m_settings;
    BackendClient m_client;
    std::optional<Account> m_account;
    TimerHandle m_heartbeat;
    AsyncMutex m_writes;
};

} // namespace kestrovel
