/*
 * Builds the e-mail confirmation page and connects its three buttons to the model. A click on
 * recheck or resend starts a coroutine that waits for the model's text and shows it as a snack bar
 * if the page is still live. Signing out goes straight to the model, as it has no text to show.
 * The model's busyChanged signal drives the state of the buttons, so the click handlers never set
 * it themselves.
 */
#include "ui/account/verify_pending_screen.h"

#include "ui/kit/button.h"
#include "ui/kit/cached_scroll_bar.h"
#include "ui/kit/icon.h"
#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/snack_bar_host.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrovel {

namespace {

constexpr qreal kLockupSize = 44.0;
constexpr int kMailIconSize = 48;

} // namespace

// The model is built from m_context, as the parameter has been moved from by then. This relies on
// m_context being declared before m_model.
VerifyPendingScreen::VerifyPendingScreen(Context context, QWidget* parent) :
    Page(parent),
    m_context(std::move(context)),
    m_model(m_context.accounts)
{
    const Theme& theme = m_context.theme;
    // paintEvent() covers every pixel with the page background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A short window shows the bar, and the style's own would cost most of each full repaint.
    useCachedScrollBars(*scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    // The content is created without a parent; setWidget() takes ownership of it.
    scroll->setWidget(content);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(content);
    m_column = column;
    // With the 24-pixel margins, a content width of 600 gives a centred column of 380, while a
    // width of 300 offers it 252.
    column->setMaximumWidth(kColumnWidth);
    centring->addWidget(column);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // This stretch and its twin at the end centre the group vertically. In a short window they
    // shrink to nothing and the scroll area takes over.
    layout->addStretch(1);
    layout->addWidget(new KestrovelLockup(kLockupSize, theme, column), 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    layout->addWidget(new IconWidget(Icon::MailUnread, kMailIconSize, theme.primary, column), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(wrappedLabel(VerifyPendingTexts::title(), theme.font(24, QFont::Bold), theme.onSurface, column,
                                   Qt::AlignHCenter));
    layout->addSpacing(12);
    m_message = wrappedLabel(m_model.message(), theme.font(15), theme.onSurfaceVariant, column, Qt::AlignHCenter);
    layout->addWidget(m_message);
    layout->addSpacing(28);

    // For the two main buttons, which fill the column's width at a fixed height. The third is
    // built apart because it keeps its own width and is centred.
    const auto addButton = [&](ButtonStyle style, const QString& text) {
        auto* button = new Button(m_context.clock, m_context.scheduler,
                                  {.style = style, .text = text, .minimumHeight = kButtonHeight}, theme, column);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(button);
        return button;
    };
    m_recheck = addButton(ButtonStyle::Filled, VerifyPendingTexts::recheck());
    layout->addSpacing(12);
    m_resend = addButton(ButtonStyle::Outlined, VerifyPendingTexts::resend());
    layout->addSpacing(8);
    m_otherAccount = new Button(m_context.clock, m_context.scheduler,
                                {.style = ButtonStyle::Text, .text = VerifyPendingTexts::otherAccount()}, theme,
                                column);
    layout->addWidget(m_otherAccount, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(&m_model, &VerifyPendingModel::busyChanged, this, &VerifyPendingScreen::showBusy);
    // Nothing awaits the returned task, so the coroutine has to check by itself whether the page
    // outlived the wait.
    connect(m_recheck, &Button::clicked, this, [this] { recheck(); });
    connect(m_resend, &Button::clicked, this, [this] { resend(); });
    connect(m_otherAccount, &Button::clicked, &m_model, &VerifyPendingModel::useAnotherAccount);
}

void VerifyPendingScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_context.theme.pageBackground);
}

// The model ignores actions while busy anyway; disabling the buttons shows the rider that a click
// would do nothing.
void VerifyPendingScreen::showBusy(bool busy)
{
    // Only the recheck spins; all three wait.
    m_recheck->setBusy(busy);
    m_recheck->setEnabled(!busy);
    m_resend->setEnabled(!busy);
    m_otherAccount->setEnabled(!busy);
}

QCoro::Task<> VerifyPendingScreen::recheck()
{
    // Taken before the wait, because the page and its model may be gone when the coroutine
    // resumes. No member may be used until the pointer has been checked.
    QPointer<VerifyPendingScreen> self(this);
    const std::optional<QString> text = co_await m_model.recheck();
    if (!isLive(self))
        co_return;
    showSnackBar(text);
}

QCoro::Task<> VerifyPendingScreen::resend()
{
    QPointer<VerifyPendingScreen> self(this);
    const std::optional<QString> text = co_await m_model.resend();
    if (!isLive(self))
        co_return;
    showSnackBar(text);
}

void VerifyPendingScreen::showSnackBar(const std::optional<QString>& text)
{
    // There is no text when the address turned out verified or when the model was busy and ignored
    // the call.
    if (text)
        m_context.snackBars.showSnackBar({.text = *text});
}

} // namespace kestrovel
