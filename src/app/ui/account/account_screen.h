#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/account/account_form.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace kestrovel {

class AccountController;
class Button;
class Navigator;
class SnackBarHost;
class TextField;

// Sign in, or create an account, in a centred scrolling column. It never picks the next screen: a successful
// request changes the AccountController, and the app root chooses the root screen on its notification. Pushed as a
// page (from the hub while signed out), it closes itself after a success.
class AccountScreen final : public Page {
    Q_OBJECT
public:
    struct Services {
        const Clock& clock;
        Scheduler& scheduler;
        // The window's: the sign-up notice must stay over the screen that replaces this one.
        SnackBarHost& snackBars;
        // The navigator this page may be pushed on; null when it is only ever a root.
        Navigator* navigator = nullptr;
        // Makes the device-linking page that "Entrar con el teléfono" pushes; it finishes with true when linked.
        // Without it the button is not shown.
        std::function<Page*()> makeLinkingPage;
    };

    // The controller and everything in `services` must outlive the screen.
    AccountScreen(AccountController& controller, Services services, Theme theme = {}, QWidget* parent = nullptr);

    AccountForm& form() { return m_form; }
    const AccountForm& form() const { return m_form; }

    // For tests and the renders.
    QLabel* titleLabel() const { return m_title; }
    QLabel* errorLabel() const { return m_error; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* ftpField() const { return m_ftp; }
    Button* mainButton() const { return m_mainButton; }
    Button* phoneButton() const { return m_phoneButton; }
    Button* switchButton() const { return m_switchButton; }
    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The title bar's back arrow, shown only while the page is pushed over another.
    Button* backButton() const { return m_back; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isPushed() const;
    TextField* addField(const QString& label, QWidget** block);
    QLabel* addHint(const QString& text, QWidget* block);
    void wire();
    void render();
    void fieldReturned(QLineEdit* field);
    // The text fields in the order the form shows them, hidden ones included.
    std::array<QLineEdit*, 5> fields() const { return {m_name, m_username, m_email, m_password, m_ftp}; }
    void submit();
    QCoro::Task<> send(AccountRequest request);
    void openLinking();
    QCoro::Task<> link();
    // Closes this page when it was pushed; as the root it stays until the root replaces it.
    void closeIfPushed();

    AccountController& m_controller;
    Services m_services;
    Theme m_theme;
    AccountForm m_form;

    QLabel* m_title = nullptr;
    Button* m_back = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QLabel* m_headline = nullptr;
    QWidget* m_nameBlock = nullptr;
    QWidget* m_usernameBlock = nullptr;
    QWidget* m_ftpBlock = nullptr;
    QLabel* m_passwordHint = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_ftp = nullptr;
    QLabel* m_error = nullptr;
    Button* m_mainButton = nullptr;
    Button* m_phoneButton = nullptr;
    Button* m_switchButton = nullptr;
};

} // namespace kestrovel
