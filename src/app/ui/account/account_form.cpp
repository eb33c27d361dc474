/*
 * Holds the state behind a sign-in and sign-up form: the typed texts, the mode, a busy flag and an
 * error message. beginSubmit() either stores an error and returns nothing, or marks the form busy
 * and returns the request to send. finishSubmit() must follow each returned request, because until
 * then another submission or a mode switch is ignored. Listeners are notified when the mode, the
 * busy flag or the error is updated, not for typed text alone.
 */
#include "ui/account/account_form.h"

#include <QRegularExpression>

namespace kestrovel {

bool isStrongPassword(const QString& password)
{
    if (password.size() < 10)
        return false;
    bool lower = false;
    bool upper = false;
    bool digit = false;
    for (const QChar c : password) {
        // Only ASCII letters and digits satisfy a class: "Ñ" adds to the length but does not count
        // as an upper-case letter. "Abcdefghi1" passes with exactly 10 characters.
        const char16_t u = c.unicode();
        lower = lower || (u >= u'a' && u <= u'z');
        upper = upper || (u >= u'A' && u <= u'Z');
        digit = digit || (u >= u'0' && u <= u'9');
    }
    return lower && upper && digit;
}

namespace {
// Removes the whole run of leading signs: "@@ana" becomes "ana", and "@" alone becomes empty.
QString withoutLeadingAts(QString text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at) == QLatin1Char('@'))
        ++at;
    return text.mid(at);
}
} // namespace

bool isValidUsername(const QString& username)
{
    // One letter plus 2 to 19 more characters gives the 3 to 20 that usernameRuleText() promises;
    // change both together.
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9_]{2,19}$"));
    return pattern.match(withoutLeadingAts(username.trimmed()).toLower()).hasMatch();
}

QString usernameToSend(const QString& username)
{
    // Same clean-up as in isValidUsername() but without the lower-casing, so "@Ana_7" is checked
    // as "ana_7" and sent as "Ana_7".
    return withoutLeadingAts(username.trimmed());
}

int ftpFromText(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Empty text, "250.5" or a number too large for an int falls back to 220. "0" and "-5" do
    // parse and are returned as they are, which leaves beginSubmit() to refuse them.
    return ok ? value : 220;
}

QString AccountForm::titleText(AccountMode mode)
{
    return mode == AccountMode::SignIn ? QStringLiteral("Entrar") : QStringLiteral("Crear cuenta");
}

QString AccountForm::headlineText(AccountMode mode)
{
    return mode == AccountMode::SignIn ? QStringLiteral("Bienvenido de nuevo") : QStringLiteral("Sumate a la línea");
}

QString AccountForm::mainButtonText(AccountMode mode)
{
    return titleText(mode);
}

QString AccountForm::switchButtonText(AccountMode mode)
{
    return mode == AccountMode::SignIn ? QStringLiteral("¿No tenés cuenta? Crear una")
                                       : QStringLiteral("¿Ya tenés cuenta? Entrar");
}

QString AccountForm::usernameRuleText()
{
    return QStringLiteral("Usuario: 3–20 caracteres, letras/números/_, empezando con una letra.");
}

QString AccountForm::passwordRuleText()
{
    // Repeats the limits coded in isStrongPassword(), so the two have to change together.
    return QStringLiteral("La contraseña necesita 10+ caracteres, con mayúscula, minúscula y número.");
}

QString AccountForm::ftpTooLowText()
{
    return QStringLiteral("El FTP tiene que ser de al menos 1 watt.");
}

QString AccountForm::networkFailureText()
{
    return QStringLiteral("No se pudo conectar con Kestrovel");
}

QString AccountForm::signUpNoticeText(const QString& trimmedEmail)
{
    return QStringLiteral("Te mandamos un mail a ") + trimmedEmail + QStringLiteral(" para verificar tu cuenta.");
}

AccountForm::AccountForm(QObject* parent) : Observable(parent) { }

void AccountForm::setEmail(const QString& text)
{
    m_email = text;
    clearErrorOnEdit();
}

void AccountForm::setPassword(const QString& text)
{
    m_password = text;
    clearErrorOnEdit();
}

void AccountForm::setName(const QString& text)
{
    m_name = text;
    clearErrorOnEdit();
}

void AccountForm::setUsername(const QString& text)
{
    m_username = text;
    clearErrorOnEdit();
}

void AccountForm::setFtp(const QString& text)
{
    m_ftp = text;
    clearErrorOnEdit();
}

void AccountForm::switchMode()
{
    // The request under way was built for the current mode, so the mode holds until
    // finishSubmit().
    if (m_busy)
        return;
    m_mode = m_mode == AccountMode::SignIn ? AccountMode::SignUp : AccountMode::SignIn;
    m_error.reset();
    notifyListeners();
}

std::optional<AccountRequest> AccountForm::beginSubmit()
{
    if (m_busy)
        return std::nullopt;
    // Outer spaces are cut from the email but kept in the password, where they are characters like
    // the others.
    AccountRequest request{.mode = m_mode, .email = m_email.trimmed(), .password = m_password};
    // Signing in skips these checks, so even empty fields go out. When signing up, the first rule
    // broken is the one reported.
    if (m_mode == AccountMode::SignUp) {
        if (!isValidUsername(m_username)) {
            setError(usernameRuleText());
            return std::nullopt;
        }
        if (!isStrongPassword(m_password)) {
            setError(passwordRuleText());
            return std::nullopt;
        }
        const int ftp = ftpFromText(m_ftp);
        // A zero or negative FTP would make every workout target zero watts.
        if (ftp < 1) {
            setError(ftpTooLowText());
            return std::nullopt;
        }
        request.registration = Registration{
            .email = request.email,
            .password = m_password,
            .name = m_name.trimmed(),
            .username = usernameToSend(m_username),
            .ftpWatts = ftp,
        };
    }
    // Reached only after the checks pass, so a refused form never becomes busy and can be
    // submitted again right away.
    m_busy = true;
    m_error.reset();
    notifyListeners();
    return request;
}

void AccountForm::finishSubmit(std::optional<QString> error)
{
    m_busy = false;
    // An absent error means success and leaves no message; the typed texts stay in either case.
    m_error = std::move(error);
    notifyListeners();
}

// Runs after each setter has stored its text, and notifies only when there was a message to
// remove.
void AccountForm::clearErrorOnEdit()
{
    // The rider is mending what the message was about: it has said its piece.
    if (!m_error || m_busy)
        return;
    m_error.reset();
    notifyListeners();
}

void AccountForm::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    notifyListeners();
}

} // namespace kestrovel
