/*
 * Exercises the account form without any widgets or network. The first tests feed text to the free
 * rule functions, and the rest drive one form through setters, beginSubmit() and finishSubmit().
 * beginSubmit() either yields a request and makes the form busy, or yields nothing and leaves an
 * error. The form keeps the text as typed, and cleaned values appear only in the request.
 */
#include "ui/account/account_form.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

struct RuleCase {
    const char* text;
    bool passes;
};

TEST(AccountFormRules, UserNames)
{
    // Blanks around the name and leading @ signs are ignored before the check. What remains needs
    // 3 to 20 characters, so the 20-letter case passes and the 21-letter one fails. It must start
    // with a letter, and ñ does not count as one.
    const RuleCase cases[] = {
        {"@@Ana_Ruiz99", true},
        {"  bea  ", true},
        {"abc", true},
        {"abcdefghijklmnopqrst", true},
        {"ab", false},
        {"9ana", false},
        {"ana-ruiz", false},
        {"abcdefghijklmnopqrstu", false},
        {"", false},
        {"@", false},
        {"ana ruiz", false},
        {"_ana", false},
        {"añaña", false},
    };
    for (const RuleCase& c : cases)
        EXPECT_EQ(isValidUsername(QString::fromUtf8(c.text)), c.passes) << c.text;
}

TEST(AccountFormRules, Passwords)
{
    // At least ten characters with an ASCII capital, small letter and digit. " Abcdefg1 " passes
    // only because its two blanks bring eight characters up to ten.
    const RuleCase cases[] = {
        {"abcdefgh12", false}, // ten characters, no capital
        {"Abcdefg12", false},  // nine characters with all three kinds
        {"Abcdefgh12", true},   {"ABCDEFGH12", false},  {"Abcdefghij", false},
        {"Ñandúñandú1", false}, // non-ASCII letters count toward the length only
        {"ÑÁÉÍÓÚáéí1A", false}, {"ÑÁÉÍÓÚáéí1Aa", true}, {" Abcdefg1 ", true}, // tested as typed: the blanks count
    };
    for (const RuleCase& c : cases)
        EXPECT_EQ(isStrongPassword(QString::fromUtf8(c.text)), c.passes) << c.text;
}

TEST(AccountFormRules, FtpText)
{
    // Text that is not a whole number falls back to 220. Zero and negative numbers do parse and
    // come back unchanged, which leaves refusing them to the form.
    const struct {
        const char* text;
        int watts;
    } cases[] = {{"250", 250}, {" 180 ", 180}, {"abc", 220}, {"", 220}, {"12.5", 220}, {"-40", -40}, {"0", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ftpFromText(QString::fromUtf8(c.text)), c.watts) << c.text;
}

// Expects a new form: switchMode() toggles, so a second call would land in sign-in. FTP is not
// touched and keeps its preset of 220. The stray blanks and @ signs are there to be cleaned.
void fillSignUp(AccountForm& form)
{
    form.switchMode();
    form.setEmail(QStringLiteral("  ana@example.com "));
    form.setPassword(QStringLiteral(" Secreto1234"));
    form.setName(QStringLiteral(" Ana Ruiz "));
    form.setUsername(QStringLiteral(" @@Ana_Ruiz99 "));
}

TEST(AccountForm, StartsInSignInWithFtp220)
{
    AccountForm form;
    EXPECT_EQ(form.mode(), AccountMode::SignIn);
    EXPECT_FALSE(form.isBusy());
    EXPECT_FALSE(form.error());
    EXPECT_EQ(form.ftp(), QStringLiteral("220"));
}

TEST(AccountForm, SignUpRequestCarriesTheCleanedValues)
{
    AccountForm form;
    fillSignUp(form);
    form.setFtp(QStringLiteral("abc"));
    const auto request = form.beginSubmit();
    ASSERT_TRUE(request);
    EXPECT_TRUE(form.isBusy());
    EXPECT_EQ(request->mode, AccountMode::SignUp);
    EXPECT_EQ(request->registration.email, QStringLiteral("ana@example.com"));
    // The password is the one text sent untrimmed, since a blank may be part of it.
    EXPECT_EQ(request->registration.password, QStringLiteral(" Secreto1234"));
    EXPECT_EQ(request->registration.name, QStringLiteral("Ana Ruiz"));
    EXPECT_EQ(request->registration.username, QStringLiteral("Ana_Ruiz99"));
    EXPECT_EQ(request->registration.ftpWatts, 220);
}

TEST(AccountForm, RefusalsShowTheirMessageAndNeverLeaveTheFormBusy)
{
    // The second case breaks both the username and the password rule and expects the username
    // message, which pins the order of the checks.
    const struct {
        const char* username;
        const char* password;
        const char* ftp;
        QString message;
    } cases[] = {
        {"ab", "Secreto1234", "220", AccountForm::usernameRuleText()},
        {"ab", "corta", "220", AccountForm::usernameRuleText()},
        {"ana", "secreto1234", "220", AccountForm::passwordRuleText()},
        {"ana", "Secreto1234", "0", AccountForm::ftpTooLowText()},
        {"ana", "Secreto1234", "-40", AccountForm::ftpTooLowText()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        AccountForm form;
        fillSignUp(form);
        form.setUsername(QString::fromUtf8(c.username));
        form.setPassword(QString::fromUtf8(c.password));
        form.setFtp(QString::fromUtf8(c.ftp));
        EXPECT_FALSE(form.beginSubmit());
        EXPECT_FALSE(form.isBusy());
        EXPECT_EQ(form.error(), c.message);
    }
}

TEST(AccountForm, SignInSendsEvenEmptyFieldsWithoutValidation)
{
    AccountForm form;
    const auto request = form.beginSubmit();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->mode, AccountMode::SignIn);
    EXPECT_TRUE(request->email.isEmpty());
    EXPECT_TRUE(form.isBusy());
    // The first request is still open, so a second submit yields nothing until finishSubmit() ends
    // it.
    EXPECT_FALSE(form.beginSubmit()) << "one request at a time";
    form.switchMode();
    EXPECT_EQ(form.mode(), AccountMode::SignIn) << "no switch while busy";
    form.finishSubmit(QStringLiteral("Email o contraseña incorrectos"));
    EXPECT_FALSE(form.isBusy());
    EXPECT_EQ(form.error(), QStringLiteral("Email o contraseña incorrectos"));
}

TEST(AccountForm, SwitchingModesClearsTheErrorAndKeepsTheFields)
{
    AccountForm form;
    fillSignUp(form);
    form.setUsername(QStringLiteral("x"));
    // A one-letter username is refused, which gives the switch below an error to clear.
    ASSERT_FALSE(form.beginSubmit());
    ASSERT_TRUE(form.error());
    // fillSignUp() had moved the form to sign-up, so this goes back to sign-in.
    form.switchMode();
    EXPECT_EQ(form.mode(), AccountMode::SignIn);
    EXPECT_FALSE(form.error());
    EXPECT_EQ(form.email(), QStringLiteral("  ana@example.com "));
    EXPECT_EQ(form.username(), QStringLiteral("x"));
    EXPECT_EQ(form.name(), QStringLiteral(" Ana Ruiz "));
    EXPECT_EQ(AccountForm::titleText(form.mode()), QStringLiteral("Entrar"));
    EXPECT_EQ(AccountForm::switchButtonText(form.mode()), QStringLiteral("¿No tenés cuenta? Crear una"));
}

} // namespace
