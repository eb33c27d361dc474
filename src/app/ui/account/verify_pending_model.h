#pragma once

#include "backend/account_controller.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace kestrovel {

// The texts of the e-mail confirmation screen, in one place for a later translation.
struct VerifyPendingTexts {
    static QString title() { return QStringLiteral("Confirmá tu correo"); }
    static QString recheck() { return QStringLiteral("Ya lo confirmé"); }
    static QString resend() { return QStringLiteral("Reenviar correo"); }
    static QString otherAccount() { return QStringLiteral("Usar otra cuenta"); }
    // What the mail was about, naming the address when there is one.
    static QString message(const QString& email);
    static QString notConfirmedYet()
    {
        return QStringLiteral("Todavía no vemos tu correo confirmado. Revisá tu bandeja.");
    }
    static QString checkFailed() { return QStringLiteral("No se pudo verificar. Revisá tu conexión."); }
    static QString resent() { return QStringLiteral("Te reenviamos el correo de verificación."); }
    static QString resendFailed() { return QStringLiteral("No se pudo reenviar. Probá en un rato."); }
};

// The snack bar after a recheck: nothing when verified (the controller has notified and the root moves on).
std::optional<QString> recheckMessage(VerificationCheck check);

// What the confirmation screen does, without pixels: the rider's address, the busy flag, and the three actions.
// The screen owns it; `accounts` must outlive it. It never chooses the next screen: confirming or signing out
// changes the controller, and the root chooses again on its notification.
class VerifyPendingModel : public QObject {
    Q_OBJECT
public:
    explicit VerifyPendingModel(AccountController& accounts, QObject* parent = nullptr);

    bool isBusy() const { return m_busy; }
    // The signed-in account's address; empty without one.
    QString email() const;
    QString message() const { return VerifyPendingTexts::message(email()); }

    // Asks the service once more. Busy meanwhile; returns the snack bar's text, if any. Ignored (nothing) while
    // busy.
    QCoro::Task<std::optional<QString>> recheck();
    // Sends the mail again. Busy meanwhile; returns the snack bar's text (the service's own refusal text when it
    // gives one). Ignored (nothing) while busy.
    QCoro::Task<std::optional<QString>> resend();
    // Signs out; the root then shows the sign-in screen. Ignored while busy.
    void useAnotherAccount();

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);

    AccountController& m_accounts;
    bool m_busy = false;
};

} // namespace kestrovel
