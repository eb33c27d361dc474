#pragma once

#include "ui/companion/companion_model.h"
#include "ui/companion/companion_views.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

class QVBoxLayout;
class QLabel;

namespace kestrovel {

class SnackBarHost;
class TitleBar;

// Whether the app starts as a companion device instead of the hub. Never on the desktop: a computer is the riding
// device, and opens the companion from the hub.
inline bool startsAsCompanion()
{
    return false;
}

// The remote control of a second computer on the same account: it shows what the riding computer's open page
// publishes and sends it commands, both through the service. The body follows the state (signed out, loading, no
// session, the hub, a workout, a finished workout, a route); the title bar goes while a ride view takes the whole
// screen. Confirmations come first for going to a step, ending the ride and discarding a finished one; one answered
// after its view has gone sends nothing. Closing the page ends the polling and every command still waiting.
class CompanionScreen final : public Page {
    Q_OBJECT
public:
    struct Services {
        const Clock& clock;
        Scheduler& scheduler;
        // A command the service did not take is told here; nothing when null.
        SnackBarHost* snackBars = nullptr;
        // The language of the built-in catalogue when the hub sends no workouts.
        QString language = QStringLiteral("es");
    };

    CompanionScreen(CompanionModel::Link link, Services services, Theme theme = {}, QWidget* parent = nullptr);
    ~CompanionScreen() override;

    CompanionModel& model() const { return *m_model; }
    TitleBar* titleBar() const { return m_titleBar; }
    CompanionBody shownBody() const { return m_shown; }
    QWidget* body() const { return m_body; }
    CompanionHubView* hubView() const;
    CompanionWorkoutView* workoutView() const;
    CompanionRouteView* routeView() const;
    CompanionDoneView* doneView() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void aboutToClose() override;

private:
    void refresh();
    CompanionActions actions();
    struct Question {
        QString title;
        QString message;
        QString yes;
        bool dangerous = false;
    };
    // Asks, and sends `command` on "yes" only while the view that asked is still the one shown.
    QCoro::Task<> confirmThenSend(Question question, CompanionCommand command);

    Services m_services;
    Theme m_theme;
    CompanionModel* m_model;
    TitleBar* m_titleBar;
    QVBoxLayout* m_bodyHost;
    QWidget* m_body = nullptr;
    CompanionBody m_shown = CompanionBody::Loading;
    bool m_started = false;
};

} // namespace kestrovel
