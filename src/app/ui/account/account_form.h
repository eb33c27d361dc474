#pragma once

#include "backend/backend_client.h"
#include "core/observable.h"

#include <QString>

#include <optional>

namespace kestrovel {

// Sign in to an existing account, or create one.
enum class AccountMode { SignIn, SignUp };

// The password rule of sign-up: at least 10 characters with an ASCII lower-case letter, capital and digit; other
// characters count toward the length only. Tested as typed, never trimmed.
bool isStrongPassword(const QString& password);
// The user-name rule: blanks and leading "@" removed, lower-cased, then a letter and 2 to 19 letters, digits or "_".
bool isValidUsername(const QString& username);
// The user name as sent: trimmed, without its leading "@", its capitals kept.
QString usernameToSend(const QString& username);
// The FTP text read as a whole number (surrounding blanks allowed), 220 when it is not one.
int ftpFromText(const QString& text);

// What the form asks the account controller for once it has passed validation.
struct AccountRequest {
    AccountMode mode = AccountMode::SignIn;
    QString email;
    QString password;
    // Filled in sign-up mode only.
    Registration registration;
};

// The state and texts of the sign-in / sign-up screen, without any widget: mode, the five fields, busy and the
// error under the form. Notifies after every change. The screen renders it and runs its requests.
class AccountForm final : public Observable {
    Q_OBJECT
public:
    static constexpr int kColumnMaxWidth = 380;
    static constexpr int kMainButtonHeight = 48;
    static constexpr int kBrandSize = 44;
    static constexpr int kSignUpNoticeSeconds = 5;
    static inline const QString kInitialFtp = QStringLiteral("220");

    // UI texts, kept here so a later localisation can take them over.
    static QString titleText(AccountMode mode);
    static QString headlineText(AccountMode mode);
    static QString mainButtonText(AccountMode mode);
    static QString switchButtonText(AccountMode mode);
    static QString nameLabel() { return QStringLiteral("Nombre"); }
    static QString usernameLabel() { return QStringLiteral("Nombre de usuario"); }
    static QString usernamePrefix() { return QStringLiteral("@"); }
    static QString emailLabel() { return QStringLiteral("Email"); }
    static QString passwordLabel() { return QStringLiteral("Contraseña"); }
    static QString ftpLabel() { return QStringLiteral("FTP (watts)"); }
    static QString phoneButtonText() { return QStringLiteral("Entrar con el teléfono"); }
    static QString usernameRuleText();
    static QString passwordRuleText();
    static QString ftpTooLowText();
    static QString networkFailureText();
    static QString signUpNoticeText(const QString& trimmedEmail);

    explicit AccountForm(QObject* parent = nullptr);

    AccountMode mode() const { return m_mode; }
    bool isSignUp() const { return m_mode == AccountMode::SignUp; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }

    const QString& email() const { return m_email; }
    const QString& password() const { return m_password; }
    const QString& name() const { return m_name; }
    const QString& username() const { return m_username; }
    const QString& ftp() const { return m_ftp; }
    void setEmail(const QString& text);
    void setPassword(const QString& text);
    void setName(const QString& text);
    void setUsername(const QString& text);
    void setFtp(const QString& text);

    // Flips the mode and clears the error; the fields keep what was typed. Nothing while busy.
    void switchMode();

    // Validates first, so a refusal never leaves the form busy: a refusal sets its message and answers nothing;
    // otherwise the form turns busy, the error clears, and the request to send comes back. Nothing while busy.
    std::optional<AccountRequest> beginSubmit();
    // The request ended; `error` is the text to show under the form, none on success.
    void finishSubmit(std::optional<QString> error);

private:
    void setError(std::optional<QString> error);
    void clearErrorOnEdit();

    AccountMode m_mode = AccountMode::SignIn;
    bool m_busy = false;
    std::optional<QString> m_error;
    QString m_email;
    QString m_password;
    QString m_name;
    QString m_username;
    QString m_ftp = kInitialFtp;
};

} // namespace kestrovel
