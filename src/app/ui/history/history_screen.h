#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/history/history_model.h"
#include "ui/kit/button.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QStackedWidget;

namespace kestrovel {

class HistoryList;
class Navigator;
class SessionRepository;
class ShareService;
class SnackBarHost;

// The rider's recorded rides, newest first, a page at a time; a ride opens its detail, and can be deleted after a
// confirmation. "Historial". Closes without a result.
// Everything in Services must outlive the page and every ride page it opened.
class HistoryScreen : public Page {
    Q_OBJECT
public:
    struct Services {
        SessionRepository& sessions;
        Navigator& navigator;
        SnackBarHost& snackBars;
        // The ride page's export; none: it offers no export.
        ShareService* share = nullptr;
        // Where the exported files go.
        QString exportDirectory;
        const Clock& clock;
        Scheduler& scheduler;
    };

    // `profileId`: the active profile's rides; none lists every profile's.
    HistoryScreen(Services services, std::optional<QString> profileId, Theme theme = {}, QWidget* parent = nullptr);
    ~HistoryScreen() override;

    HistoryModel& model() const { return *m_model; }
    HistoryList* list() const { return m_list; }
    QWidget* emptyView() const { return m_empty; }
    Button* refreshButton() const { return m_refresh; }
    // The widget in the end row: a ring while loading, the message and retry after a failure; null otherwise.
    QWidget* endRowWidget() const { return m_endRowWidget; }
    Button* retryButton() const { return m_retry; }

    // Asks with "Borrar entrenamiento", then deletes the ride of `row`.
    void askToDelete(int row);
    // Pushes the ride page of `row`.
    void openRide(int row);

protected:
    void aboutToClose() override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> confirmAndDelete(QString id);
    QCoro::Task<> showRide(QString id);
    void showState();
    void syncEndRowWidget();
    void checkLoadAhead();

    Services m_services;
    Theme m_theme;
    HistoryModel* m_model;
    QStackedWidget* m_body = nullptr;
    HistoryList* m_list = nullptr;
    QWidget* m_empty = nullptr;
    Button* m_refresh = nullptr;
    QPointer<QWidget> m_endRowWidget;
    QPointer<Button> m_retry;
    HistoryEndRow m_shownEndRow = HistoryEndRow::None;
};

} // namespace kestrovel
