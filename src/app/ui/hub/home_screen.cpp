/*
 * Builds the hub page and connects its model, companion and bridge to the widgets. Data flows one
 * way: a change emits a signal, and refresh() reads the model again and hands new frames to the
 * widgets. Control flows back from taps, and from companion commands arriving over the bridge, to
 * runLaunch(), which carries out the ride. A lease on m_launchSlot is taken before a picker or a
 * launch starts and travels with the coroutines, so that hub and companion do not launch at the
 * same time. showEvent() starts loading and publishing; aboutToClose() cuts the connections before
 * the services go.
 */
#include "ui/hub/home_screen.h"

#include "backend/account_controller.h"
#include "backend/signed_in_client.h"
#include "companion/ride_bridge.h"
#include "core/json_read.h"
#include "core/log.h"
#include "trainer/heart_rate_monitor.h"
#include "core/assets.h"
#include "data/profile_repository.h"
#include "data/session_repository.h"
#include "data/watched_result.h"
#include "l10n/l10n.h"
#include "trainer/trainer.h"
#include "ui/hub/home_widgets.h"
#include "ui/kit/exit_hooks.h"
#include "ui/kit/kestrovel_mark.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/scene/asset_path.h"
#include "ui/scene/circuit_profile.h"
#include "ui/views/new_version_notice.h"
#include "ui/views/version_footer.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrovel {

namespace {

// The area and its viewport are separate widgets, each with its own background, so both are made
// transparent for the sky that paintEvent() draws. The resizable content follows the viewport's
// width, and applyLayout() steers its height through the minimum.
QScrollArea* transparentScrollArea(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

QCoro::Task<std::optional<CourseRoute>> loadCircuitRoute()
{
    const CircuitProfile profile = co_await CircuitProfile::load();
    co_return profile.asRoute();
}

} // namespace

// Defined here and held by pointer, so the header needs only the name. The constructor and
// destructor must stay in this file, where the type is complete.
struct HomeScreen::Sky {
    HomeSkyCache cache;
};

HomeScreen::HomeScreen(HomeScreenOptions options, QWidget* parent) :
    Page(parent),
    m_options(std::move(options)),
    m_sky(std::make_unique<Sky>())
{
    AccountController* accounts = &m_options.accounts;
    SessionRepository* sessions = &m_options.sessions;
    const auto check = m_options.checkForNewVersion;
    const QString running = m_options.version.version;
    m_model = new HomeModel(HomeModel::Sources{
                                .fetchPlanned = [accounts]() -> QCoro::Task<std::vector<PlannedWorkout>> {
                                    // The reader is a local of the coroutine, so it lives until
                                    // fetch() has answered; each fetch makes a new one.
                                    PlannedWorkouts reader{SignedInClient(*accounts)};
                                    co_return co_await reader.fetch();
                                },
                                .fetchHistory = [sessions](qint64 limit) -> QCoro::Task<QList<SessionSummary>> {
                                    co_return co_await sessions->history(limit);
                                },
                                .loadCircuit = m_options.loadCircuit ? m_options.loadCircuit : loadCircuitRoute,
                                .checkForNewVersion = check ? std::function<QCoro::Task<std::optional<NewVersion>>()>(
                                                          [check, running] { return check(running); })
                                                            : nullptr,
                                .suggestRoutes = m_options.suggestRoutes,
                            },
                            m_options.clock, m_options.scheduler, this);

    CompanionChannel* channel = &m_options.companionChannel;
    HomeModel* model = m_model;
    // The order of creation matters: the companion's sources read the model, and the bridge's
    // handlers below call the companion. The companion gets the hub's own launch slot, so its
    // launches and those of the doors exclude each other.
    m_companion = new HubCompanion(
        HubCompanion::Options{
            .central = m_options.bleCentral,
            .clock = m_options.clock,
            .scheduler = m_options.scheduler,
            .slot = m_launchSlot,
            .rideWith = [this](RideLaunchRequest request, RideLaunchSlot::Lease lease) -> QCoro::Task<> {
                // The companion brings the lease it already holds. With false, a trainer that
                // fails to connect raises no snack bar on this screen.
                return runLaunch(std::move(request), chosenDevices(false), std::move(lease));
            },
            .sources = {
                .profile = [model] { return model->profile(); },
                .planned = [model] { return model->planned(); },
                .circuit3d = [model] { return model->circuit3d(); },
                .loadCircuit = m_options.loadCircuit ? m_options.loadCircuit : loadCircuitRoute,
                .workoutLanguage = [l10n = &m_options.l10n] { return l10n->languageCode(); },
            },
        },
        this);
    m_bridge = new RideBridge(
        *channel,
        [this](const RideCommand& command) {
            // Handling a command may end with this screen deleted; reading m_options after that
            // would touch freed memory, hence the guard.
            const QPointer<HomeScreen> self = this;
            m_companion->onCommand(command);
            if (self && m_options.onCompanionCommand)
                m_options.onCompanionCommand(command);
        },
        [this] {
            // The state is put together in two steps: the model gives the profile name, plan,
            // language and circuit, then the companion adds its part to the same object before it
            // becomes JSON.
            HomeState state = m_model->homeState(m_options.l10n.languageCode());
            m_companion->fillState(state);
            return toJson(state);
        },
        m_options.scheduler, this);

    m_skyPhoto = m_options.skyPhoto;
    // A photo given in the options wins over the asset. If the asset has no path or does not load,
    // the photo stays null and is passed on like that when painting.
    if (m_skyPhoto.isNull()) {
        const QString path = assetFile(kHomeSkyAsset);
        if (!path.isEmpty())
            m_skyPhoto.load(path);
    }

    // The widgets.
    m_scroll = transparentScrollArea(this);
    // Created without a parent: setWidget() further down takes ownership. The widgets put into the
    // bar get their parent when the bar's layout joins the column.
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_content);
    m_column->setSpacing(16);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->addWidget(new KestrovelLockup(48, m_options.theme));
    bar->addStretch(1);
    m_companionTile = new CompanionTile(m_options.l10n, m_options.theme);
    m_chip = new ProfileChip(m_options.theme);
    bar->addWidget(m_companionTile);
    bar->addWidget(m_chip, 0);
    m_column->addLayout(bar);
    m_doors = new DoorsView(m_options.theme);
    m_column->addWidget(m_doors);
    m_destinationsScroll = transparentScrollArea(nullptr);
    // With its height fixed and no vertical bar, the strip scrolls sideways when the window is too
    // narrow for it.
    m_destinationsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_destinationsScroll->setFixedHeight(int(kDestinationsHeight));
    m_destinations = new DestinationsStrip(m_options.theme);
    m_destinationsScroll->setWidget(m_destinations);
    // setWidget() makes the content opaque; the sky must show through.
    m_destinations->setAutoFillBackground(false);
    m_column->addWidget(m_destinationsScroll);
    m_column->addWidget(new VersionFooter(m_options.version, m_options.theme), 0, Qt::AlignHCenter);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_scroll);

    connect(m_model, &HomeModel::changed, this, &HomeScreen::refresh);
    // Touches the tile alone; the doors and the other widgets do not depend on the bridge's
    // connection.
    connect(m_bridge, &Observable::changed, m_companionTile,
            [this] { m_companionTile->setConnected(m_bridge->companionConnected()); });
    connect(m_companionTile, &CompanionTile::clicked, this, [this] { openDestination(HomeDestination::Companion); });
    connect(m_chip, &ProfileChip::clicked, this, &HomeScreen::openProfile);
    connect(m_destinations, &DestinationsStrip::destinationTapped, this, &HomeScreen::openDestination);
    connect(m_doors, &DoorsView::workoutDoorTapped, this, &HomeScreen::chooseWorkout);
    connect(m_doors, &DoorsView::freeRideDoorTapped, this, &HomeScreen::chooseRoute);
    connect(m_doors, &DoorsView::workoutOfferTapped, this, &HomeScreen::startPlanned);
    connect(m_doors, &DoorsView::freeRideOfferTapped, this, &HomeScreen::startOffer);
    // Before the first show only the widgets are refreshed, because start() will make the first
    // fetch itself. The refresh is needed in both cases, as the destinations depend on whether an
    // account is signed in. The connection is kept so that aboutToClose() can cut it.
    m_accountsListener = connect(&m_options.accounts, &Observable::changed, this, [this] {
        if (m_model->isStarted())
            m_model->fetchPlanned();
        refresh();
    });

    // Watched once for the hub's life: a watch per redraw would flash the no-profile state and query every time.
    auto watch = m_options.profiles.watchActive();
    // Taken before the move below; moving the owner leaves the object where it is, so the pointer
    // stays valid in the handler. An empty latest() reaches the model as no profile.
    auto* active = watch.get();
    connect(active, &WatchedResult::changed, this,
            [this, active] { m_model->setProfile(active->latest() ? *active->latest() : std::nullopt); });
    m_profileWatch = std::move(watch);

    // applyLayout() refreshes only when the layout differs from the one already held, so the
    // widgets' first contents need the call after it.
    applyLayout();
    refresh();
}

// The bridge is a child object, and left to QObject's destructor it would be deleted only after
// members such as m_options are gone.
HomeScreen::~HomeScreen()
{
    // The bridge goes before the page's other members that its handlers use.
    delete m_bridge;
    m_bridge = nullptr;
}

void HomeScreen::aboutToClose()
{
    // A closed hub takes no more results: the root frees the services soon after (a sign-out, the exit) while the
    // hub itself is only deleted later. The launch under way still releases its trainer on its own.
    m_bridge->stop();
    m_companion->close();
    disconnect(m_accountsListener);
    // The model itself lives on as a child, and its coroutines may still store an answer; without
    // this connection that no longer redraws the page.
    disconnect(m_model, nullptr, this, nullptr);
    m_profileWatch.reset();
}

int HomeScreen::skyDraws() const
{
    return m_sky->cache.draws();
}

void HomeScreen::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // Qt sends a show event each time the page appears again. Starting the bridge on those would
    // undo the stop made by openCompanion(), whose restart belongs to companionPageClosed().
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_model->start();
    m_bridge->start();
}

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    applyLayout();
}

void HomeScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    // The cache is asked for device pixels, so the photo stays sharp on a scaled display: a page
    // of 1280 x 720 at a ratio of 1.5 asks for 1920 x 1080.
    const QImage& photo = m_sky->cache.get(m_skyPhoto, (QSizeF(size()) * ratio).toSize(), ratio);
    paintHomeSky(painter, size(), photo);
}

void HomeScreen::applyLayout()
{
    const HomeLayout layout = homeLayout(size());
    // Compared before m_layout is overwritten; afterwards the two would be equal and a change of
    // layout would go unnoticed.
    const bool changed = !(layout == m_layout);
    m_layout = layout;
    const int side = int(layout.sideMargin);
    m_column->setContentsMargins(side, 16, side, 12);
    if (layout.tall) {
        // The content fills at least the viewport, and the doors, as the item with stretch, take
        // the height the other rows leave.
        m_content->setMinimumHeight(m_scroll->viewport()->height());
        // setFixedHeight() in the scrolling layout sets both the minimum and the maximum, so both
        // are cleared here or the doors could not grow.
        m_doors->setMinimumHeight(0);
        m_doors->setMaximumHeight(QWIDGETSIZE_MAX);
        m_doors->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_column->setStretchFactor(m_doors, 1);
    } else {
        m_content->setMinimumHeight(0);
        m_doors->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_column->setStretchFactor(m_doors, 0);
    }
    // refresh() also sets the doors' height. If only the width changed, the height is still
    // measured again here because it depends on the width: a wide page of 800 leaves 800 - 2 * 28
    // = 744 for the doors.
    if (changed)
        refresh();
    else if (!layout.tall)
        m_doors->setFixedHeight(m_doors->naturalHeight(width() - 2 * side));
}

void HomeScreen::refresh()
{
    // Signals from several sources end here, and a page that is no longer live ignores them.
    if (!isLive())
        return;
    const HomeModel& model = *m_model;
    m_chip->setFrame(profileChipFrame(model.profile(), m_options.l10n, m_options.theme));
    m_companionTile->setConnected(m_bridge->companionConnected());
    m_doors->setDoors(workoutDoorFrame(model, m_layout.tall, m_options.l10n),
                      freeRideDoorFrame(model, m_layout.tall, m_options.l10n), m_layout);
    // Follows setDoors(), since the natural height has to be measured with the new frames in
    // place.
    if (!m_layout.tall)
        m_doors->setFixedHeight(m_doors->naturalHeight(width() - 2 * int(m_layout.sideMargin)));
    m_destinations->setItems(destinationItems(m_options.accounts.account().has_value(), m_options.l10n), m_layout.wide);
    // Made once, then kept through later refreshes. Index 1 puts it between the top bar, item 0,
    // and the doors.
    if (model.newVersion() && !m_notice) {
        m_notice = new NewVersionNotice(*model.newVersion(), m_options.version, m_options.snackBars,
                                        m_options.scheduler, m_options.theme);
        m_column->insertWidget(1, m_notice);
    }
}

// Null is an accepted argument: an empty page factory and one that returns null both end in the
// same message.
void HomeScreen::openPage(Page* page)
{
    if (!page) {
        m_options.snackBars.showSnackBar(SnackBar{.text = kPageUnavailableText});
        return;
    }
    m_options.navigator.push(page);
}

void HomeScreen::openDestination(HomeDestination destination)
{
    // The companion page needs the bridge stopped while it is open, which openCompanion() sees to.
    // Without a factory for it, the destination takes the general path below.
    if (destination == HomeDestination::Companion && m_options.pages.companion) {
        openCompanion();
        return;
    }
    const std::optional<QString> profileId = m_model->profile() ? std::optional<QString>(m_model->profile()->id)
                                                                : std::nullopt;
    openPage(m_options.pages.destination ? m_options.pages.destination(destination, profileId) : nullptr);
}

void HomeScreen::openCompanion()
{
    // A second tap while the page is open does nothing. The bridge is stopped only once a page
    // exists, since it is that page's closed signal that starts it again.
    if (m_companionPage || !m_options.pages.companion)
        return;
    Page* page = m_options.pages.companion();
    if (!page) {
        openPage(nullptr);
        return;
    }
    m_companionPage = page;
    // This computer is the companion now: its own hub state would flip the screen between two states, and the
    // commands it sends would scan or ride here.
    m_bridge->stop();
    // Connected before the push, so a page that closes right away still restarts the bridge.
    connect(page, &Page::closed, this, &HomeScreen::companionPageClosed);
    m_options.navigator.push(page);
}

void HomeScreen::companionPageClosed()
{
    // What this computer's own companion page sent (its automatic "scan", a start) waits at the service: it was never
    // meant for this hub.
    if (isLive())
        m_bridge->start(RideBridge::Waiting::Drop);
}

void HomeScreen::openProfile()
{
    openPage(m_options.pages.profile ? m_options.pages.profile() : nullptr);
}

void HomeScreen::chooseWorkout()
{
    if (!m_model->profile())
        return;
    // The lease is taken before the picker opens and held while the rider chooses, so neither
    // another door nor the companion can launch in the meantime.
    if (std::optional<RideLaunchSlot::Lease> lease = m_launchSlot.tryTake())
        runChooseWorkout(std::move(*lease));
}

void HomeScreen::chooseRoute()
{
    if (!m_model->profile())
        return;
    if (std::optional<RideLaunchSlot::Lease> lease = m_launchSlot.tryTake())
        runChooseRoute(std::move(*lease));
}

void HomeScreen::startPlanned(int index)
{
    const std::vector<PlannedWorkout> upcoming = m_model->upcoming();
    // The list is filtered by the clock at this moment, so the index is checked against it and not
    // against what was drawn.
    if (isLaunching() || !m_model->profile() || index < 0 || index >= int(upcoming.size()))
        return;
    launchRide(RideLaunchRequest{.profile = *m_model->profile(), .workout = upcoming[std::size_t(index)].workout});
}

void HomeScreen::startOffer(int index)
{
    const std::vector<PickedRoute>& offers = m_model->suggested();
    if (isLaunching() || !m_model->profile() || index < 0 || index >= int(offers.size()))
        return;
    launchRide(RideLaunchRequest{.profile = *m_model->profile(), .route = offers[std::size_t(index)]});
}

void HomeScreen::launchRide(RideLaunchRequest request,
                            std::function<QCoro::Task<std::unique_ptr<Trainer>>()> obtainChosenTrainer)
{
    // isLaunching() in the callers is an early exit; this is the step that decides. Without a
    // lease the request is dropped silently.
    std::optional<RideLaunchSlot::Lease> lease = m_launchSlot.tryTake();
    if (!lease)
        return;
    runLaunch(std::move(request), std::move(obtainChosenTrainer), std::move(*lease));
}

QCoro::Task<> HomeScreen::runChooseWorkout(RideLaunchSlot::Lease lease)
{
    const QPointer<HomeScreen> self = this;
    Page* picker = m_options.pages.workoutPicker ? m_options.pages.workoutPicker(m_model->ftp(), m_model->planned())
                                                 : nullptr;
    if (!picker) {
        openPage(nullptr);
        co_return;
    }
    const std::optional<Workout> workout = co_await m_options.navigator.push<Workout>(picker);
    // The hub may have closed and the profile may have gone while the picker was open, so both are
    // tested again, the hub first because the model belongs to it. Leaving here destroys the lease
    // and frees the slot.
    if (!isLive(self) || !workout || !m_model->profile())
        co_return;
    // Named first: GCC 12 destroys a braced temporary inside a co_await expression twice.
    RideLaunchRequest request{.profile = *m_model->profile(), .workout = *workout};
    // Left empty to say that no trainer source was chosen; runLaunch() may then put in the devices
    // chosen through the companion.
    std::function<QCoro::Task<std::unique_ptr<Trainer>>()> pairing;
    co_await runLaunch(std::move(request), std::move(pairing), std::move(lease));
}

QCoro::Task<> HomeScreen::runChooseRoute(RideLaunchSlot::Lease lease)
{
    const QPointer<HomeScreen> self = this;
    Page* picker = m_options.pages.routePicker ? m_options.pages.routePicker() : nullptr;
    if (!picker) {
        openPage(nullptr);
        co_return;
    }
    const std::optional<PickedRoute> route = co_await m_options.navigator.push<PickedRoute>(picker);
    if (!isLive(self) || !route || !m_model->profile())
        co_return;
    // Named for the same reason as in runChooseWorkout(), and built from the profile as it is
    // after the picker, not as it was at the tap.
    RideLaunchRequest request{.profile = *m_model->profile(), .route = *route};
    std::function<QCoro::Task<std::unique_ptr<Trainer>>()> pairing;
    co_await runLaunch(std::move(request), std::move(pairing), std::move(lease));
}

// Every launch ends up here. One from the companion brings its own trainer source, which is kept;
// one from the doors arrives with none and gets chosenDevices(true) if the companion has a chosen
// trainer, so that a failed connection is told to the rider.
QCoro::Task<> HomeScreen::runLaunch(RideLaunchRequest request,
                                    std::function<QCoro::Task<std::unique_ptr<Trainer>>()> obtainChosenTrainer,
                                    RideLaunchSlot::Lease lease)
{
    Q_ASSERT(lease.isHeld());
    // The hub's own scan ends before a ride: the ride's trainer and the pairing page need the central.
    m_companion->stopScan();
    // A trainer chosen through the companion serves the hub's own doors as well.
    if (!obtainChosenTrainer && m_companion->hasChosenTrainer())
        obtainChosenTrainer = chosenDevices(true);
    RideLaunchContext context = launchContext();
    context.obtainChosenTrainer = std::move(obtainChosenTrainer);
    try {
        // The hub may be deleted during the ride, so from this await on the code uses its own
        // parameters and no member.
        co_await runRideLaunch(std::move(context), std::move(request));
    } catch (const std::exception& e) {
        // A start nobody awaits: the failure ends here, and the lease frees the slot on the way out.
        logLine(QStringLiteral("Hub: the launch failed: %1").arg(QString::fromUtf8(e.what())));
    }
    // Reached after a success and after a caught failure alike. Releasing here frees the slot
    // without waiting for the coroutine frame, which can last longer while a caller holds the
    // task.
    lease.release();
}

namespace {

// A function with parameters by value instead of a coroutine lambda: the parameters are kept in
// the coroutine frame, while captures would die with the lambda object.
QCoro::Task<std::unique_ptr<Trainer>> connectChosenDevices(QPointer<HubCompanion> companion,
                                                           QPointer<SnackBarHost> snackBars, bool tellRider)
{
    if (!companion)
        co_return std::unique_ptr<Trainer>{};
    std::unique_ptr<Trainer> trainer = co_await companion->connectChosen();
    // The companion is tested again because it may have gone during the await. A message needs a
    // failed connection, a caller that wants it shown, a reason from the companion and a snack bar
    // host that still exists.
    if (!trainer && tellRider && companion && companion->pairError() && snackBars)
        snackBars->showSnackBar(SnackBar{.text = *companion->pairError()});
    co_return trainer;
}

} // namespace

// The returned function can run after the hub has closed, so it holds guarded pointers and not
// this screen.
std::function<QCoro::Task<std::unique_ptr<Trainer>>()> HomeScreen::chosenDevices(bool tellRider)
{
    QPointer<HubCompanion> companion = m_companion;
    QPointer<SnackBarHost> snackBars = &m_options.snackBars;
    return [companion, snackBars, tellRider] { return connectChosenDevices(companion, snackBars, tellRider); };
}

RideLaunchContext HomeScreen::launchContext() const
{
    // The trainer source stays empty here and is filled in by runLaunch(). The cast is needed
    // because this method is const while the context takes the hub as a mutable pointer.
    return RideLaunchContext{
        .navigator = &m_options.navigator,
        .snackBars = &m_options.snackBars,
        .hub = const_cast<HomeScreen*>(this),
        .bridge = m_bridge,
        .pages = m_options.pages,
        .obtainChosenTrainer = {},
        .exitHooks = m_options.exitHooks,
    };
}

} // namespace kestrovel
