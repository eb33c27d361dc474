/*
 * Supplies the wording and the actions behind the e-mail confirmation screen. One busy flag guards
 * them: recheck() and resend() raise it before they wait on the account controller and lower it
 * afterwards, and a call made in between does nothing. Both hand back the text to show, where no
 * text means there is nothing to say.
 */
#include "ui/account/verify_pending_model.h"

#include "backend/backend_exception.h"

#include <QPointer>

namespace kestrovel {

QString VerifyPendingTexts::message(const QString& email)
{
    if (email.isEmpty())
        return QStringLiteral("Te mandamos un correo con un enlace para activar tu cuenta. Confirmalo para entrar.");
    return QStringLiteral("Te mandamos un correo a ") + email
         + QStringLiteral(" con un enlace para activar tu cuenta. Confirmalo para entrar.");
}

std::optional<QString> recheckMessage(VerificationCheck check)
{
    switch (check) {
    case VerificationCheck::Verified:
        return std::nullopt;
    case VerificationCheck::NotVerified:
        return VerifyPendingTexts::notConfirmedYet();
    case VerificationCheck::Unanswered:
        return VerifyPendingTexts::checkFailed();
    }
    // Reached by a value that none of the cases names; it reads as a failed check.
    return VerifyPendingTexts::checkFailed();
}

VerifyPendingModel::VerifyPendingModel(AccountController& accounts, QObject* parent) :
    QObject(parent),
    m_accounts(accounts)
{ }

QString VerifyPendingModel::email() const
{
    return m_accounts.account() ? m_accounts.account()->email : QString();
}

QCoro::Task<std::optional<QString>> VerifyPendingModel::recheck()
{
    if (m_busy)
        co_return std::nullopt;
    QPointer<VerifyPendingModel> self(this);
    setBusy(true);
    const VerificationCheck check = co_await m_accounts.checkVerification();
    // The model may be destroyed during the wait, so the flag is touched only through the guarded
    // pointer. The answer sits in a local and can still be returned.
    if (self)
        setBusy(false);
    co_return recheckMessage(check);
}

QCoro::Task<std::optional<QString>> VerifyPendingModel::resend()
{
    if (m_busy)
        co_return std::nullopt;
    QPointer<VerifyPendingModel> self(this);
    setBusy(true);
    // Stands if the send succeeds; either handler below replaces it.
    QString message = VerifyPendingTexts::resent();
    try {
        co_await m_accounts.resendVerification();
    } catch (const BackendException& refusal) {
        message = refusal.error();
    } catch (...) {
        message = VerifyPendingTexts::resendFailed();
    }
    if (self)
        setBusy(false);
    co_return message;
}

void VerifyPendingModel::useAnotherAccount()
{
    if (m_busy)
        return;
    // Not awaited: the controller outlives this screen and notifies the root once the record is removed.
    m_accounts.logout();
}

void VerifyPendingModel::setBusy(bool busy)
{
    // Setting the value it already has emits nothing.
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

} // namespace kestrovel
