/*
 * Turns one value, the ride's current state, into what a set of child displays shows. The
 * constructor creates the displays once; after that setState() and resizeEvent() both lead to
 * apply(), which picks the scene or cockpit layout from the view's size, hands each display its
 * inputs, sets what is visible and then places everything. The placing comes last because it reads
 * visibility and size hints that the earlier steps may change. Only the connection notice has a
 * second path: the trainer's signals update it between two states.
 */
#include "ui/workout_ride/ride_view.h"

#include "core/log.h"
#include "trainer/trainer.h"
#include "ui/kit/button.h"
#include "ui/ride/bottom_shade.h"
#include "ui/ride/overlay_colors.h"
#include "ui/ride/ride_notices.h"
#include "ui/ride/target_range_gauges.h"
#include "ui/views/workout_summary_sheet.h"
#include "ui/workout_ride/step_countdown.h"
#include "ui/workout_ride/workout_steps_list.h"

#include <QPainter>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <memory>

namespace kestrovel {

namespace {

// Runs detached: the steps list's callback drops the returned task. The workout and theme are
// therefore taken by value, so they live in the coroutine while the sheet is open, and the host is
// a QPointer, which reads as null once the window has been destroyed.
QCoro::Task<> showSummary(QPointer<QWidget> host, Workout workout, int ftp, Theme theme)
{
    if (!host)
        co_return;
    // With the task dropped there is no awaiting caller to receive an exception, so a failure is
    // logged here.
    try {
        co_await WorkoutSummarySheet::show(host, std::move(workout), ftp, std::move(theme));
    } catch (...) {
        logLine(QStringLiteral("Workout ride: the workout's summary failed to open"));
    }
}

// Picks the selected metrics that can be drawn as a line, which takes at least two points. With
// two metrics selected, one holding 40 values and the other 1, only the first is added. A key
// without a series is passed over.
MetricOverlayInputs overlayInputs(const RideViewPageInputs& page)
{
    MetricOverlayInputs overlay;
    if (page.selected.empty() || page.seriesX.size() < 2)
        return overlay;
    for (const MetricKey key : page.selected) {
        const auto found = page.series.constFind(key);
        if (found != page.series.cend() && found->size() >= 2)
            overlay.series.push_back({overlayColor(key), *found});
    }
    // The x values are copied only when a series uses them, so an overlay without lines stays
    // equal to a default one.
    if (!overlay.series.empty())
        overlay.xs = page.seriesX;
    return overlay;
}

} // namespace

RideView::RideView(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    const Theme& theme = m_options.theme;
    m_scene = new RideScene({.clock = m_options.clock,
                             .scheduler = m_options.scheduler,
                             .circuit = m_options.circuit,
                             .videoWorld = m_options.videoWorld,
                             .theme = theme,
                             .decoder = m_options.decoder},
                            this);
    m_countdown = new StepCountdown(m_options.clock, m_options.scheduler, m_options.motion, theme, this);
    m_connection = new ConnectionNotice(m_options.runner.trainer(), m_options.clock, m_options.scheduler, theme, this);
    m_connection->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The notice spans the view and Qt composes a translucent window-sized widget at a cost on every frame, so it
    // is shown only while it has something to say. It follows the trainer before this view does: it was connected
    // first.
    Trainer& trainer = m_options.runner.trainer();
    connect(&trainer, &Trainer::connectionStateChanged, this, &RideView::showConnectionNotice);
    connect(&trainer, &Trainer::bandConnectedChanged, this, &RideView::showConnectionNotice);
    m_pause = new PauseNotice(false, theme, this);
    m_pause->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The blur cache is created once with the paint function and held by a shared pointer, so it
    // persists from one paint to the next and copies of the function use the same cache.
    m_medal = new TrimmedDisplay<MedalNoticeFrame>(
        [theme, glow = std::make_shared<BlurCache>(2)](QPainter& p, QSizeF area, const MedalNoticeFrame& f) {
            paintMedalNotice(p, area, f, theme, glow.get());
        },
        this);
    m_medal->hide();
    // The shade looks the same whatever its frame holds: its paint function ignores the bool, and
    // only its geometry and visibility change.
    m_shade = new FrameDisplay<bool>([](QPainter& p, QSizeF area, bool) { paintBottomShade(p, area); }, this);
    m_shade->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The callback reads m_state when it is called, not when it is made, so the summary shows the
    // workout and FTP of the latest state.
    m_steps = new WorkoutStepsList(
        m_options.clock, m_options.scheduler, m_options.motion,
        [this] {
            if (m_options.openSummary)
                m_options.openSummary(m_state.workout, m_state.page.ftp);
            else
                showSummary(window(), m_state.workout, m_state.page.ftp, m_options.theme);
        },
        theme, this);
    m_controls = new TopControls(m_options.clock, m_options.scheduler, m_options.runner, m_options.actions, theme,
                                 this);
    m_intensity = new IntensityControl(m_options.runner, theme, this);
    m_sign = new TargetBar(theme, this);
    m_gauges = new TargetRangeGauges(theme, this);
    m_gauges->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_graph = new GraphStrip(kGraphOpacity, this);
    m_cluster = new BroadcastCluster(m_options.clock, m_options.scheduler, m_options.motion,
                                     m_options.actions.selectMetric, theme, this);
    m_telemetry = new FrameDisplay<TelemetryTexts>(
        [theme](QPainter& p, QSizeF area, const TelemetryTexts& t) { paintTelemetryStrip(p, area, t, theme); }, this);
    m_readouts = new FrameDisplay<CentralReadoutsFrame>(
        [theme, figures = std::make_shared<FigurePictures>()](QPainter& p, QSizeF area, const CentralReadoutsFrame& f) {
            paintCentralReadouts(p, area, f, theme, figures.get());
        },
        this);
    m_side = new FrameDisplay<SidePanelFrame>(
        [theme](QPainter& p, QSizeF area, const SidePanelFrame& f) { paintSidePanel(p, area, f, theme); }, this);
    // Stacked back to front as created: the notices and the countdown go over the scene but under the displays.
    keepButtonsOutOfFocus(*this);
    // Applies the default state, so that visibility and geometry are settled before the first
    // setState().
    apply();
}

RideView::~RideView() = default;

// An equal state ends here, so repeated notifications that change nothing do not reach the
// displays. The new value is stored before apply(), which reads m_state and takes no argument.
void RideView::setState(RideViewState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    apply();
}

// The graph strip adds two counters, one for its blocks and one for its picture. Either gauge
// pointer may be null, so each is checked before its track count is added.
int RideView::displayPictureDraws() const
{
    int draws = m_sign->pictureDraws() + m_steps->pictureDraws() + m_countdown->pictureDraws()
              + m_intensity->pictureDraws() + m_cluster->pictureDraws() + m_shade->pictureDraws()
              + m_readouts->pictureDraws() + m_side->pictureDraws() + m_telemetry->pictureDraws()
              + m_graph->blockDraws() + m_graph->pictureDraws() + m_medal->pictureDraws();
    if (m_gauges->powerGauge())
        draws += m_gauges->powerGauge()->trackDraws();
    if (m_gauges->cadenceGauge())
        draws += m_gauges->cadenceGauge()->trackDraws();
    return draws;
}

// Safe order matters here: m_layout is set first because showConnectionNotice() and paintEvent()
// read it, and the layout functions run last because they ask which displays are visible and how
// large they want to be.
void RideView::apply()
{
    const RideViewState& s = m_state;
    const Theme& theme = m_options.theme;
    m_layout = rideLayoutFor(size());
    const bool scene = m_layout == RideLayout::Scene;
    const bool running = s.state == RunnerState::Running;
    // Paused counts as riding, so the intensity control stays up during a pause, while the scene's
    // motion and the countdown depend on running alone.
    const bool riding = running || s.state == RunnerState::Paused;
    const bool cadenceSteps = anyCadenceTarget(s.workout);
    const std::optional<int> stepCadence = s.step ? s.step->cadence : std::nullopt;

    // The latest reading can outlast the moment the ride stops running, so speed and cadence are
    // forced to zero unless the state is Running. A missing reading also counts as zero.
    m_scene->setInputs({.speedKmh = running ? s.latest.speedKmh.value_or(0.0) : 0.0,
                        .grade = {},
                        .cadence = running ? s.latest.cadence.value_or(0) : 0,
                        .draftFactor = 0.0,
                        .distanceMeters = 0.0,
                        .nearby = {},
                        .timeOfDay = TimeOfDay::Day,
                        .video = true,
                        .kitColor = s.page.kitColor,
                        .focusMode = s.page.focusMode});
    m_scene->setVisible(scene);

    // The last step has no next one, so the countdown then gets an empty value and is hidden even
    // while the ride runs.
    m_countdown->setInputs(running ? s.nextStep : std::nullopt, s.remainingInStep, s.page.ftp);
    m_countdown->setVisible(scene && running && s.nextStep);
    showConnectionNotice();
    m_pause->setAutoPaused(s.autoPaused);
    m_pause->setVisible(s.state == RunnerState::Paused);
    // Without a medal the display keeps its previous frame and is only hidden. layoutCockpit()
    // therefore tests visibility as well as the frame.
    if (s.page.medal)
        m_medal->setFrame(medalNoticeFrame(*s.page.medal, medalLanguage()));
    m_medal->setVisible(s.page.medal.has_value());
    m_shade->setVisible(scene && !s.page.focusMode);
    m_steps->setInputs({.workout = s.workout,
                        .ftp = s.page.ftp,
                        .state = s.state,
                        .elapsed = s.elapsed,
                        .remaining = s.remaining,
                        .stars = s.stars});
    m_steps->setVisible(scene);
    m_controls->setMode(topControlsMode(s.state, s.page.ending));
    m_intensity->setPercent(s.intensityPercent);
    m_intensity->setVisible(riding);
    m_sign->setSign(targetSignFrame(s, theme));
    m_gauges->setInputs(
        {.power = s.latest.power, .target = s.targetWatts, .cadence = s.latest.cadence, .cadenceTarget = stepCadence});
    m_gauges->setVisible(scene && s.targetWatts > 0);
    // The cockpit's graph gets an empty overlay; the selected metrics are drawn over it only in
    // the scene layout.
    m_graph->setInputs({.workout = s.workout,
                        .ftp = s.page.ftp,
                        .elapsed = s.elapsed,
                        .trace = s.page.trace,
                        .showCursor = true,
                        .ink = theme.onSurface},
                       scene ? overlayInputs(s.page) : MetricOverlayInputs{});
    QSet<MetricKey> selected(s.page.selected.begin(), s.page.selected.end());
    // Computed after the gauges have their inputs, since their width hint is one of the arguments.
    // layoutScene() places the cluster by its current size, so the readings and width limit go in
    // before it runs.
    const SceneGeometry geometry = sceneGeometry(size(), s.page.focusMode, m_gauges->sizeHint().width());
    m_cluster->setReadings({.power = s.latest.power,
                            .avgPower = clusterAveragePower(s.page.trace),
                            .ftp = s.page.ftp,
                            .speedKmh = s.latest.speedKmh.value_or(0.0),
                            .heartRate = s.latest.heartRate,
                            .cadence = s.latest.cadence,
                            .gradePercent = std::nullopt,
                            .selected = selected},
                           geometry.clusterWidth);
    m_cluster->setVisible(scene);

    const CockpitGeometry cockpit = cockpitGeometry(size());
    m_telemetry->setFrame(telemetryTexts(s));
    m_telemetry->setVisible(!scene && cockpit.telemetry);
    // The central readouts and the side panel receive opposite values of cadenceSteps, which is
    // true when the workout has a cadence target in any step.
    m_readouts->setFrame(centralReadoutsFrame(s.latest, s.targetWatts, stepCadence, cadenceSteps, theme));
    m_readouts->setVisible(!scene);
    m_side->setFrame(sidePanelFrame(s.latest, !cadenceSteps));
    m_side->setVisible(!scene);

    if (scene)
        layoutScene();
    else
        layoutCockpit();
}

// Needs both the scene layout and a text to show. apply() calls it after choosing the layout, and
// the trainer's signals call it directly, so a change of connection does not wait for a new ride
// state.
void RideView::showConnectionNotice()
{
    m_connection->setVisible(m_layout == RideLayout::Scene && m_connection->text().has_value());
}

// Places the floating displays. The scene, the countdown and the three notices each take the whole
// view; the others get their own rectangle from sceneGeometry().
void RideView::layoutScene()
{
    const QRect all = rect();
    const SceneGeometry g = sceneGeometry(size(), m_state.page.focusMode, m_gauges->sizeHint().width());
    m_scene->setGeometry(all);
    m_countdown->setGeometry(all);
    m_connection->setGeometry(all);
    m_pause->setGeometry(all);
    m_medal->setGeometry(all);
    m_shade->setGeometry(g.shade.toRect());
    m_steps->setGeometry(QRect(g.stepsList.toPoint(), m_steps->sizeHint()));
    const QSize controls = m_controls->sizeHint();
    // The geometry gives a right edge, so the left one is found by subtracting the width: in a
    // view 1000 wide the edge is 992, and controls 200 wide start at 792.
    m_controls->setGeometry(
        QRect(QPoint(int(g.controlsTopRight.x()) - controls.width(), int(g.controlsTopRight.y())), controls));
    const QSize intensity = m_intensity->sizeHint();
    // Must follow the placing of the controls, whose bottom edge it reads. QRect::bottom() is the
    // last row inside, hence the 1 before the gap of 8: controls at y 8 and 40 high have bottom
    // 47, so this starts at 56.
    m_intensity->setGeometry(QRect(
        QPoint(int(g.controlsTopRight.x()) - intensity.width(), m_controls->geometry().bottom() + 1 + 8), intensity));
    m_sign->setGeometry(g.sign.toRect());
    m_gauges->setGeometry(g.gauges.toRect());
    m_graph->setGeometry(g.graph.toRect());
    const QSize cluster = m_cluster->size();
    // The anchor is the bottom-left corner, so the cluster grows upwards: with the anchor at y 686
    // and a height of 120 its top is at 566.
    m_cluster->setGeometry(
        QRect(QPoint(int(g.clusterAnchor.x()), int(g.clusterAnchor.y()) - cluster.height()), cluster));
}

// Stacks the displays in rows, with y as the top of the next free row. Notices take a row of their
// own and push the rest down. The readouts receive the height left over, so a new row has to be
// counted either in y before that point or in `below`.
void RideView::layoutCockpit()
{
    const CockpitGeometry c = cockpitGeometry(size());
    const Theme& theme = m_options.theme;
    const double left = c.inset;
    const double width = std::max(0.0, double(this->width()) - 2 * c.inset);
    double y = c.gap;

    const QSize controls = m_controls->sizeHint();
    const double rowHeight = std::max(double(controls.height()), c.telemetry ? 48.0 : 0.0);
    m_controls->setGeometry(QRect(QPoint(int(left + width) - controls.width(), int(y)), controls));
    if (c.telemetry)
        m_telemetry->setGeometry(QRectF(left, y, std::max(0.0, width - 12 - controls.width()), rowHeight).toRect());
    y += rowHeight + c.gap;

    // isVisibleTo() answers for the display's own setting even while the view itself is not yet on
    // screen; isVisible() would be false then and the row would be missed.
    if (m_pause->isVisibleTo(this)) {
        const double h = pauseNoticeSize(m_state.autoPaused, theme).height() * 2;
        m_pause->setGeometry(QRectF(left, y, width, h).toRect());
        y += h + c.gap;
    }
    if (m_medal->isVisibleTo(this) && m_medal->frame()) {
        const double h = medalNoticeSize(*m_medal->frame(), theme).height() * 1.6;
        m_medal->setGeometry(QRectF(left, y, width, h).toRect());
        y += h + c.gap;
    }
    m_sign->setGeometry(QRectF(left + width / 4, y, width / 2, kSignHeight).toRect());
    y += kSignHeight + c.gap;

    const bool riding = m_intensity->isVisibleTo(this);
    const QSize intensity = m_intensity->sizeHint();
    // Reserves everything under the readouts, including the gap after them. At 500 x 700, not
    // riding, without notices and with controls 40 high, y is 172 here and below is 112, so middle
    // is 416 and the graph runs from 600 to 700.
    const double below = (riding ? intensity.height() + 4.0 : 0.0) + c.graphHeight + c.gap;
    const double middle = std::max(0.0, double(height()) - y - below);
    m_readouts->setGeometry(QRectF(left, y, std::max(0.0, width - 12 - kSidePanelWidth), middle).toRect());
    // Stands at the right of the readouts and level with their top, at most 80 high, or less when
    // the middle row is lower.
    m_side->setGeometry(QRectF(left + width - kSidePanelWidth, y, kSidePanelWidth, std::min(middle, 80.0)).toRect());
    y += middle + c.gap;
    if (riding) {
        m_intensity->setGeometry(QRect(QPoint(int(left + (width - intensity.width()) / 2), int(y)), intensity));
        y += intensity.height() + 4;
    }
    m_graph->setGeometry(QRectF(left, y, width, c.graphHeight).toRect());
}

// A new size can switch the layout, which changes visibility and the graph's overlay as well as
// positions, so the whole of apply() runs.
void RideView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    apply();
}

// In the scene layout the scene covers the whole view. The cockpit hides it, so the page
// background is painted here.
void RideView::paintEvent(QPaintEvent*)
{
    if (m_layout != RideLayout::Cockpit)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_options.theme.pageBackground);
}

} // namespace kestrovel
