/*
 * Shows one ride in a stack of three bodies: a waiting ring, a notice that the ride is
 * unavailable, and the scrolling detail. The constructor builds all three and starts load(), which
 * fetches the ride and leaves it to showSession() to fill and choose the body. An export goes
 * through the checks in exportFit() to runExport(), with m_exporting keeping a second one out.
 * Both coroutines check that the page is still live after their wait, before they touch a member.
 */
#include "ui/history/session_detail_screen.h"

#include "core/date_text.h"
#include "core/log.h"
#include "data/session_repository.h"
#include "export/session_export.h"
#include "ui/history/figure_grid.h"
#include "ui/history/power_curve.h"
#include "ui/history/session_figures.h"
#include "ui/kit/button.h"
#include "ui/kit/cached_scroll_bar.h"
#include "ui/kit/icon.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/title_bar.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kestrovel {

SessionDetailScreen::SessionDetailScreen(Services services, QString sessionId, Theme theme, QWidget* parent) :
    Page(parent),
    m_services(std::move(services)),
    m_theme(std::move(theme))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With no ride yet, the title reads "Entrenamiento" until showSession() replaces it.
    m_bar = new TitleBar(*this, m_services.clock, m_services.scheduler, sessionTitle(std::nullopt), m_theme);
    m_download = new Button(m_services.clock, m_services.scheduler,
                            Button::Options{.style = ButtonStyle::Text, .icon = buttonIcon(Icon::Download)}, m_theme);
    m_download->setFocusPolicy(Qt::NoFocus);
    m_download->setToolTip(QStringLiteral("Descargar .fit"));
    m_download->setAccessibleName(m_download->toolTip());
    // Stays hidden until a ride is shown, and for good when there is no share service.
    m_download->hide();
    m_bar->addAction(m_download);
    layout->addWidget(m_bar);

    // The order of adding matters: waiting is index 0, the notice 1 and the detail 2, and
    // showSession() selects the detail by that number. The first widget added becomes the current
    // one, so the ring shows from the start.
    m_body = new QStackedWidget(this);
    auto* waiting = new QWidget(m_body);
    auto* waitingLayout = new QVBoxLayout(waiting);
    m_ring = new ProgressRing(m_services.clock, m_services.scheduler, {.diameter = 36, .strokeWidth = 3}, m_theme,
                              waiting);
    waitingLayout->addWidget(m_ring, 0, Qt::AlignCenter);
    m_body->addWidget(waiting);

    m_unavailable = plainLabel(QStringLiteral("La sesión ya no está disponible"), m_theme.font(16),
                               m_theme.onSurfaceVariant, m_body);
    m_unavailable->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_unavailable);

    auto* scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    // The detail follows the width of the viewport, so the chart widens with the window and no
    // horizontal bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useCachedScrollBars(*scroll);
    m_detail = new QWidget(scroll);
    auto* column = new QVBoxLayout(m_detail);
    const int margin = int(kMargin);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    m_date = plainLabel(QString(), m_theme.font(14), m_theme.onSurfaceVariant, m_detail);
    column->addWidget(m_date);
    column->addSpacing(16);
    m_chart = new PowerCurveView(m_detail);
    column->addWidget(m_chart);
    column->addSpacing(24);
    m_figures = new FigureGrid(m_theme, m_detail);
    column->addWidget(m_figures);
    column->addStretch(1);
    scroll->setWidget(m_detail);
    // setWidget() turns background filling on for the widget it is given, so this must come after
    // it. With both fills off, the page's own background shows through.
    m_detail->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    m_body->addWidget(scroll);
    layout->addWidget(m_body, 1);

    connect(m_download, &QAbstractButton::clicked, this, &SessionDetailScreen::exportFit);
    // Comes last because the coroutine starts running at once: if the answer is ready immediately,
    // showSession() uses the widgets before the constructor returns.
    load(std::move(sessionId));
}

SessionDetailScreen::~SessionDetailScreen() = default;

QLabel* SessionDetailScreen::titleLabel() const
{
    return m_bar->titleLabel();
}

QWidget* SessionDetailScreen::currentBody() const
{
    return m_body->currentWidget();
}

void SessionDetailScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
}

QCoro::Task<> SessionDetailScreen::load(QString id)
{
    QPointer<SessionDetailScreen> self = this;
    // The result waits in a local, not in m_session, because the page may be gone when it arrives.
    // After an exception it stays empty, the same as for a ride that was not found.
    std::optional<RecordedSession> found;
    try {
        found = co_await m_services.sessions.findById(id);
    } catch (const std::exception& e) {
        // Read as a ride that is gone: the page says so.
        logLine(QStringLiteral("history: a ride did not load: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!isLive(self))
        co_return;
    m_session = std::move(found);
    m_loading = false;
    showSession();
}

void SessionDetailScreen::showSession()
{
    // Set before the early return, so an unavailable ride gets the default title too.
    m_bar->titleLabel()->setText(sessionTitle(m_session));
    if (!m_session) {
        m_body->setCurrentWidget(m_unavailable);
        return;
    }
    const RecordedSession& ride = *m_session;
    m_date->setText(formatRideDate(ride.startedAt, u"es"));
    // The chart compares samples by pointer, and each call here makes a new copy of them, so it
    // would redraw even for the same ride. That costs little, as load() calls this once per page.
    m_chart->setInputs(PowerCurveInputs{
        .samples = std::make_shared<const std::vector<RecordedSample>>(ride.samples),
        .ftpWatts = ride.ftpWatts,
        .lineColor = m_theme.primary,
        .baseColor = m_theme.outlineVariant,
        .ftpColor = m_theme.referenceLine,
    });
    m_figures->setFigures(sessionFigures(ride));
    m_body->setCurrentIndex(2);
    m_download->setVisible(m_services.share != nullptr);
}

// Public, so it cannot rely on the button being hidden or busy: runExport() dereferences both the
// ride and the share service without checking.
void SessionDetailScreen::exportFit()
{
    if (!isLive() || !m_session || m_exporting || !m_services.share)
        return;
    runExport();
}

QCoro::Task<> SessionDetailScreen::runExport()
{
    QPointer<SessionDetailScreen> self = this;
    // Set before the first wait, so a second click during the export is turned away by
    // exportFit().
    m_exporting = true;
    m_download->setBusy(true);
    const SessionExport exporter(*m_services.share, m_services.exportDirectory,
                                 FitActivityEncoder{.manufacturer = 255, .product = 0, .serialNumber = 0});
    // The message is kept until after the live check, because the snack bar and the button are
    // reached through members of the page.
    std::optional<QString> failure;
    try {
        // A dismissed save dialog is no failure: the rider chose not to keep the file.
        co_await exporter.shareFit(*m_session);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!isLive(self))
        co_return;
    if (failure)
        m_services.snackBars.showSnackBar({.text = QStringLiteral("No se pudo exportar: ") + *failure});
    // Reached after success and failure alike, so a failed export can be tried again.
    m_exporting = false;
    m_download->setBusy(false);
}

} // namespace kestrovel
