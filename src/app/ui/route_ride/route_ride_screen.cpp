/*
 * Puts a route ride on a page: the model runs the ride, the view draws it, and the banner, the
 * medal notice and the start and end buttons lie on top. The model's changed signal leads to
 * redraw(), which updates these parts and then places them. The model calls back through its hooks
 * for the end question, the summary and the closing of the page. Closing or deleting the page
 * disposes the model, after which redraw() does nothing; an app exit instead ends the ride through
 * finishForExit(), without dialogs. An export chosen in the summary runs detached and may outlast
 * the page.
 */
#include "ui/route_ride/route_ride_screen.h"

#include "core/decimal_text.h"
#include "core/duration_text.h"
#include "core/log.h"
#include "core/numbers.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/icon.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/ride/end_button.h"
#include "ride/in_ride_medals.h"
#include "ui/route_ride/route_ride_displays.h"
#include "ui/route_ride/route_ride_view.h"

#include <QPainter>

#include <chrono>
#include <memory>

namespace kestrovel {

// The two power lines appear only when the session can give the values, so the list has three to
// five lines.
QStringList rideSummaryLines(const RecordedSession& session)
{
    QStringList lines{
        QStringLiteral("Distancia ") + oneDecimalText(session.distanceMeters() / 1000.0) + QStringLiteral(" km"),
        QStringLiteral("Desnivel ") + QString::number(roundToInt(session.totalAscentMeters())) + QStringLiteral(" m"),
        QStringLiteral("Duración ") + formatDuration(session.duration),
    };
    if (const std::optional<int> avg = session.avgPower())
        lines << QStringLiteral("Potencia media ") + QString::number(*avg) + QStringLiteral(" W");
    if (const std::optional<int> np = session.normalizedPower())
        lines << QStringLiteral("NP ") + QString::number(*np) + QStringLiteral(" W");
    return lines;
}

// Everything is taken by value because the coroutine may outlive the page that started it. If the
// snack bar host has gone by the time it fails, the failure is only logged.
QCoro::Task<> exportRideDetached(SessionExport exporter, RecordedSession session, QPointer<SnackBarHost> snackBars)
{
    std::optional<QString> failure;
    try {
        QCoro::Task<ShareResult> shared = exporter.shareFit(std::move(session));
        co_await std::move(shared);
    } catch (const std::exception& e) {
        // No exception may leave this task, since nobody awaits it; the handler below covers types
        // not derived from std::exception.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("error desconocido");
    }
    if (!failure)
        co_return;
    logLine(QStringLiteral("Route ride: the FIT export failed: %1").arg(*failure));
    if (snackBars)
        snackBars->showSnackBar({.text = kExportFailedPrefix + *failure});
}

RouteRideScreen::RouteRideScreen(Trainer& trainer, RouteRideModel::Ride ride, Services services, Theme theme,
                                 QWidget* parent) :
    Page(parent),
    m_services(std::move(services)),
    m_theme(std::move(theme))
{
    // Qt no longer clears the background first, so paintEvent() has to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_model = new RouteRideModel(trainer, std::move(ride), m_services.engine,
                                 RouteRideModel::Hooks{
                                     .confirmEnd = [this] { return confirmEnd(this, m_theme); },
                                     .showSummary = [this](RideOutcome outcome) { return showSummary(outcome); },
                                     .close = [this] { finish(); },
                                 },
                                 this);
    m_view = new RouteRideView(
        RouteRideView::Options{
            .clock = m_services.engine.clock,
            .scheduler = m_services.engine.scheduler,
            .model = *m_model,
            .theme = m_theme,
            .circuit = m_services.circuit,
            .videoWorld = m_services.videoWorld,
            .decoder = m_services.decoder,
            .motion = m_services.motion,
        },
        this);

    // The painters capture this copy by value and so do not reach back into the page.
    const Theme t = m_theme;
    m_banner = new TrimmedDisplay<QString>(
        [t](QPainter& p, QSizeF area, const QString& text) { paintRideOnBanner(p, area, text, t); }, this);
    m_banner->hide();
    // The shared pointer keeps one blur cache across paints and lets the lambda be copied.
    m_medal = new TrimmedDisplay<MedalNoticeFrame>(
        [t, glow = std::make_shared<BlurCache>(2)](QPainter& p, QSizeF area, const MedalNoticeFrame& f) {
            paintMedalNotice(p, area, f, t, glow.get());
        },
        this);
    m_medal->hide();
    m_start = new Button(m_services.engine.clock, m_services.engine.scheduler,
                         {.style = ButtonStyle::Filled,
                          .text = QStringLiteral("Empezar"),
                          .icon = buttonIcon(Icon::Play),
                          .minimumHeight = 42},
                         m_theme, this);
    connect(m_start, &QAbstractButton::clicked, this, [this] { m_model->start(); });
    m_end = new EndButton(
        EndButtonLook::Full, [this] { m_model->endWithConfirmation(); }, m_theme, this);
    m_end->hide();
    keepButtonsOutOfFocus(*this);

    // Connected before open(), so that a change announced during the opening is not missed.
    connect(m_model, &Observable::changed, this, &RouteRideScreen::redraw);
    // A "stop" from the companion can end the ride while the end question is open; this takes the
    // question away. The signal comes before the summary is shown, so it does not close the
    // summary.
    connect(m_model, &RouteRideModel::endBegan, this, [this] { dismissRideDialogs(this); });
    m_model->open();

    if (m_services.exitHooks) {
        // The hook holds a guarded pointer, because the page may be gone when the app exits.
        const QPointer<RouteRideScreen> self = this;
        m_services.exitHooks->add(this, QStringLiteral("route ride"), [self] { return finishForExit(self); });
    }
    // Sets the first visibility and positions without waiting for the model to change.
    redraw();
}

// After a normal close this is a second dispose(), which returns at once.
RouteRideScreen::~RouteRideScreen()
{
    // A page deleted without closing still ends its ride's objects before its widgets go.
    if (m_model)
        m_model->dispose();
}

QCoro::Task<> RouteRideScreen::finishForExit(QPointer<RouteRideScreen> page)
{
    if (!isLive(page))
        co_return;
    // Guarded separately, so the model is tested for itself before the call.
    QPointer<RouteRideModel> model = page->m_model;
    // As the end control, without the dialog: the window is going.
    if (model)
        co_await model->finish(false);
}

// The model object stays until the page is deleted, but its controller and recorder are gone from
// here on.
void RouteRideScreen::aboutToClose()
{
    m_model->dispose();
}

void RouteRideScreen::redraw()
{
    // A disposed model has no controller left to read, so the view must not be refreshed from it.
    if (m_model->isDisposed())
        return;
    m_view->refresh();
    const std::optional<QString>& rideOn = m_model->rideOn();
    // Without a banner the old text stays in the hidden display; only its visibility changes.
    if (rideOn)
        m_banner->setFrame(*rideOn);
    m_banner->setVisible(rideOn.has_value());
    const InRideMedals* medals = m_model->medals();
    // Null until the medals have loaded, and for good if the loading gives none.
    const bool medal = medals && medals->showing();
    if (medal)
        m_medal->setFrame(medalNoticeFrame(*medals->showing(), medalLanguage()));
    m_medal->setVisible(medal);
    // After the end the end control stays until the page closes; a tap then does nothing.
    m_start->setVisible(!m_model->isStarted() && !m_model->isFinished());
    // The exact opposite of the start button's condition, so one of the two is shown at any time;
    // placeControls() relies on that.
    m_end->setVisible(m_model->isStarted() || m_model->isFinished());
    // Last, because it picks the button to place by the visibility just set.
    placeControls();
}

void RouteRideScreen::placeControls()
{
    const QRect all = rect();
    m_view->setGeometry(all);
    m_banner->setGeometry(all);
    m_medal->setGeometry(all);
    // isVisibleTo() answers as if the page were shown; isVisible() would be false for both buttons
    // before the page first appears.
    QWidget* control = m_start->isVisibleTo(this) ? static_cast<QWidget*>(m_start) : m_end;
    const QSize hint = control->sizeHint();
    // Keeps the button 10 px from the right edge and 8 px from the top: on a page 800 px wide, a
    // 120 px button starts at x = 670.
    control->setGeometry(QRect(QPoint(all.width() - 10 - hint.width(), 8), hint));
}

void RouteRideScreen::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    placeControls();
}

void RouteRideScreen::paintEvent(QPaintEvent*)
{
    // The scene covers the page; this only fills what shows before its first frame.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

QCoro::Task<> RouteRideScreen::showSummary(RideOutcome outcome)
{
    SnackBarHost& snackBars = m_services.snackBars;
    // With nothing recorded there is no dialog; the model closes the page as soon as this returns.
    if (!outcome.hasSamples()) {
        snackBars.showSnackBar({.text = kNoDataText, .duration = std::chrono::seconds(4)});
        co_return;
    }
    if (outcome.saveError)
        snackBars.showSnackBar({.text = kSaveFailedPrefix + *outcome.saveError});
    // Copied before the dialog opens, because the page may be gone when the wait ends; after it
    // the code uses locals only.
    const SessionExport exporter = m_services.exporter;
    const QPointer<SnackBarHost> bars = &snackBars;
    MessageDialogOptions options;
    options.title = outcome.saveError ? kRideNotSavedTitle : kRideSavedTitle;
    options.message = rideSummaryLines(outcome.session).join(QLatin1Char('\n'));
    options.actions.push_back(kSummaryClose);
    options.actions.push_back(kSummaryExport);
    // An index into the actions pushed above: 1 is the export, the same value the choice is
    // compared with below.
    options.filledAction = 1;
    QCoro::Task<std::optional<int>> shown = showMessageDialog(this, std::move(options), m_theme);
    // Any result other than 1, an empty one included, ends the summary without an export.
    const std::optional<int> choice = co_await std::move(shown);
    // The export runs on its own: the page closes at once, while the share sheet is still being prepared.
    if (choice == 1)
        exportRideDetached(exporter, std::move(outcome.session), bars);
}

} // namespace kestrovel
