/*
 * Builds the friends page (title bar, add-by-email card, lists) and redraws it from a FriendsModel
 * that it owns as a child object. Input goes one way, from field and buttons into the model;
 * results come back through the model's changed signal to showModel, which updates the add card
 * each time but rebuilds the list widgets only when the lists differ from those last drawn. The
 * constructor starts the periodic refresh and aboutToClose stops it. Signing out runs apart from
 * the model, as a coroutine behind a confirmation dialog.
 */
#include "ui/friends/friends_screen.h"

#include "backend/account_controller.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/page_scroll_area.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/text_field.h"
#include "ui/kit/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrovel {

namespace {

// The value is read as ARGB, so the leading FF is full opacity.
const QColor kOnlineGreen = QColor::fromRgba(0xFF2ECC71);
constexpr int kCardPadding = 14;

// A rounded card of the theme's card colour.
class Card final : public QWidget {
public:
    Card(Theme theme, QWidget* parent) : QWidget(parent), m_theme(std::move(theme)) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_theme.outlineVariant, 1.0));
        painter.setBrush(m_theme.card);
        // The half-pixel inset puts the centre of the 1 px pen inside the edge, so the whole
        // outline falls within the widget instead of being clipped to half its width.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    Theme m_theme;
};

// The presence dot of a friend.
class PresenceDot final : public QWidget {
public:
    PresenceDot(QColor color, QWidget* parent) : QWidget(parent), m_color(color)
    {
        setFixedSize(FriendsScreen::kDotSize, FriendsScreen::kDotSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// A text from the service on one line, cut with an ellipsis to the width it gets.
class ElidedLabel final : public QLabel {
public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) :
        QLabel(parent),
        m_full(text)
    {
        makePlain(*this);
        setFont(font);
        QPalette colors = palette();
        colors.setColor(QPalette::WindowText, color);
        setPalette(colors);
        setToolTip(text);
        // Ignored makes the layout disregard the text's natural width, so a long name is cut
        // instead of widening its row. The tooltip still carries the full text.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(0);
        QLabel::setText(text);
    }
    const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Cut from m_full each time, not from the text on display, so a label that grows wider
        // gets its lost characters back.
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString m_full;
};

} // namespace

QString FriendsScreen::signOutText()
{
    return QStringLiteral("Vas a salir de tu cuenta. Para volver a entrar vas a necesitar tu email y contraseña.");
}

FriendsScreen::FriendsScreen(Services services, Theme theme, QWidget* parent) :
    Page(parent),
    m_services(services),
    m_theme(std::move(theme)),
    m_model(new FriendsModel(services.accounts, services.scheduler, this))
{
    // Qt then skips erasing the background, which obliges paintEvent to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new TitleBar(*this, m_services.clock, m_services.scheduler, FriendsModel::title(), m_theme);
    m_signOut = new Button(m_services.clock, m_services.scheduler,
                           {.style = ButtonStyle::Text, .icon = buttonIcon(Icon::Logout)}, m_theme);
    m_signOut->setToolTip(signOutTitle());
    m_signOut->setAccessibleName(signOutTitle());
    m_signOut->setFocusPolicy(Qt::NoFocus);
    bar->addAction(m_signOut);
    outer->addWidget(bar);

    auto* canvas = new QWidget;
    auto* column = new QVBoxLayout(canvas);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    m_scroll = makePageScrollArea(canvas, this);
    outer->addWidget(m_scroll, 1);

    auto* addCard = new Card(m_theme, canvas);
    auto* addLayout = new QVBoxLayout(addCard);
    addLayout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    addLayout->setSpacing(8);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_email = new TextField(m_theme, addCard);
    m_email->setPlaceholderText(QStringLiteral("Agregar por email"));
    m_email->setFixedHeight(40);
    m_email->setFont(m_theme.font(15));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    addRow->addWidget(m_email, 1);
    m_addButton = new Button(m_services.clock, m_services.scheduler,
                             {.style = ButtonStyle::Filled, .text = QStringLiteral("Agregar")}, m_theme, addCard);
    addRow->addWidget(m_addButton);
    addLayout->addLayout(addRow);
    m_message = wrappedLabel(QString(), m_theme.font(12), m_theme.onSurfaceVariant, addCard);
    m_message->hide();
    addLayout->addWidget(m_message);
    column->addWidget(addCard);

    m_lists = new QWidget(canvas);
    m_listsLayout = new QVBoxLayout(m_lists);
    m_listsLayout->setContentsMargins(0, 0, 0, 0);
    m_listsLayout->setSpacing(8);
    column->addWidget(m_lists);
    // Takes the spare height, so short lists stay at the top of the page instead of spreading out.
    column->addStretch(1);

    connect(m_model, &FriendsModel::changed, this, &FriendsScreen::showModel);
    // textEdited fires for the user's typing but not for setText, so the text that showModel
    // writes into the field is not sent back to the model.
    connect(m_email, &QLineEdit::textEdited, m_model, &FriendsModel::setEmail);
    // Enter is not held back by the disabled button; add() itself returns while busy, so a second
    // press sends nothing. The model is the connection's context, so the handler goes with it.
    connect(m_email, &QLineEdit::returnPressed, m_model, [model = m_model] { model->add(); });
    connect(m_addButton, &Button::clicked, m_model, [model = m_model] { model->add(); });
    connect(m_signOut, &Button::clicked, this, &FriendsScreen::signOut);
    // Draws the empty state before the first answer. The start comes last because a notification
    // runs showModel, which needs the widgets and connections made above.
    showModel();
    m_model->start();
}

QLineEdit* FriendsScreen::emailField() const
{
    return m_email;
}

QStringList FriendsScreen::statusLines() const
{
    QStringList lines;
    // The cast relies on friendCard, which fills m_statusLabels with ElidedLabel objects. Reading
    // fullText gives the whole line even where the screen shows it cut.
    for (const QLabel* label : m_statusLabels)
        lines.append(static_cast<const ElidedLabel*>(label)->fullText());
    return lines;
}

void FriendsScreen::aboutToClose()
{
    m_model->stop();
}

void FriendsScreen::showModel()
{
    // setText moves the cursor to the end, so it is called only on a real difference. While the
    // user types, the model already holds the same text; after a successful add its email is
    // empty, and this clears the field.
    if (m_email->text() != m_model->email())
        m_email->setText(m_model->email());
    m_addButton->setEnabled(!m_model->isBusy());
    m_addButton->setBusy(m_model->isBusy());
    m_message->setText(m_model->message().value_or(QString()));
    m_message->setVisible(m_model->message().has_value());
    // m_built covers the first call, when the model's lists and m_shown are both empty and so
    // equal, yet the heading and the no-friends text must still be made. After that, a change of
    // busy or message alone leaves the cards in place.
    if (!m_built || !(m_model->lists() == m_shown))
        rebuildLists();
}

QWidget* FriendsScreen::caption(const QString& text)
{
    QFont font = m_theme.font(12, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return plainLabel(text, font, m_theme.onSurfaceVariant, m_lists);
}

Button* FriendsScreen::iconButton(Icon icon, const QColor& color, const QString& tip)
{
    auto* button = new Button(m_services.clock, m_services.scheduler,
                              {.style = ButtonStyle::Text,
                               .icon = [icon, color](QPainter& painter, const QRectF& box,
                                                     const QColor&) { paintIcon(painter, icon, box, color); }},
                              m_theme);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

QWidget* FriendsScreen::requestCard(const FriendRequestEntry& entry, bool incoming)
{
    auto* card = new Card(m_theme, m_lists);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kCardPadding, 10, 8, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedLabel(entry.name, m_theme.font(15, QFont::Medium), m_theme.onSurface, card));
    texts->addWidget(new ElidedLabel(entry.email, m_theme.font(12), m_theme.onSurfaceVariant, card));
    row->addLayout(texts, 1);
    // Copied for the handlers, because `entry` refers into m_shown, which the next rebuild
    // overwrites.
    const QString id = entry.friendshipId;
    if (incoming) {
        Button* accept = iconButton(Icon::Check, kOnlineGreen, QStringLiteral("Aceptar"));
        Button* decline = iconButton(Icon::Close, m_theme.onSurfaceVariant, QStringLiteral("Rechazar"));
        connect(accept, &Button::clicked, m_model, [model = m_model, id] { model->accept(id); });
        connect(decline, &Button::clicked, m_model, [model = m_model, id] { model->decline(id); });
        row->addWidget(accept);
        row->addWidget(decline);
        // Pushed in the order of the incoming list, so m_accept[i] and m_decline[i] belong to its
        // entry i.
        m_accept.push_back(accept);
        m_decline.push_back(decline);
    } else {
        auto* withdraw = new Button(m_services.clock, m_services.scheduler,
                                    {.style = ButtonStyle::Text, .text = QStringLiteral("Cancelar")}, m_theme);
        // Withdrawing a sent request uses the same model call as removing a friend, with the id of
        // the request.
        connect(withdraw, &Button::clicked, m_model, [model = m_model, id] { model->remove(id); });
        row->addWidget(withdraw);
        m_withdraw.push_back(withdraw);
    }
    return card;
}

QWidget* FriendsScreen::friendCard(const FriendEntry& entry)
{
    auto* card = new Card(m_theme, m_lists);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(kCardPadding, 10, 8, 10);
    row->setSpacing(12);
    row->addWidget(new PresenceDot(entry.online ? kOnlineGreen : m_theme.outline, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedLabel(entry.name, m_theme.font(15, QFont::Medium), m_theme.onSurface, card));
    auto* status = new ElidedLabel(friendStatusLine(entry), m_theme.font(12), m_theme.onSurfaceVariant, card);
    texts->addWidget(status);
    m_statusLabels.push_back(status);
    row->addLayout(texts, 1);
    Button* remove = iconButton(Icon::PersonRemove, m_theme.onSurfaceVariant, QStringLiteral("Quitar"));
    const QString id = entry.friendshipId;
    connect(remove, &Button::clicked, m_model, [model = m_model, id] { model->remove(id); });
    row->addWidget(remove);
    m_remove.push_back(remove);
    return card;
}

void FriendsScreen::rebuildLists()
{
    m_built = true;
    // Copied before any card is made: the cards are built from this copy, and showModel compares
    // the next lists with it.
    m_shown = m_model->lists();
    ++m_rebuilds;
    // These hold plain pointers to widgets about to be deleted, so they are emptied first and
    // filled again by the card builders.
    m_accept.clear();
    m_decline.clear();
    m_remove.clear();
    m_withdraw.clear();
    m_statusLabels.clear();
    m_onlineCount = nullptr;
    while (QLayoutItem* item = m_listsLayout->takeAt(0)) {
        // takeAt hands over the layout item but leaves its widget alive, so both need deleting.
        // deleteLater waits for the event loop, so a widget still handling an event is not
        // destroyed under itself.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Hidden at once so the old entries never show beside the new ones before they are deleted.
    for (QObject* child : m_lists->children()) {
        // The children include the layout, which is no widget and is skipped by the cast. This
        // runs before the new widgets are made, so they are not hidden.
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->hide();
    }

    const FriendLists& lists = m_shown;
    if (!lists.incoming.empty()) {
        m_listsLayout->addWidget(caption(QStringLiteral("SOLICITUDES")));
        for (const FriendRequestEntry& entry : lists.incoming)
            m_listsLayout->addWidget(requestCard(entry, true));
    }

    auto* header = new QWidget(m_lists);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 8, 0, 0);
    headerRow->addWidget(caption(QStringLiteral("AMIGOS")));
    headerRow->addStretch(1);
    // With no friends there is no count, and m_onlineCount stays null. The "AMIGOS" heading is
    // shown either way, unlike those of the two request lists.
    if (!lists.friends.empty()) {
        m_onlineCount = plainLabel(onlineCountText(lists.friends), m_theme.font(12), m_theme.onSurfaceVariant, header);
        headerRow->addWidget(m_onlineCount);
    }
    m_listsLayout->addWidget(header);
    if (lists.friends.empty()) {
        m_listsLayout->addWidget(wrappedLabel(noFriendsText(), m_theme.font(14), m_theme.onSurfaceVariant, m_lists));
    } else {
        for (const FriendEntry& entry : lists.friends)
            m_listsLayout->addWidget(friendCard(entry));
    }

    if (!lists.outgoing.empty()) {
        QWidget* sent = caption(QStringLiteral("ENVIADAS"));
        sent->setContentsMargins(0, 8, 0, 0);
        m_listsLayout->addWidget(sent);
        for (const FriendRequestEntry& entry : lists.outgoing)
            m_listsLayout->addWidget(requestCard(entry, false));
    }
}

void FriendsScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
    // Painted over the page colour, and only when the bar's colour differs from it.
    if (m_theme.appBarBackground != m_theme.pageBackground)
        painter.fillRect(QRect(0, 0, width(), TitleBar::kHeight), m_theme.appBarBackground);
}

void FriendsScreen::signOut()
{
    // Further clicks are ignored while the dialog is open, so it cannot be stacked. runSignOut
    // clears the flag once the dialog is answered, which lets the user cancel and try again later.
    if (m_signingOut)
        return;
    m_signingOut = true;
    runSignOut();
}

QCoro::Task<> FriendsScreen::runSignOut()
{
    QPointer<FriendsScreen> self = this;
    // Built apart from the co_await: GCC 12 mishandles temporaries inside a co_await expression.
    MessageDialogOptions options;
    options.title = signOutTitle();
    options.message = signOutText();
    options.actions.push_back(QStringLiteral("Cancelar"));
    options.actions.push_back(signOutTitle());
    // An index into the actions: 0 is "Cancelar" and 1 is the sign-out button. The check after the
    // dialog compares with the same index.
    options.filledAction = 1;
    const std::optional<int> answer = co_await showMessageDialog(this, std::move(options), m_theme);
    // The page may have gone during the wait, so no member is touched before this check; it is
    // repeated after the logout for the same reason.
    if (!isLive(self))
        co_return;
    m_signingOut = false;
    // An empty optional also differs from 1, so a dialog that ends without a choice counts as a
    // cancel.
    if (answer != 1)
        co_return;
    AccountController& accounts = m_services.accounts;
    co_await accounts.logout();
    if (!isLive(self))
        co_return;
    finish();
}

} // namespace kestrovel
