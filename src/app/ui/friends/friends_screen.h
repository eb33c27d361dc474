#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/friends/friends_model.h"
#include "ui/kit/icon.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kestrovel {

class AccountController;
class Button;
class Navigator;
class TextField;

// The rider's friends with their presence, the requests received and sent, adding a friend by e-mail and the
// sign-out. Refreshes itself every 8 s while open. The logic is FriendsModel's; this page renders it.
class FriendsScreen final : public Page {
    Q_OBJECT
public:
    static constexpr int kDotSize = 10;

    struct Services {
        AccountController& accounts;
        const Clock& clock;
        Scheduler& scheduler;
    };

    // Everything in `services` must outlive the page. The refresh starts at once.
    explicit FriendsScreen(Services services, Theme theme = {}, QWidget* parent = nullptr);

    FriendsModel& model() { return *m_model; }

    static QString signOutTitle() { return QStringLiteral("Cerrar sesión"); }
    static QString signOutText();
    static QString noFriendsText() { return QStringLiteral("Todavía no tenés amigos. Agregalos por email arriba."); }

    // Asks, then signs out and closes this page on yes.
    void signOut();
    // How many times the lists were built; an unchanged answer builds nothing.
    int rebuildCount() const { return m_rebuilds; }

    // For tests and the renders.
    QLineEdit* emailField() const;
    Button* addButton() const { return m_addButton; }
    Button* signOutButton() const { return m_signOut; }
    QLabel* messageLabel() const { return m_message; }
    QLabel* onlineCountLabel() const { return m_onlineCount; }
    QWidget* listsColumn() const { return m_lists; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The buttons of the entries as built now, in list order.
    const std::vector<Button*>& acceptButtons() const { return m_accept; }
    const std::vector<Button*>& declineButtons() const { return m_decline; }
    const std::vector<Button*>& removeButtons() const { return m_remove; }
    const std::vector<Button*>& withdrawButtons() const { return m_withdraw; }
    // The status lines of the friends as shown, in list order.
    QStringList statusLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void aboutToClose() override;

private:
    void showModel();
    void rebuildLists();
    QWidget* caption(const QString& text);
    QWidget* requestCard(const FriendRequestEntry& entry, bool incoming);
    QWidget* friendCard(const FriendEntry& entry);
    Button* iconButton(Icon icon, const QColor& color, const QString& tip);
    QCoro::Task<> runSignOut();

    Services m_services;
    Theme m_theme;
    FriendsModel* m_model;
    QScrollArea* m_scroll = nullptr;
    TextField* m_email = nullptr;
    Button* m_addButton = nullptr;
    Button* m_signOut = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_onlineCount = nullptr;
    QWidget* m_lists = nullptr;
    QVBoxLayout* m_listsLayout = nullptr;
    FriendLists m_shown;
    bool m_built = false;
    int m_rebuilds = 0;
    std::vector<Button*> m_accept;
    std::vector<Button*> m_decline;
    std::vector<Button*> m_remove;
    std::vector<Button*> m_withdraw;
    std::vector<QLabel*> m_statusLabels;
    bool m_signingOut = false;
};

} // namespace kestrovel
