/*
 * Connects a workout ride's model to the view that shows it. The constructor builds the model
 * first, because the live view borrows its runner and calls it from the controls; showing the page
 * then begins the ride. From there the model's change signal leads to redraw, which feeds the live
 * view until the model holds a completed ride and then swaps in the completion view. Closing or
 * deleting the page removes the live view before the model's teardown destroys the runner.
 */
#include "ui/workout_ride/ride_screen.h"

#include "core/log.h"
#include "trainer/trainer.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/ride/end_button.h"
#include "ui/workout_ride/completion_view.h"
#include "ui/workout_ride/ride_screen_model.h"
#include "ui/workout_ride/ride_view.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kestrovel {

namespace {

// Work the rider starts from a click: its failure has been shown already by the model, the rest is logged.
QCoro::Task<> awaitLogged(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Workout ride: an action failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

// The returned task is dropped on purpose: a QCoro task starts when called and runs on without its
// handle. Nobody is left to receive an exception, which is why awaitLogged catches it.
void runDetached(QCoro::Task<> task)
{
    awaitLogged(std::move(task));
}

QCoro::Task<> saveBeforeExit(QPointer<RideScreenModel> model)
{
    if (model)
        co_await model->saveOnExit();
}

QCoro::Task<bool> askOver(QPointer<RideScreen> page, Theme theme)
{
    // The page may have gone before the question could be asked. That counts as "do not end".
    if (!Page::isLive(page))
        co_return false;
    co_return co_await confirmEnd(page.data(), std::move(theme));
}

} // namespace

RideScreen::RideScreen(Trainer& trainer, Workout workout, CyclistProfile profile, RideScreenServices services,
                       QWidget* parent) :
    Page(parent),
    m_services(std::move(services))
{
    // The palette's window colour is painted only with auto-fill on. Changing a copy of the
    // current palette keeps its other roles.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, m_services.theme.pageBackground);
    setPalette(palette);
    m_model = new RideScreenModel(
        RideScreenModel::Options{
            .trainer = trainer,
            .workout = std::move(workout),
            .profile = std::move(profile),
            .store = m_services.store,
            .companion = m_services.companion,
            .clock = m_services.clock,
            .scheduler = m_services.scheduler,
        },
        this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The runner is passed as a reference into the model, so this view must be deleted before
    // teardown resets the runner.
    m_rideView = new RideView(
        RideView::Options{
            .clock = m_services.clock,
            .scheduler = m_services.scheduler,
            .motion = m_services.motion,
            .runner = *m_model->runner(),
            .actions = {.selectMetric = [this](MetricKey key) { m_model->selectMetric(key); },
                        .start = [this] { runDetached(m_model->start()); },
                        .skip = [this] { runDetached(m_model->skip()); },
                        .end = [this] { askToEnd(); }},
            .theme = m_services.theme,
            .circuit = m_services.circuit,
            .decoder = decodeSpritePictures,
            .openSummary = {},
            .videoWorld = m_services.videoWorld,
        },
        this);
    layout->addWidget(m_rideView);

    connect(m_model, &Observable::changed, this, &RideScreen::redraw);
    connect(m_model, &RideScreenModel::endBegan, this, &RideScreen::dismissDialogs);
    connect(m_model, &RideScreenModel::closeRequested, this, [this] { finish(); });
    connect(m_model, &RideScreenModel::failed, this,
            [this](const QString& message) { m_services.snackBars.showSnackBar(SnackBar{.text = message}); });

    if (m_services.exitHooks) {
        // The hook may run after the page has gone, so it holds a guarded pointer instead of this;
        // saveBeforeExit does nothing once that pointer is null.
        QPointer<RideScreenModel> model = m_model;
        m_services.exitHooks->add(this, QStringLiteral("workout ride"), [model] { return saveBeforeExit(model); });
    }
    // The signals report later changes only, so the first state is drawn by hand.
    redraw();
}

// Both steps may follow aboutToClose without harm: the guarded view pointer is null by then and
// teardown returns when already closed. They cannot be left to the base class, which deletes the
// child objects after m_services has been destroyed.
RideScreen::~RideScreen()
{
    // A page deleted without closing (its owner went first) still lets go of the ride before its views go.
    delete m_rideView;
    m_model->teardown();
}

RideView* RideScreen::rideView() const
{
    return m_rideView;
}

CompletionView* RideScreen::completionView() const
{
    return m_completion;
}

void RideScreen::showEvent(QShowEvent* event)
{
    // A page can be shown more than once; begin ignores the repeats.
    Page::showEvent(event);
    if (isLive())
        m_model->begin();
}

void RideScreen::aboutToClose()
{
    // The live view draws from the runner: it goes before the runner does.
    delete m_rideView;
    m_model->teardown();
}

void RideScreen::redraw()
{
    if (!isLive())
        return;
    if (m_model->completed()) {
        showCompletion();
        return;
    }
    // One null check on the runner covers the recorder and the scorer too, since the model creates
    // and resets the three together.
    if (m_rideView && m_model->runner())
        m_rideView->setState(
            rideViewState(*m_model->runner(), *m_model->recorder(), *m_model->scorer(), m_model->pageInputs()));
}

void RideScreen::showCompletion()
{
    CompletionContent content = completionContent(*m_model->completed(), *m_model->scorer(), m_model->workout(),
                                                  m_model->isSaving());
    // Later changes, such as a save starting or failing, refresh the existing view, so it is built
    // just once.
    if (m_completion) {
        m_completion->setContent(std::move(content));
        return;
    }
    delete m_rideView;
    m_completion = new CompletionView(CompletionView::Options{
                                          .clock = m_services.clock,
                                          .scheduler = m_services.scheduler,
                                          .motion = m_services.motion,
                                          .onSave = [this] { runDetached(m_model->save()); },
                                          .onExport = [this] { runDetached(m_model->exportRide()); },
                                          .onDiscard = [this] { m_model->discard(); },
                                          .theme = m_services.theme,
                                      },
                                      std::move(content), this);
    layout()->addWidget(m_completion);
    m_completion->show();
}

void RideScreen::askToEnd()
{
    // The question is asked from a coroutine that can outlive the page, so the callback captures a
    // guarded pointer and its own copy of the theme.
    QPointer<RideScreen> self = this;
    const Theme theme = m_services.theme;
    runDetached(m_model->requestEnd([self, theme] { return askOver(self, theme); }));
}

void RideScreen::dismissDialogs()
{
    // Runs when an end begins, whoever asked for it: a question still open would have nothing left
    // to decide.
    dismissRideDialogs(this);
}

} // namespace kestrovel
