/*
 * Builds a centred column of lockup, e-mail and sign-out button over a painted background. The
 * e-mail is read once, at construction, so a later account change does not alter the label. A
 * click starts the controller's logout, which notifies its listeners only after the attempt to
 * remove the stored record has ended.
 */
#include "app/signed_in_page.h"

#include "backend/account_controller.h"
#include "ui/kit/button.h"
#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/plain_label.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrovel {

SignedInPage::SignedInPage(AppContext& context, QWidget* parent) : Page(parent), m_context(context)
{
    const Theme& theme = m_context.theme;
    const std::optional<Account>& account = m_context.accounts.account();
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(new KestrovelLockup(72, theme, this), 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    // The address comes from the service: shown literally.
    m_email = plainLabel(account ? account->email : QString(), theme.font(16), theme.onSurfaceVariant, this);
    layout->addWidget(m_email, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    m_signOut = new Button(m_context.clock, m_context.scheduler,
                           {.style = ButtonStyle::Outlined, .text = signOutText(), .minimumWidth = 200}, theme, this);
    layout->addWidget(m_signOut, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    AccountController* accounts = &m_context.accounts;
    // The returned task is dropped: logout clears the account and stops the heartbeat before its
    // first wait, and its remaining steps use nothing of this page.
    connect(m_signOut, &Button::clicked, this, [accounts] { accounts->logout(); });
}

void SignedInPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_context.theme.pageBackground);
}

} // namespace kestrovel
