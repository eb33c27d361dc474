#pragma once

#include "domain/course_route.h"
#include "domain/cyclist_profile.h"
#include "export/session_export.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/ride/medal_notice.h"
#include "ui/route_ride/route_ride_model.h"
#include "ui/scene/ride_scene.h"
#include "ui/kit/frame_display.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrovel {

class MotionPreference;

class Button;
class EndButton;
class ExitHooks;
class RouteRideView;
class SnackBarHost;
class Trainer;

// What the page says about a ride once it has ended.
inline const QString kNoDataText = QStringLiteral("No se grabó ningún dato");
inline const QString kRideSavedTitle = QStringLiteral("Recorrido guardado");
inline const QString kRideNotSavedTitle = QStringLiteral("Recorrido no guardado");
inline const QString kSaveFailedPrefix = QStringLiteral("No se pudo guardar: ");
inline const QString kExportFailedPrefix = QStringLiteral("No se pudo exportar: ");
inline const QString kSummaryClose = QStringLiteral("Cerrar");
inline const QString kSummaryExport = QStringLiteral("Exportar .fit");

// The summary's lines: distance, ascent, moving time, and the average and normalized power when the ride has them.
QStringList rideSummaryLines(const RecordedSession& session);

// Writes the ride's FIT file and offers it to the share service, detached from any page: it holds a copy of the
// export and the window's snack bar host, so it finishes after the ride page has closed. A failure shows
// "No se pudo exportar: " and the error while the window is still there. Fire-and-forget; it catches everything.
QCoro::Task<> exportRideDetached(SessionExport exporter, RecordedSession session, QPointer<SnackBarHost> snackBars);

// The page a route is ridden on. It owns the ride's engine objects (through its model), shows the view with
// "Empezar" and then the end control, stores the ride when it ends, shows its summary and closes itself. Closing
// the window mid-ride goes through the exit hook: the ride ends as by the end control and is stored, with no
// dialog. Back does not close it. The trainer and every service belong to the hub and the app root.
class RouteRideScreen final : public Page {
    Q_OBJECT
public:
    struct Services {
        RouteRideEngineServices engine;
        SessionExport exporter;
        SnackBarHost& snackBars;
        // The window-close path; none without an app root (tests of the page alone).
        ExitHooks* exitHooks = nullptr;
        // The circuit video of "circuito-3d"; none draws the painted road.
        VideoWorldFactory videoWorld;
        RideScene::CircuitSource circuit;
        RideScene::Decoder decoder = decodeSpritePictures;
        // The desktop's reduced-motion wish; none: full motion.
        const MotionPreference* motion = nullptr;
    };

    RouteRideScreen(Trainer& trainer, RouteRideModel::Ride ride, Services services, Theme theme = {},
                    QWidget* parent = nullptr);
    ~RouteRideScreen() override;

    bool allowsBack() const override { return false; }

    RouteRideModel& model() const { return *m_model; }
    RouteRideView* view() const { return m_view; }
    Button* startButton() const { return m_start; }
    EndButton* endButton() const { return m_end; }
    TrimmedDisplay<QString>* rideOnBanner() const { return m_banner; }
    TrimmedDisplay<MedalNoticeFrame>* medalNotice() const { return m_medal; }

protected:
    void aboutToClose() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    void placeControls();
    QCoro::Task<> showSummary(RideOutcome outcome);
    static QCoro::Task<> finishForExit(QPointer<RouteRideScreen> page);

    Services m_services;
    Theme m_theme;
    RouteRideModel* m_model = nullptr;
    RouteRideView* m_view = nullptr;
    TrimmedDisplay<QString>* m_banner = nullptr;
    TrimmedDisplay<MedalNoticeFrame>* m_medal = nullptr;
    Button* m_start = nullptr;
    EndButton* m_end = nullptr;
};

} // namespace kestrovel
