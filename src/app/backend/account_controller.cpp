#include "backend/account_controller.h"

#include "core/json_read.h"
#include "core/log.h"
#include "domain/recorded_session.h"
#include "platform/keychain_storage.h"

#include <QFile>
#include <QPointer>
#include <QStandardPaths>

namespace kestrovel {

namespace {

// What the keychain holds after a sign-out whose delete it refused: no account, and no reason to look further.
const QString kSignedOut;

QString describe(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

std::optional<QString> readLegacyFile(const QString& path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(QStringLiteral("Account: could not open the older account file."));
        return std::nullopt;
    }
    try {
        return decodeUtf8Strict(file.readAll());
    } catch (const DecodeError&) {
        logLine(QStringLiteral("Account: the older account file is not UTF-8 text."));
        return std::nullopt;
    }
}

void deleteLegacyFile(const QString& path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return;
    if (!QFile::remove(path))
        logLine(QStringLiteral("Account: could not delete the older account file."));
}

// The raw write of the record. Waits for its turn first, so writes and removals finish in the order they were
// started. Uses only its arguments after the first suspension: the controller may be gone by then.
QCoro::Task<> writeRecord(AsyncMutex& writes, KeychainStorage* keychain, QString legacyFile, Account account)
{
    auto turn = co_await writes.lock();
    co_await keychain->write(AccountController::keychainKey(), toQString(toJson(account).dump()));
    deleteLegacyFile(legacyFile);
}

QCoro::Task<> removeRecord(AsyncMutex& writes, KeychainStorage* keychain, QString legacyFile)
{
    auto turn = co_await writes.lock();
    const QString key = AccountController::keychainKey();
    bool removed = false;
    for (int attempt = 1; attempt <= 2 && !removed; ++attempt) {
        try {
            co_await keychain->remove(key);
            removed = true;
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Account: the keychain did not delete the account (attempt %1): %2")
                        .arg(attempt)
                        .arg(describe(e)));
        }
    }
    if (!removed) {
        // A refused delete must not let the next start restore the account: overwrite the entry instead.
        bool overwritten = false;
        try {
            co_await keychain->write(key, kSignedOut);
            overwritten = true;
        } catch (const std::exception& e) {
            logLine(
                QStringLiteral("Account: the keychain would not overwrite the account either: %1").arg(describe(e)));
        }
        if (overwritten)
            logLine(QStringLiteral("Account: the account is marked as signed out in the keychain."));
    }
    deleteLegacyFile(legacyFile);
}

} // namespace

QString AccountController::keychainKey()
{
    return QStringLiteral("kestrovel_account");
}

QString AccountController::defaultLegacyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
         + QStringLiteral("/kestrovel_account.json");
}

AccountController::AccountController(KeychainStorage& keychain, Scheduler& scheduler, Settings settings,
                                     QObject* parent) :
    Observable(parent),
    m_keychain(keychain),
    m_scheduler(scheduler),
    m_settings(std::move(settings)),
    m_client(m_settings.baseUrl, scheduler, m_settings.connectTimeout)
{ }

AccountController::~AccountController()
{
    // Requests still in flight end here, while every member is alive: QPointers to this are cleared only later, in
    // ~QObject, so the coroutines that resume now still find it. That is harmless: each request fails, and no
    // coroutine here changes anything or notifies after a failed request.
    m_heartbeat.cancel();
    m_client.close();
}

QCoro::Task<> AccountController::load()
{
    QPointer<AccountController> self(this);
    std::optional<QString> stored;
    try {
        stored = co_await m_keychain.read(keychainKey());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Account: could not read the keychain: %1").arg(describe(e)));
    }
    if (!self)
        co_return;
    if (stored && *stored == kSignedOut) {
        // Signed out on a keychain that refused the delete: nothing to restore, and the older file is stale too.
        deleteLegacyFile(m_settings.legacyFile);
        co_return;
    }

    bool fromLegacyFile = false;
    if (!stored) {
        stored = readLegacyFile(m_settings.legacyFile);
        fromLegacyFile = stored.has_value();
    }
    if (!stored)
        co_return;

    Account account;
    try {
        account = accountFromJson(parseJsonObject(stored->toUtf8()));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Account: the stored account could not be read: %1").arg(describe(e)));
        co_return;
    }
    m_account = account;

    if (fromLegacyFile) {
        bool moved = false;
        try {
            co_await writeRecord(m_writes, &m_keychain, m_settings.legacyFile, account);
            moved = true;
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Account: could not move the account into the keychain; the file stays for the next "
                                   "start: %1")
                        .arg(describe(e)));
        }
        if (!self)
            co_return;
        if (moved)
            logLine(QStringLiteral("Account: the older file's account moved into the keychain."));
        // Signed in or out meanwhile: that newer state stands.
        if (m_account != account)
            co_return;
    }
    startHeartbeat();
    notifyListeners();
}

QCoro::Task<> AccountController::login(QString email, QString password)
{
    QPointer<AccountController> self(this);
    const ParsedJson answer = co_await m_client.login(std::move(email), std::move(password));
    if (!self)
        co_return;
    apply(answer);
}

QCoro::Task<> AccountController::registerAccount(Registration registration)
{
    QPointer<AccountController> self(this);
    const ParsedJson answer = co_await m_client.registerAccount(std::move(registration));
    if (!self)
        co_return;
    apply(answer);
}

void AccountController::apply(const ParsedJson& authAnswer)
{
    m_account = accountFromAuthAnswer(authAnswer);
    persistInBackground(*m_account);
    startHeartbeat();
    notifyListeners();
}

QCoro::Task<> AccountController::logout()
{
    QPointer<AccountController> self(this);
    m_account.reset();
    m_heartbeat.cancel();
    co_await removeRecord(m_writes, &m_keychain, m_settings.legacyFile);
    if (!self)
        co_return;
    notifyListeners();
}

QCoro::Task<> AccountController::resendVerification()
{
    if (!m_account)
        co_return;
    co_await m_client.resendVerification(m_account->token);
}

QCoro::Task<bool> AccountController::refreshVerification()
{
    QPointer<AccountController> self(this);
    co_await beat();
    if (!self || !m_account)
        co_return false;
    co_return m_account->emailVerified;
}

QCoro::Task<VerificationCheck> AccountController::checkVerification()
{
    if (!m_account)
        co_return VerificationCheck::NotVerified;
    const std::optional<bool> answered = co_await beat();
    if (!answered)
        co_return VerificationCheck::Unanswered;
    co_return *answered ? VerificationCheck::Verified : VerificationCheck::NotVerified;
}

QCoro::Task<RideUploadOutcome> AccountController::syncSession(RecordedSession ride, QByteArray fit)
{
    if (!m_account || ride.samples.empty())
        co_return RideUploadOutcome::Failed;
    const QString id = ride.id;
    Json body = rideUploadBody(ride, fit);
    std::exception_ptr failure;
    QString reason;
    try {
        co_await m_client.uploadSession(m_account->token, std::move(body));
    } catch (const std::exception& e) {
        failure = std::current_exception();
        reason = describe(e);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only locals from here: the controller may be gone.
    if (!failure)
        co_return RideUploadOutcome::Accepted;
    const RideUploadOutcome outcome = uploadOutcomeOf(failure);
    const bool refused = outcome == RideUploadOutcome::Refused;
    logLine(QString::fromUtf8("Upload: session %1 was not uploaded (%2): %3")
                .arg(id, QString::fromUtf8(refused ? "refused" : "retried later"), reason));
    co_return outcome;
}

void AccountController::startHeartbeat()
{
    m_heartbeat.cancel();
    if (!m_account)
        return;
    m_heartbeat = m_scheduler.periodic(kHeartbeatInterval, [this] { beat(); });
    beat();
}

QCoro::Task<std::optional<bool>> AccountController::beat()
{
    if (!m_account)
        co_return std::nullopt;
    QPointer<AccountController> self(this);
    const QString token = m_account->token;
    std::optional<bool> verified;
    try {
        const ParsedJson answer = co_await m_client.heartbeat(token);
        // Only a boolean counts; anything else in the answer is ignored.
        if (const auto it = answer.find("emailVerified"); it != answer.end() && it->is_boolean())
            verified = it->get<bool>();
    } catch (...) {
        // A missed beat is repeated by the next one.
    }
    if (!self || !verified)
        co_return std::nullopt;
    applyVerified(token, *verified);
    co_return verified;
}

void AccountController::applyVerified(const QString& token, bool verified)
{
    // The answer speaks for the account whose token it was sent with, and for no other.
    if (!m_account || m_account->token != token || m_account->emailVerified == verified)
        return;
    m_account = m_account->copyWith(verified);
    persistInBackground(*m_account);
    notifyListeners();
}

void AccountController::persistInBackground(const Account& account)
{
    [](QPointer<AccountController> self, AsyncMutex& writes, KeychainStorage* keychain, QString legacyFile,
       Account record) -> QCoro::Task<> {
        try {
            co_await writeRecord(writes, keychain, std::move(legacyFile), std::move(record));
        } catch (const std::exception& e) {
            // The account stays in use for this run; the next start will not find it.
            logLine(QStringLiteral("Account: could not store the account in the keychain: %1").arg(describe(e)));
            if (self)
                Q_EMIT self->accountNotStored();
        }
    }(this, m_writes, &m_keychain, m_settings.legacyFile, account);
}

} // namespace kestrovel
