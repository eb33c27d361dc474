/*
 * Puts the rider's list on screen and passes clicks, F5 and scrolling on to the model. The model
 * answers through stateChanged, and showState() then picks the list or the empty view, sets the
 * refresh button busy and brings the widget in the end row up to date. Deleting and opening begin
 * with a row but carry on with the ride's id, because a row number may mean another ride by the
 * time a dialog is answered. Closing the page closes the model too.
 */
#include "ui/history/history_screen.h"

#include "data/session_repository.h"
#include "ui/history/delete_ride_dialog.h"
#include "ui/history/history_list.h"
#include "ui/history/session_detail_screen.h"
#include "ui/kit/button.h"
#include "ui/kit/cached_scroll_bar.h"
#include "ui/kit/icon.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/title_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrovel {

// Members are initialised in the order the header declares them, so m_services is already filled
// when the model takes its repository from it. The services parameter has been moved from by then.
HistoryScreen::HistoryScreen(Services services, std::optional<QString> profileId, Theme theme, QWidget* parent) :
    Page(parent),
    m_services(std::move(services)),
    m_theme(std::move(theme)),
    m_model(new HistoryModel(m_services.sessions, std::move(profileId), this))
{
    // Qt does not clear the background of an opaque widget, so paintEvent() has to cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Lets the page itself hold the focus, which F5 needs while the empty view is shown.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TitleBar(*this, m_services.clock, m_services.scheduler, QStringLiteral("Historial"), m_theme);
    // Pull to refresh has no mouse form: a button, and F5.
    m_refresh = new Button(m_services.clock, m_services.scheduler,
                           Button::Options{.style = ButtonStyle::Text, .icon = buttonIcon(Icon::Refresh)}, m_theme);
    // A click on the button leaves the keyboard focus where it was.
    m_refresh->setFocusPolicy(Qt::NoFocus);
    m_refresh->setToolTip(QStringLiteral("Actualizar"));
    m_refresh->setAccessibleName(m_refresh->toolTip());
    bar->addAction(m_refresh);
    layout->addWidget(bar);

    m_body = new QStackedWidget(this);
    m_list = new HistoryList(*m_model, m_theme, m_body);
    useCachedScrollBars(*m_list);
    m_body->addWidget(m_list);

    m_empty = new QWidget(m_body);
    auto* column = new QVBoxLayout(m_empty);
    column->addStretch(1);
    column->addWidget(new IconWidget(Icon::Bike, 64, m_theme.onSurfaceVariant, m_empty), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(plainLabel(QStringLiteral("Todavía no hay entrenamientos"), m_theme.font(16),
                                 m_theme.onSurfaceVariant, m_empty),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    m_body->addWidget(m_empty);
    layout->addWidget(m_body, 1);

    connect(m_refresh, &QAbstractButton::clicked, m_model, &HistoryModel::refresh);
    connect(m_list, &HistoryList::refreshRequested, m_model, &HistoryModel::refresh);
    connect(m_list, &HistoryList::deleteRequested, this, &HistoryScreen::askToDelete);
    connect(m_list, &HistoryList::openRequested, this, &HistoryScreen::openRide);
    connect(m_model, &HistoryModel::stateChanged, this, &HistoryScreen::showState);
    // Passing the page as context ends the connection with it, so the lambda never runs on a
    // destroyed page.
    connect(m_model, &HistoryModel::removeFailed, this,
            [this] { m_services.snackBars.showSnackBar({.text = QStringLiteral("No se pudo borrar.")}); });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryScreen::checkLoadAhead);
    // The range changes without any scrolling when rows arrive or the window is resized, and
    // either can leave too little content below.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &HistoryScreen::checkLoadAhead);
    // Started after the connections are made, so that a state change it signals is heard. The
    // direct showState() then sets the first view from the model, whatever has been signalled so
    // far.
    m_model->loadMore();
    showState();
}

HistoryScreen::~HistoryScreen() = default;

void HistoryScreen::aboutToClose()
{
    m_model->close();
}

void HistoryScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
}

void HistoryScreen::keyPressEvent(QKeyEvent* event)
{
    // The empty view has no list to take the key.
    if (event->key() == Qt::Key_F5) {
        m_model->refresh();
        event->accept();
        return;
    }
    Page::keyPressEvent(event);
}

// Only a visible list may ask for more: range changes of the list behind the empty view are
// ignored.
void HistoryScreen::checkLoadAhead()
{
    // A list shorter than the window never scrolls, so its size counts as a move too.
    if (isLive() && m_body->currentWidget() == m_list)
        m_model->contentMoved(m_list->pixelsBelow());
}

void HistoryScreen::showState()
{
    if (!isLive())
        return;
    m_body->setCurrentWidget(m_model->showsEmptyView() ? m_empty : static_cast<QWidget*>(m_list));
    m_refresh->setBusy(m_model->isRefreshing());
    syncEndRowWidget();
}

void HistoryScreen::syncEndRowWidget()
{
    const HistoryEndRow wanted = m_model->endRow();
    // An unchanged state needs no work while its widget lives. m_endRowWidget is a QPointer and
    // turns null once the widget is destroyed, so the same state then builds a new one.
    if (wanted == m_shownEndRow && (wanted == HistoryEndRow::None || m_endRowWidget))
        return;
    m_shownEndRow = wanted;
    // This can run inside the retry button's own click, by way of retry() and stateChanged.
    // Deleting the cell here and now would destroy the button while it is still emitting.
    if (m_endRowWidget)
        m_endRowWidget->deleteLater();
    // The old widgets live on until the event loop deletes them, so the pointers are cleared by
    // hand. Otherwise endRowWidget() and retryButton() would still hand them out.
    m_endRowWidget = nullptr;
    m_retry = nullptr;
    if (wanted == HistoryEndRow::None)
        return;

    // Built without a parent: setIndexWidget() below moves it into the view, which then owns it.
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    row->addStretch(1);
    if (wanted == HistoryEndRow::Loading) {
        row->addWidget(new ProgressRing(m_services.clock, m_services.scheduler, {.diameter = 22}, m_theme, cell));
    } else {
        row->addWidget(plainLabel(QStringLiteral("No se pudo cargar el historial."), m_theme.font(14),
                                  m_theme.onSurfaceVariant, cell));
        m_retry = new Button(m_services.clock, m_services.scheduler,
                             Button::Options{.style = ButtonStyle::Text, .text = QStringLiteral("Reintentar")}, m_theme,
                             cell);
        connect(m_retry, &QAbstractButton::clicked, m_model, &HistoryModel::retry);
        row->addWidget(m_retry);
    }
    row->addStretch(1);
    m_endRowWidget = cell;
    // Rides fill rows 0 to rideCount() - 1, so with 30 rides the end row is row 30. The model adds
    // that row before it signals the change.
    const QModelIndex end = m_model->index(m_model->rideCount());
    m_list->setIndexWidget(end, cell);
    // The view places its row widgets at its next layout; until then the widget stands where the row is now.
    cell->setGeometry(m_list->visualRect(end));
}

// The end row is no ride, and rideAt() throws for a row past the rides, so the row is checked
// first. The task returned by confirmAndDelete() is dropped on purpose: the coroutine runs on
// without it.
void HistoryScreen::askToDelete(int row)
{
    if (!isLive() || !m_model->isRideRow(row))
        return;
    confirmAndDelete(m_model->rideAt(row).id);
}

// Takes the id by value, so the copy lives in the coroutine's frame. A reference into the model
// could dangle if the list changed while the dialog is open.
QCoro::Task<> HistoryScreen::confirmAndDelete(QString id)
{
    // The page may be destroyed while the dialog waits. The local pointer is tested before any
    // member is touched again.
    QPointer<HistoryScreen> self = this;
    const bool confirmed = co_await confirmRideDeletion(this, m_services.clock, m_services.scheduler, m_theme);
    if (!isLive(self) || !confirmed)
        co_return;
    m_model->removeRide(id);
}

void HistoryScreen::openRide(int row)
{
    if (!isLive() || !m_model->isRideRow(row))
        return;
    showRide(m_model->rideAt(row).id);
}

// Nothing follows the wait, so it does not matter whether this page still exists when the ride
// page closes.
QCoro::Task<> HistoryScreen::showRide(QString id)
{
    // The ride page gets references to the same services, not copies, which is why they must
    // outlive it as well.
    auto* page = new SessionDetailScreen(SessionDetailScreen::Services{.sessions = m_services.sessions,
                                                                       .snackBars = m_services.snackBars,
                                                                       .share = m_services.share,
                                                                       .exportDirectory = m_services.exportDirectory,
                                                                       .clock = m_services.clock,
                                                                       .scheduler = m_services.scheduler},
                                         std::move(id), m_theme);
    co_await m_services.navigator.push(page);
}

} // namespace kestrovel
