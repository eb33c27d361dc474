/*
 * Shows one view at a time for the model's current CompanionBody and turns what the rider does in
 * it into commands. changed() from the model calls refresh(), which swaps m_body when the kind
 * differs and then hands the state to the view. The views answer through CompanionActions, either
 * straight to the model's send() or by way of confirmThenSend(). Polling begins with the first
 * showEvent(); until then a progress ring is shown. A swap deletes m_body, so code that waits
 * across events has to hold it by QPointer.
 */
#include "ui/companion/companion_screen.h"

#include "ui/kit/dialog.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/title_bar.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestrovel {

namespace {

// The widget is returned without a parent and gets one when refresh() adds it to m_bodyHost. The
// text is white whatever the theme, and plain, so markup in it would be shown as typed.
QWidget* centeredMessage(const QString& text, const Theme& theme)
{
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(24, 24, 24, 24);
    auto* message = new QLabel(text);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setFont(theme.font(15));
    QPalette palette = message->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    message->setPalette(palette);
    message->setObjectName(QStringLiteral("companionMessage"));
    // This stretch and the equal one below keep the text in the vertical middle.
    column->addStretch(1);
    column->addWidget(message);
    column->addStretch(1);
    return holder;
}

} // namespace

CompanionScreen::CompanionScreen(CompanionModel::Link link, Services services, Theme theme, QWidget* parent) :
    Page(parent),
    m_services(std::move(services)),
    m_theme(std::move(theme))
{
    m_model = new CompanionModel(std::move(link), m_services.scheduler, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = new TitleBar(*this, m_services.clock, m_services.scheduler, kCompanionTitle, m_theme);
    layout->addWidget(m_titleBar);
    m_bodyHost = new QVBoxLayout;
    m_bodyHost->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_bodyHost, 1);

    connect(m_model, &CompanionModel::changed, this, &CompanionScreen::refresh);
    connect(m_model, &CompanionModel::commandFailed, this, [this] {
        if (m_services.snackBars && isLive())
            m_services.snackBars->showSnackBar(SnackBar{.text = kCommandFailedText});
    });
    // refresh() picks Loading while m_started is false, so a different value here, along with the
    // null m_body, makes it build the ring.
    m_shown = CompanionBody::SignedOut;
    refresh();
}

CompanionScreen::~CompanionScreen() = default;

void CompanionScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    if (m_started)
        return;
    // Set before start(), so that a changed() arriving from there already makes refresh() ask the
    // model for the body. Later show events, such as after minimizing, return above and start
    // nothing twice.
    m_started = true;
    m_model->start();
    // Needed when start() changes nothing: signed out, poll() returns at once and emits no signal,
    // and this call replaces the ring with the signed-out text.
    refresh();
}

void CompanionScreen::aboutToClose()
{
    // No poll, no delayed poll, no automatic scan and no waiting command after this.
    m_model->close();
}

void CompanionScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
}

// The lambdas hold a plain this; the views that receive them are children of this screen. The
// tasks of confirmThenSend() are dropped here and finish on their own once the dialog is answered.
CompanionActions CompanionScreen::actions()
{
    return CompanionActions{
        .send = [this](CompanionCommand command) { m_model->send(std::move(command)); },
        .confirmGotoStep =
            [this](int index, QString label) {
                // The index goes out counted from 0 while the text counts from 1: index 2 with a
                // blank label asks about "paso 3" and sends the value 2.
                confirmThenSend(Question{.title = QStringLiteral("¿Ir a este paso?"),
                                         .message = gotoStepMessage(index, label),
                                         .yes = QStringLiteral("Ir")},
                                CompanionCommand{.type = QStringLiteral("gotoStep"), .value = double(index)});
            },
        .confirmStop =
            [this] {
                confirmThenSend(Question{.title = QStringLiteral("Terminar la sesión"),
                                         .message = QStringLiteral("¿Seguro que querés terminar?"),
                                         .yes = QStringLiteral("Terminar"),
                                         .dangerous = true},
                                CompanionCommand{.type = QStringLiteral("stop")});
            },
        .confirmDiscard =
            [this] {
                confirmThenSend(Question{.title = QStringLiteral("Descartar la rodada"),
                                         .message = QStringLiteral("¿Seguro que querés descartarla? No se guarda."),
                                         .yes = QStringLiteral("Descartar"),
                                         .dangerous = true},
                                CompanionCommand{.type = QStringLiteral("discard")});
            },
    };
}

// Both parameters are taken by value because they are used after the await, when the caller's
// temporaries are long gone.
QCoro::Task<> CompanionScreen::confirmThenSend(Question question, CompanionCommand command)
{
    const QPointer<CompanionScreen> self = this;
    // Remembers which view asked. If the ride finishes while the stop question is open, refresh()
    // deletes the workout view, this pointer turns null and a "yes" is dropped. A new state within
    // the same mode keeps the view, so the answer still counts.
    const QPointer<QWidget> asking = m_body;
    // A copy, so the red of a dangerous question colours this dialog alone and not the screen's
    // theme.
    Theme theme = m_theme;
    if (question.dangerous)
        theme.primary = kCompanionRed;
    // Named first: GCC 12 mishandles a braced temporary inside a co_await expression.
    MessageDialogOptions options;
    options.title = question.title;
    options.message = question.message;
    // The order fixes the meaning of the answer: 0 is "Cancelar" and 1 is the yes button, which is
    // also the filled one. An empty answer differs from 1 as well and sends nothing.
    options.actions = {QStringLiteral("Cancelar"), question.yes};
    options.filledAction = 1;
    const std::optional<int> answer = co_await showMessageDialog(this, std::move(options), theme);
    // The screen may have been deleted during the await, so self is tested before m_model is read
    // through this.
    if (!isLive(self) || m_model->isClosed())
        co_return;
    // The view that asked has gone (the ride moved on): the answer belongs to nothing shown.
    if (!asking || asking != m_body || answer != 1)
        co_return;
    m_model->send(std::move(command));
}

// Works in two steps: the body is rebuilt only when its kind changes, then the current state is
// pushed into it. Repeated states of one kind therefore update the same widget, which keeps what
// it holds itself, such as a scroll position.
void CompanionScreen::refresh()
{
    if (!isLive())
        return;
    // Before the first show the model has not been started, so its own answer is not asked for
    // yet.
    const CompanionBody kind = m_started ? m_model->body() : CompanionBody::Loading;
    m_titleBar->setVisible(m_model->showsTitleBar());
    const CompanionViewContext context{
        .clock = m_services.clock, .scheduler = m_services.scheduler, .theme = m_theme, .actions = actions()};
    if (kind != m_shown || !m_body) {
        // Deleted at once and not later, so the old view is out of the layout before the new one
        // is added. Deleting a null pointer on the first call does nothing.
        delete m_body;
        m_body = nullptr;
        switch (kind) {
        case CompanionBody::SignedOut:
            m_body = centeredMessage(kSignedOutText, m_theme);
            break;
        case CompanionBody::Loading: {
            auto* holder = new QWidget;
            auto* column = new QVBoxLayout(holder);
            column->addWidget(new ProgressRing(m_services.clock, m_services.scheduler,
                                               ProgressRing::Options{.diameter = 32, .strokeWidth = 3}, m_theme),
                              0, Qt::AlignCenter);
            m_body = holder;
            break;
        }
        case CompanionBody::NoSession:
            m_body = centeredMessage(kNoSessionText, m_theme);
            break;
        case CompanionBody::Hub:
            m_body = new CompanionHubView(context);
            break;
        case CompanionBody::Workout:
            m_body = new CompanionWorkoutView(context);
            break;
        case CompanionBody::Done:
            m_body = new CompanionDoneView(context);
            break;
        case CompanionBody::Route:
            m_body = new CompanionRouteView(context);
            break;
        }
        m_shown = kind;
        // The new widget has had no parent so far; adding it to the layout makes it a child of the
        // screen.
        m_bodyHost->addWidget(m_body);
    }
    // Empty before the first answer and without a session; the ring and the messages need no
    // state.
    const std::optional<CompanionState>& state = m_model->state();
    if (!state)
        return;
    // The widget's type decides who gets the state. After signing out the model may still hold
    // one, but the message shown matches none of these casts and receives nothing.
    if (auto* hub = hubView())
        hub->setState(*state, m_model->canStartRide(), m_services.language);
    else if (auto* workout = workoutView())
        workout->setState(*state);
    else if (auto* done = doneView())
        done->setState(*state);
    else if (auto* route = routeView())
        route->setState(*state);
}

// Null while another body is shown or none exists, as qobject_cast passes a null pointer through.
// The three getters below work the same way.
CompanionHubView* CompanionScreen::hubView() const
{
    return qobject_cast<CompanionHubView*>(m_body);
}

CompanionWorkoutView* CompanionScreen::workoutView() const
{
    return qobject_cast<CompanionWorkoutView*>(m_body);
}

CompanionRouteView* CompanionScreen::routeView() const
{
    return qobject_cast<CompanionRouteView*>(m_body);
}

CompanionDoneView* CompanionScreen::doneView() const
{
    return qobject_cast<CompanionDoneView*>(m_body);
}

} // namespace kestrovel
