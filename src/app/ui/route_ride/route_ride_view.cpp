/*
 * Builds the widgets a route ride is drawn with and feeds them from the model. The constructor
 * creates the parts and wires the trainer's connection signals, which touch only the notice.
 * Everything else goes through refresh(): it hands each part its new frame, decides which panels
 * show, and calls place() last, because positions depend on that visibility and on sizes worked
 * out from the frames. A resize takes the same path.
 */
#include "ui/route_ride/route_ride_view.h"

#include "platform/motion_preference.h"
#include "recording/session_recorder.h"
#include "routes/route_ride_controller.h"
#include "trainer/trainer.h"
#include "ui/ride/broadcast_cluster.h"
#include "ui/ride/ride_notices.h"
#include "ui/route_ride/route_ride_model.h"
#include "ui/ride/bottom_shade.h"

#include <QPainter>

#include <memory>

namespace kestrovel {

namespace {

// Where the host gives no reduced-motion wish: everything moves.
const MotionPreference& fullMotion()
{
    class FullMotion final : public MotionPreference {
    public:
        bool reducedMotion() const override { return false; }
    };
    // Static, so the returned reference stays valid however long the receiver keeps it.
    static const FullMotion motion;
    return motion;
}

// What the strip keeps between its pictures: the profile's layers and the overlay's columns.
struct StripPainters {
    RouteProfileLayers profile;
    MetricOverlayPainter overlay;
};

} // namespace

RouteRideView::RouteRideView(Options options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    // A local copy, so the paint lambdas below capture the theme by value and need no pointer to
    // the view.
    const Theme theme = m_options.theme;
    // Qt stacks later siblings above earlier ones. The scene fills the whole view, so it has to be
    // created first or it would cover the other parts.
    m_scene = new RideScene({.clock = m_options.clock,
                             .scheduler = m_options.scheduler,
                             .circuit = m_options.circuit,
                             .videoWorld = m_options.videoWorld,
                             .theme = theme,
                             .decoder = m_options.decoder},
                            this);
    Trainer& trainer = m_options.model.trainer();
    m_connection = new ConnectionNotice(trainer, m_options.clock, m_options.scheduler, theme, this);
    // The notice spans the whole view and would otherwise take the mouse events meant for what
    // lies under it.
    m_connection->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A window-sized translucent notice costs a blend every frame: shown only while it has something to say.
    connect(&trainer, &Trainer::connectionStateChanged, this, &RouteRideView::showConnectionNotice);
    connect(&trainer, &Trainer::bandConnectedChanged, this, &RouteRideView::showConnectionNotice);

    m_nearby = new FrameDisplay<NearbyPanelFrame>(
        [theme](QPainter& p, QSizeF area, const NearbyPanelFrame& f) { paintNearbyPanel(p, area, f, theme); }, this);
    m_nearby->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The shared pointer keeps one set of layers alive between repaints, and lets the lambda
    // change them without being mutable.
    m_climb = new FrameDisplay<ClimbPanelInputs>(
        [theme, layers = std::make_shared<ClimbPanelLayers>()](QPainter& p, QSizeF area, const ClimbPanelInputs& f) {
            p.setOpacity(kClimbPanelOpacity);
            paintClimbProPanel(p, area, f, theme, layers.get());
        },
        this);
    m_climb->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The painter ignores the bool; the shade depends on its area alone.
    m_shade = new FrameDisplay<bool>([](QPainter& p, QSizeF area, bool) { paintBottomShade(p, area); }, this);
    m_shade->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_strip = new FrameDisplay<ProfileStripFrame>(
        [painters = std::make_shared<StripPainters>()](QPainter& p, QSizeF area, const ProfileStripFrame& f) {
            // The opacity applies to the profile only. Without the save and restore the overlay's
            // lines would be drawn translucent too.
            p.save();
            p.setOpacity(kStripOpacity);
            paintRouteProfile(p, area, f.profile, &painters->profile);
            p.restore();
            if (!f.overlay.series.empty())
                painters->overlay.paint(p, area, f.overlay);
        },
        this);
    m_strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chip = new FrameDisplay<QString>(
        [theme](QPainter& p, QSizeF area, const QString& text) { paintDistanceChip(p, area, text, theme); }, this);
    m_chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The callback stores the choice in the model; refresh() then reads model.selected() for both
    // the cluster and the strip's overlay.
    m_cluster = new BroadcastCluster(
        m_options.clock, m_options.scheduler, m_options.motion ? *m_options.motion : fullMotion(),
        [this](MetricKey key) { m_options.model.selectMetric(key); }, theme, this);
    // Has to follow the last creation, since refresh() uses every part without a null check.
    refresh();
}

RouteRideView::~RouteRideView() = default;

int RouteRideView::displayPictureDraws() const
{
    return m_nearby->pictureDraws() + m_climb->pictureDraws() + m_shade->pictureDraws() + m_strip->pictureDraws()
         + m_chip->pictureDraws() + m_cluster->pictureDraws();
}

void RouteRideView::refresh()
{
    RouteRideModel& model = m_options.model;
    // A resize can still arrive after the model was disposed. Returning here leaves the last
    // frames and positions as they were.
    if (model.isDisposed())
        return;
    const RouteRideController& controller = model.controller();
    const CourseRoute& route = model.route();
    const CyclistProfile& profile = model.profile();
    const TrainerMetrics latest = model.trainer().lastMetrics();
    const double distance = controller.distanceMeters();
    const Grade grade = controller.grade();

    // The world moves only while the controller rides: before the start and after the end the scene is at rest,
    // whatever the trainer still reports.
    const bool riding = controller.isRunning();
    m_scene->setInputs(
        {.speedKmh = riding ? controller.speedKmh() : 0.0,
         .grade = grade,
         .cadence = riding ? latest.cadence : std::nullopt,
         .draftFactor = controller.draftFactor(),
         .distanceMeters = distance,
         .nearby = model.nearby(),
         .timeOfDay = TimeOfDay::Day,
         .video = model.video(),
         .kitColor = profile.kitColor ? std::optional<QColor>(QColor::fromRgba(*profile.kitColor)) : std::nullopt,
         .focusMode = profile.focusMode});
    // Needed besides the signals: at construction none has arrived yet.
    showConnectionNotice();

    m_nearby->setFrame(nearbyPanelFrame(model.nearby()));
    // Focus mode hides only this panel; the scene is still given the nearby riders along with the
    // focus flag.
    m_nearby->setVisible(!profile.focusMode && !model.nearby().empty());
    const Climb* climb = activeClimb(model.climbs(), route, distance);
    // With no active climb the old frame stays in the hidden panel, so no empty value has to be
    // made up.
    if (climb)
        m_climb->setFrame({.climb = *climb, .riderDistance = route.lapDistance(distance), .grade = grade});
    m_climb->setVisible(climb != nullptr);

    m_strip->setFrame({.profile = {.route = route, .progress = controller.progress(), .color = m_options.theme.primary},
                       .overlay = routeOverlayInputs(model.series(), model.selected())});
    m_chip->setFrame(distanceChipText(distance, route.totalDistanceMeters()));

    const RouteRideGeometry g = geometry();
    // Unlike the scene, the cluster gets the trainer's latest power, heart rate and cadence
    // whether or not the controller is running. The width goes in before place(), which takes the
    // cluster's size as it finds it.
    m_cluster->setReadings({.power = latest.power,
                            .avgPower = model.series().averagePower(),
                            .ftp = profile.ftpWatts,
                            .speedKmh = controller.speedKmh(),
                            .heartRate = latest.heartRate,
                            .cadence = latest.cadence,
                            .gradePercent = grade.percent(),
                            .selected = model.selected()},
                           g.clusterWidth);
    place();
}

void RouteRideView::showConnectionNotice()
{
    m_connection->setVisible(m_connection->text().has_value());
}

void RouteRideView::place()
{
    const QRect all = rect();
    const RouteRideGeometry g = geometry();
    m_scene->setGeometry(all);
    m_connection->setGeometry(all);

    // The right-hand column fills downwards. With its top at 16 and a nearby panel 120 high, the
    // climb panel starts at 16 + 120 + 8 = 144; with the nearby panel hidden it moves up to 16.
    double top = g.columnTopRight.y();
    const double right = g.columnTopRight.x();
    // isVisibleTo() asks whether the panel would show once this view does. isVisible() would be
    // false until the window is on screen, and the first layout, run from the constructor, would
    // skip both panels.
    if (m_nearby->isVisibleTo(this)) {
        const QSizeF size = nearbyPanelSize(m_nearby->frame(), m_options.theme);
        // Rounds outwards so that no fraction of the panel is cut off: a span from 100.4 to 150.4
        // becomes 100 to 151.
        m_nearby->setGeometry(QRectF(right - size.width(), top, size.width(), size.height()).toAlignedRect());
        top += size.height() + 8;
    }
    if (m_climb->isVisibleTo(this)) {
        const QSizeF size = climbProPanelSize(m_options.theme, kSideColumnMaxWidth);
        m_climb->setGeometry(QRectF(right - size.width(), top, size.width(), size.height()).toAlignedRect());
    }
    m_shade->setGeometry(g.shade.toAlignedRect());
    m_strip->setGeometry(g.strip.toRect());
    const QSizeF chip = distanceChipSize(m_chip->frame(), m_options.theme);
    m_chip->setGeometry(QRectF(g.chipTopLeft, chip).toAlignedRect());
    const QSize cluster = m_cluster->size();
    // The cluster is anchored by its lower left corner: with the anchor at y 700 and a height of
    // 180, its top lands at 520.
    m_cluster->setGeometry(
        QRect(QPoint(int(g.clusterBottomLeft.x()), int(g.clusterBottomLeft.y()) - cluster.height()), cluster));
}

void RouteRideView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Calling place() alone would not do: the cluster's width comes from the view's size and is
    // handed over in refresh().
    refresh();
}

} // namespace kestrovel
