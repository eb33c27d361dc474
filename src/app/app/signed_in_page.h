#pragma once

#include "app/app_context.h"
#include "ui/kit/page.h"

class QLabel;

namespace kestrovel {

class Button;

// The signed-in screen until the hub exists: the lockup, the account's e-mail and a button that signs out. The
// root replaces it on the sign-out's notification.
class SignedInPage final : public Page {
    Q_OBJECT
public:
    static QString signOutText() { return QStringLiteral("Cerrar sesión"); }

    explicit SignedInPage(AppContext& context, QWidget* parent = nullptr);

    QLabel* emailLabel() const { return m_email; }
    Button* signOutButton() const { return m_signOut; }

    bool allowsBack() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppContext m_context;
    QLabel* m_email;
    Button* m_signOut;
};

} // namespace kestrovel
