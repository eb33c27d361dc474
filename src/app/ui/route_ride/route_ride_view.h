#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/theme.h"
#include "ui/ride/metric_overlay.h"
#include "ui/route_ride/route_ride_displays.h"
#include "ui/scene/ride_scene.h"
#include "ui/views/climb_pro_panel.h"
#include "ui/views/route_profile.h"
#include "ui/kit/frame_display.h"

#include <QWidget>

namespace kestrovel {

class MotionPreference;

class BroadcastCluster;
class ConnectionNotice;
class RouteRideModel;

// The profile strip with the metric overlay of the current lap over it, as one kept picture.
struct ProfileStripFrame {
    RouteProfileInputs profile;
    MetricOverlayInputs overlay;

    bool operator==(const ProfileStripFrame&) const = default;
};

// What a route ride shows under the page's own controls: the scene, the connection notice, "CERCA" and the climb
// panel, the shade, the profile strip with the overlay, the distance chip and the cluster. Only the scene paints
// every frame; every other part keeps its picture and draws it again when its value or size changes. It reads the
// model on refresh() and keeps nothing of the ride itself.
// UI thread; the clock, the scheduler and the model must outlive it.
class RouteRideView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        const Clock& clock;
        Scheduler& scheduler;
        RouteRideModel& model;
        Theme theme;
        RideScene::CircuitSource circuit;
        // The circuit video for "circuito-3d"; none draws the painted road.
        VideoWorldFactory videoWorld;
        RideScene::Decoder decoder = decodeSpritePictures;
        // The desktop's reduced-motion wish for the cluster's fades; none: full motion.
        const MotionPreference* motion = nullptr;
    };

    explicit RouteRideView(Options options, QWidget* parent = nullptr);
    ~RouteRideView() override;

    // Reads the model again; nothing after the model was disposed.
    void refresh();

    RouteRideGeometry geometry() const { return routeRideGeometry(size()); }
    RideScene* scene() const { return m_scene; }
    ConnectionNotice* connectionNotice() const { return m_connection; }
    FrameDisplay<NearbyPanelFrame>* nearbyPanel() const { return m_nearby; }
    FrameDisplay<ClimbPanelInputs>* climbPanel() const { return m_climb; }
    QWidget* shade() const { return m_shade; }
    FrameDisplay<ProfileStripFrame>* strip() const { return m_strip; }
    FrameDisplay<QString>* distanceChip() const { return m_chip; }
    BroadcastCluster* cluster() const { return m_cluster; }
    // How many times the kept pictures were drawn, all together (the scene not counted).
    int displayPictureDraws() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void showConnectionNotice();

    Options m_options;
    RideScene* m_scene = nullptr;
    ConnectionNotice* m_connection = nullptr;
    FrameDisplay<NearbyPanelFrame>* m_nearby = nullptr;
    FrameDisplay<ClimbPanelInputs>* m_climb = nullptr;
    FrameDisplay<bool>* m_shade = nullptr;
    FrameDisplay<ProfileStripFrame>* m_strip = nullptr;
    FrameDisplay<QString>* m_chip = nullptr;
    BroadcastCluster* m_cluster = nullptr;
};

} // namespace kestrovel
