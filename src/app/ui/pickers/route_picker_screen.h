#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "routes/picked_route.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/pickers/route_picker_model.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace kestrovel {

class SnackBarHost;

// One tappable card of the route picker; it only draws its RoutePickerCard. clicked() comes only while the card is
// enabled.
class RoutePickerCardView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kProfileHeight = 56;

    RoutePickerCardView(RoutePickerCard card, const Clock& clock, Scheduler& scheduler, const Theme& theme,
                        QWidget* parent = nullptr);

    const RoutePickerCard& card() const { return m_card; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    RoutePickerCard m_card;
    Theme m_theme;
    bool m_pressed = false;
};

// The page on which the rider chooses what to ride: the 3D circuit, a catalogue route of the service, the test
// circuit or a GPX file. Closes with the PickedRoute; backing out closes it without one. Failures of an import or a
// download show on the window's snack bar and leave the page open. Closing the page, by a choice or by going back,
// closes the file panel with it, and a choice that arrives later is dropped.
//
//   auto picked = co_await navigator.push<PickedRoute>(new RoutePickerScreen(services, display));
class RoutePickerScreen : public Page {
    Q_OBJECT
public:
    // What the page draws with; everything must outlive it.
    struct Display {
        const Clock& clock;
        Scheduler& scheduler;
        SnackBarHost& snackBars;
        Theme theme = {};
    };

    RoutePickerScreen(RoutePickerModel::Services services, Display display, QWidget* parent = nullptr);
    ~RoutePickerScreen() override;

    RoutePickerModel& model() const { return *m_model; }

    // The parts, for tests.
    QLabel* titleLabel() const { return m_title; }
    // Null without a catalogue.
    QLabel* catalogueHeading() const { return m_heading; }
    const std::vector<RoutePickerCardView*>& cardViews() const { return m_cards; }
    // What the file panel belongs to; it goes, and the panel with it, when the page closes.
    QWidget* panelOwner() const { return m_panelOwner; }

protected:
    void aboutToClose() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void onCardClicked(const RoutePickerCard& card);
    void onFailed(const QString& message);

    const Clock& m_clock;
    Scheduler& m_scheduler;
    SnackBarHost& m_snackBars;
    Theme m_theme;
    RoutePickerModel* m_model;
    QPointer<QWidget> m_panelOwner;
    QLabel* m_title = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_heading = nullptr;
    std::vector<RoutePickerCardView*> m_cards;
};

} // namespace kestrovel
