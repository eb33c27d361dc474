#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "erg/workout_runner.h"
#include "ui/kit/theme.h"
#include "ui/ride/broadcast_cluster.h"
#include "ui/ride/medal_notice.h"
#include "ui/scene/ride_scene.h"
#include "ui/kit/frame_display.h"
#include "ui/workout_ride/ride_displays.h"
#include "ui/workout_ride/ride_view_layout.h"
#include "ui/workout_ride/ride_view_state.h"

#include <QWidget>

#include <functional>

namespace kestrovel {

class ConnectionNotice;
class MotionPreference;
class PauseNotice;
class StepCountdown;
class TargetRangeGauges;
class WorkoutStepsList;

// What a workout ride shows while it is not complete: over a window of at least 560 x 460 the moving road with
// floating displays (the scene layout), in smaller ones a cockpit of big numbers. It draws the value it is given
// and keeps no ride state; the page builds a new value whenever its engine objects notify. The controls call the
// page's actions and, for pause and intensity, the runner.
// UI thread; the clock, scheduler, motion preference and runner must outlive the view.
class RideView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        const Clock& clock;
        Scheduler& scheduler;
        const MotionPreference& motion;
        WorkoutRunner& runner;
        RideViewActions actions;
        Theme theme;
        // The scene's circuit and picture decoder.
        RideScene::CircuitSource circuit;
        RideScene::Decoder decoder = decodeSpritePictures;
        // Opens the workout's summary from the steps list's header; empty: WorkoutSummarySheet over the window.
        std::function<void(const Workout&, int ftp)> openSummary;
        // The circuit video behind the ride; none, or a factory that makes none, draws the painted road.
        VideoWorldFactory videoWorld;
    };

    explicit RideView(Options options, QWidget* parent = nullptr);
    ~RideView() override;

    void setState(RideViewState state);
    const RideViewState& state() const { return m_state; }
    RideLayout layoutMode() const { return m_layout; }

    RideScene* scene() const { return m_scene; }
    StepCountdown* countdown() const { return m_countdown; }
    ConnectionNotice* connectionNotice() const { return m_connection; }
    PauseNotice* pauseNotice() const { return m_pause; }
    TrimmedDisplay<MedalNoticeFrame>* medalNotice() const { return m_medal; }
    WorkoutStepsList* stepsList() const { return m_steps; }
    TopControls* topControls() const { return m_controls; }
    IntensityControl* intensityControl() const { return m_intensity; }
    TargetBar* targetBar() const { return m_sign; }
    TargetRangeGauges* gauges() const { return m_gauges; }
    GraphStrip* graphStrip() const { return m_graph; }
    BroadcastCluster* cluster() const { return m_cluster; }
    QWidget* shade() const { return m_shade; }
    FrameDisplay<CentralReadoutsFrame>* centralReadouts() const { return m_readouts; }
    FrameDisplay<SidePanelFrame>* sidePanel() const { return m_side; }
    FrameDisplay<TelemetryTexts>* telemetryStrip() const { return m_telemetry; }
    // How many times the displays' kept pictures were drawn, all together (the scene not counted).
    int displayPictureDraws() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    void showConnectionNotice();
    void layoutScene();
    void layoutCockpit();

    Options m_options;
    RideViewState m_state;
    RideLayout m_layout = RideLayout::Scene;

    RideScene* m_scene = nullptr;
    StepCountdown* m_countdown = nullptr;
    ConnectionNotice* m_connection = nullptr;
    PauseNotice* m_pause = nullptr;
    TrimmedDisplay<MedalNoticeFrame>* m_medal = nullptr;
    FrameDisplay<bool>* m_shade = nullptr;
    WorkoutStepsList* m_steps = nullptr;
    TopControls* m_controls = nullptr;
    IntensityControl* m_intensity = nullptr;
    TargetBar* m_sign = nullptr;
    TargetRangeGauges* m_gauges = nullptr;
    GraphStrip* m_graph = nullptr;
    BroadcastCluster* m_cluster = nullptr;
    FrameDisplay<TelemetryTexts>* m_telemetry = nullptr;
    FrameDisplay<CentralReadoutsFrame>* m_readouts = nullptr;
    FrameDisplay<SidePanelFrame>* m_side = nullptr;
};

} // namespace kestrovel
