/*
 * Shows the sign-in and sign-up page as a view of m_form, which holds the mode, the typed texts,
 * the busy flag and the error. What the user types goes from the line edits to the form's setters,
 * and the form's changed signal runs render(), which writes mode, error and busy state back to the
 * widgets. A submit passes through the form's validation into send(), which awaits the controller
 * and hands the outcome back with finishSubmit(). The page can be destroyed while send() or link()
 * is suspended, so both hold a QPointer to it and test it before using members again.
 */
#include "ui/account/account_screen.h"

#include "backend/account_controller.h"
#include "backend/backend_exception.h"
#include "ui/kit/button.h"
#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page_scroll_area.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/text_field.h"
#include "ui/kit/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <vector>

namespace kestrovel {

namespace {

// Used for the fields and for the "@" label laid over the user-name field; the two must agree or
// the sign is no longer vertically centred.
constexpr int kFieldHeight = 44;

} // namespace

// Builds every widget first, because wire() connects to them and render() writes to them without
// null checks.
AccountScreen::AccountScreen(AccountController& controller, Services services, Theme theme, QWidget* parent) :
    Page(parent),
    m_controller(controller),
    m_services(std::move(services)),
    m_theme(std::move(theme))
{
    // The page paints every pixel itself, so nothing under it is drawn first, and nothing above it fills again.
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The title stays empty here; render() sets it by mode.
    auto* bar = new TitleBar(*this, m_services.clock, m_services.scheduler, QString(), m_theme);
    m_back = bar->backButton();
    m_title = bar->titleLabel();
    // Shown only once the page is known to be pushed (see showEvent); as the root it has nowhere to go back to.
    m_back->hide();
    outer->addWidget(bar);

    auto* canvas = new QWidget;
    auto* row = new QHBoxLayout(canvas);
    row->setContentsMargins(24, 24, 24, 24);
    m_column = new QWidget(canvas);
    m_column->setMaximumWidth(AccountForm::kColumnMaxWidth);
    // Alone in the row, the column takes the whole width up to its maximum and is centred beyond it; side
    // stretches would take their share even when the column has not reached its maximum.
    row->addWidget(m_column);
    m_scroll = makePageScrollArea(canvas, this);
    // The stretch factor gives the scroll area all the height the title bar leaves.
    outer->addWidget(m_scroll, 1);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Stretches above and below keep the form centred in a tall window.
    column->addStretch(1);
    column->addWidget(new KestrovelLockup(AccountForm::kBrandSize, m_theme, m_column), 0, Qt::AlignHCenter);
    m_headline = plainLabel(QString(), m_theme.font(26, QFont::Bold), m_theme.onSurface, m_column);
    m_headline->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_headline);

    // The block holds label and field together, so render() can hide both with one call.
    m_name = addField(AccountForm::nameLabel(), &m_nameBlock);
    QWidget* usernameBlock = nullptr;
    // Kept as a TextField in a local because setLeadingRoom() below is not part of QLineEdit, the
    // type of m_username.
    TextField* username = addField(AccountForm::usernameLabel(), &usernameBlock);
    m_username = username;
    m_usernameBlock = usernameBlock;
    // The "@" stands inside the field, before what is typed.
    QLabel* prefix = plainLabel(AccountForm::usernamePrefix(), m_theme.font(15), m_theme.onSurfaceVariant, m_username);
    // Covers x from 12 to 28 inside the field. As a child of the field it moves and hides with it.
    prefix->setGeometry(12, 0, 16, kFieldHeight);
    prefix->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    username->setLeadingRoom(14);
    addHint(AccountForm::usernameRuleText(), usernameBlock);
    QWidget* emailBlock = nullptr;
    m_email = addField(AccountForm::emailLabel(), &emailBlock);
    QWidget* passwordBlock = nullptr;
    m_password = addField(AccountForm::passwordLabel(), &passwordBlock);
    m_password->setEchoMode(QLineEdit::Password);
    // What a touch keyboard would offer; a desktop keyboard ignores the hints.
    m_username->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_passwordHint = addHint(AccountForm::passwordRuleText(), passwordBlock);
    m_ftp = addField(AccountForm::ftpLabel(), &m_ftpBlock);
    // The form starts with an FTP text of its own, so the field must show it from the beginning;
    // render() never writes field texts.
    m_ftp->setText(m_form.ftp());
    m_ftp->setInputMethodHints(Qt::ImhDigitsOnly);
    // addField() only creates the blocks. This list puts them into the column, and its order must
    // match fields(), which Enter follows.
    for (QWidget* block : {m_nameBlock, m_usernameBlock, emailBlock, passwordBlock, m_ftpBlock})
        column->addWidget(block);

    m_error = plainLabel(QString(), m_theme.font(14), m_theme.error, m_column);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_mainButton = new Button(m_services.clock, m_services.scheduler,
                              {.style = ButtonStyle::Filled, .minimumHeight = qreal(AccountForm::kMainButtonHeight)},
                              m_theme, m_column);
    m_mainButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_mainButton);
    m_phoneButton = new Button(
        m_services.clock, m_services.scheduler,
        {.style = ButtonStyle::Outlined, .text = AccountForm::phoneButtonText(), .icon = buttonIcon(Icon::QrCode)},
        m_theme, m_column);
    m_phoneButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_phoneButton);
    m_switchButton = new Button(m_services.clock, m_services.scheduler, {.style = ButtonStyle::Text}, m_theme,
                                m_column);
    column->addWidget(m_switchButton, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Nothing has notified yet, so the first render() is called by hand to set the texts and hide
    // what sign-in mode does not use.
    wire();
    render();
}

// Looks for this page among the navigator's pages, and answers false without a navigator. The
// answer can change after construction, so callers ask each time instead of storing it.
bool AccountScreen::isPushed() const
{
    const Navigator* navigator = m_services.navigator;
    return navigator && std::ranges::find(navigator->pages(), this) != navigator->pages().end();
}

void AccountScreen::showEvent(QShowEvent* event)
{
    m_back->setVisible(isPushed());
    Page::showEvent(event);
}

void AccountScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
    // The bar strip gets its own fill only when its colour differs; otherwise the first fill
    // already covers it.
    if (m_theme.appBarBackground != m_theme.pageBackground)
        painter.fillRect(QRect(0, 0, width(), TitleBar::kHeight), m_theme.appBarBackground);
}

// Returns the field and hands its enclosing block back through `block`, which must not be null.
// The block belongs to m_column but is in no layout until the caller adds it.
TextField* AccountScreen::addField(const QString& label, QWidget** block)
{
    *block = new QWidget(m_column);
    auto* layout = new QVBoxLayout(*block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(plainLabel(label, m_theme.font(13, QFont::Medium), m_theme.onSurfaceVariant, *block));
    auto* field = new TextField(m_theme, *block);
    field->setFixedHeight(kFieldHeight);
    field->setFont(m_theme.font(15));
    layout->addWidget(field);
    return field;
}

// Appends the hint under whatever the block already holds. The block needs a layout, so it has to
// come from addField().
QLabel* AccountScreen::addHint(const QString& text, QWidget* block)
{
    QLabel* hint = plainLabel(text, m_theme.font(12), m_theme.onSurfaceVariant, block);
    hint->setWordWrap(true);
    // Up to two lines.
    hint->setMaximumHeight(QFontMetrics(hint->font()).lineSpacing() * 2);
    block->layout()->addWidget(hint);
    return hint;
}

void AccountScreen::wire()
{
    connect(&m_form, &AccountForm::changed, this, &AccountScreen::render);
    // textEdited fires for user edits only, not for setText(). Code that fills a field must
    // therefore set the form as well, or the form keeps its old text.
    connect(m_email, &QLineEdit::textEdited, &m_form, &AccountForm::setEmail);
    connect(m_password, &QLineEdit::textEdited, &m_form, &AccountForm::setPassword);
    connect(m_name, &QLineEdit::textEdited, &m_form, &AccountForm::setName);
    connect(m_username, &QLineEdit::textEdited, &m_form, &AccountForm::setUsername);
    connect(m_ftp, &QLineEdit::textEdited, &m_form, &AccountForm::setFtp);
    for (QLineEdit* field : fields())
        connect(field, &QLineEdit::returnPressed, this, [this, field] { fieldReturned(field); });
    connect(m_mainButton, &Button::clicked, this, &AccountScreen::submit);
    connect(m_phoneButton, &Button::clicked, this, &AccountScreen::openLinking);
    connect(m_switchButton, &Button::clicked, &m_form, &AccountForm::switchMode);
}

// Rewrites all that depends on the form, whatever changed, so it can run at any time. It leaves
// the field texts alone, which keeps the cursor and selection in place while typing.
void AccountScreen::render()
{
    const AccountMode mode = m_form.mode();
    const bool signUp = m_form.isSignUp();
    const bool busy = m_form.isBusy();
    m_title->setText(AccountForm::titleText(mode));
    m_headline->setText(AccountForm::headlineText(mode));
    m_nameBlock->setVisible(signUp);
    m_usernameBlock->setVisible(signUp);
    m_passwordHint->setVisible(signUp);
    m_ftpBlock->setVisible(signUp);
    m_error->setText(m_form.error().value_or(QString()));
    m_error->setVisible(m_form.error().has_value());
    m_mainButton->setText(AccountForm::mainButtonText(mode));
    m_mainButton->setBusy(busy);
    m_mainButton->setEnabled(!busy);
    // Offered in sign-in mode only, and only when there is a factory for the page it opens.
    m_phoneButton->setVisible(!signUp && bool(m_services.makeLinkingPage));
    m_phoneButton->setEnabled(!busy);
    m_switchButton->setText(AccountForm::switchButtonText(mode));
    m_switchButton->setEnabled(!busy);
}

void AccountScreen::fieldReturned(QLineEdit* field)
{
    // Enter goes on to the next field the mode shows, and submits from the last one, as desktop forms do.
    std::vector<QLineEdit*> shown;
    // isVisibleTo() tells whether the field would show if this page did, so hidden blocks are
    // skipped even before the page is on screen. Sign-in mode leaves email and password: Enter in
    // email moves on, Enter in password submits. In sign-up mode password is followed by FTP,
    // which submits.
    for (QLineEdit* f : fields()) {
        if (f->isVisibleTo(this))
            shown.push_back(f);
    }
    const auto at = std::ranges::find(shown, field);
    if (at == shown.end())
        return;
    // The Tab reason makes a line edit select its text, as if the user had pressed Tab.
    if (std::next(at) != shown.end())
        (*std::next(at))->setFocus(Qt::TabFocusReason);
    else if (m_mainButton->isEnabled())
        submit();
}

void AccountScreen::submit()
{
    // An empty result means the form refused the input or is already busy; a refusal has set its
    // error, which render() shows. The returned task is dropped, since a QCoro task starts at once
    // and runs on without its handle.
    if (std::optional<AccountRequest> request = m_form.beginSubmit())
        send(std::move(*request));
}

// The request is taken by value so that it lives in the coroutine's frame; a reference would
// dangle after the first suspension.
QCoro::Task<> AccountScreen::send(AccountRequest request)
{
    QPointer<AccountScreen> self = this;
    // The window's host outlives this page; the root may replace the page before the answer is handled.
    QPointer<SnackBarHost> snackBars = &m_services.snackBars;
    AccountController& controller = m_controller;
    // Stays empty on success, and every later branch tests that.
    std::optional<QString> error;
    try {
        if (request.mode == AccountMode::SignUp)
            co_await controller.registerAccount(request.registration);
        else
            co_await controller.login(request.email, request.password);
    } catch (const BackendException& refusal) {
        // The backend's own text is shown for a refusal. Any other exception becomes the network
        // text, so that no failure skips finishSubmit() and leaves the buttons disabled.
        error = refusal.error();
    } catch (...) {
        error = AccountForm::networkFailureText();
    }
    // Shown even when the root has already swapped this page for the verification screen on the controller's
    // notification: that is where the rider reads it.
    if (!error && request.mode == AccountMode::SignUp && snackBars) {
        snackBars->showSnackBar({.text = AccountForm::signUpNoticeText(request.email),
                                 .duration = std::chrono::seconds(AccountForm::kSignUpNoticeSeconds)});
    }
    // Everything after this uses members, which are gone if the page was destroyed during the
    // await.
    if (!isLive(self))
        co_return;
    m_form.finishSubmit(error);
    if (!error)
        closeIfPushed();
}

void AccountScreen::openLinking()
{
    // link() calls the factory and dereferences the navigator without checks, so both are tested
    // here. Calling an empty std::function would throw.
    if (m_form.isBusy() || !m_services.makeLinkingPage || !m_services.navigator)
        return;
    link();
}

QCoro::Task<> AccountScreen::link()
{
    QPointer<AccountScreen> self = this;
    // The result is empty or false when nothing was linked, and this page then stays open with its
    // fields as they were.
    const std::optional<bool> linked = co_await m_services.navigator->push<bool>(m_services.makeLinkingPage());
    if (!isLive(self) || !linked.value_or(false))
        co_return;
    closeIfPushed();
}

void AccountScreen::closeIfPushed()
{
    if (isPushed())
        finish();
}

} // namespace kestrovel
