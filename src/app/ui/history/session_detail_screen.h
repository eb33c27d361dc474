#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/recorded_session.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;

namespace kestrovel {

class Button;
class FigureGrid;
class PowerCurveView;
class ProgressRing;
class SessionRepository;
class ShareService;
class SnackBarHost;
class TitleBar;

// One ride: its date, its power chart and twelve figures, and a download button that exports it as a FIT file.
// Loads the ride once when it opens; a ride that is gone or fails to load reads "La sesión ya no está disponible".
// Closes without a result. Everything in Services must outlive the page.
class SessionDetailScreen : public Page {
    Q_OBJECT
public:
    struct Services {
        SessionRepository& sessions;
        SnackBarHost& snackBars;
        // None: no export is offered.
        ShareService* share = nullptr;
        QString exportDirectory;
        const Clock& clock;
        Scheduler& scheduler;
    };

    static constexpr double kMargin = 20.0;

    SessionDetailScreen(Services services, QString sessionId, Theme theme = {}, QWidget* parent = nullptr);
    ~SessionDetailScreen() override;

    bool isLoading() const { return m_loading; }
    bool isExporting() const { return m_exporting; }
    const std::optional<RecordedSession>& session() const { return m_session; }

    // Exports the ride, as the download button does; nothing while an export runs or before the ride is loaded.
    void exportFit();

    // The parts, for tests.
    QLabel* titleLabel() const;
    Button* downloadButton() const { return m_download; }
    QLabel* unavailableLabel() const { return m_unavailable; }
    QLabel* dateLabel() const { return m_date; }
    PowerCurveView* chart() const { return m_chart; }
    FigureGrid* figures() const { return m_figures; }
    QWidget* currentBody() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load(QString id);
    QCoro::Task<> runExport();
    void showSession();

    Services m_services;
    Theme m_theme;
    TitleBar* m_bar = nullptr;
    Button* m_download = nullptr;
    QStackedWidget* m_body = nullptr;
    ProgressRing* m_ring = nullptr;
    QLabel* m_unavailable = nullptr;
    QWidget* m_detail = nullptr;
    QLabel* m_date = nullptr;
    PowerCurveView* m_chart = nullptr;
    FigureGrid* m_figures = nullptr;
    std::optional<RecordedSession> m_session;
    bool m_loading = true;
    bool m_exporting = false;
};

} // namespace kestrovel
