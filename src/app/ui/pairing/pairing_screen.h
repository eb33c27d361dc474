#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/pairing/pairing_model.h"

#include <qcoro/qcorotask.h>

class QLabel;

namespace kestrovel {

class Button;
class DeviceList;
class Trainer;
class ProgressBar;

// The page on which the rider finds a trainer and, optionally, a heart-rate band and connects them before a ride.
// Awaited with Navigator::push<std::unique_ptr<Trainer>>: it closes with the connected trainer, the band its
// child, and from then on the caller owns both and disconnects them when the ride ends. Backing out returns nothing.
// Its scanner lives exactly as long as the page, and no way out leaves a link open or a scan running.
// The central, the clock and the scheduler must outlive the page and any connection it started.
class PairingScreen : public Page {
    Q_OBJECT
public:
    PairingScreen(BleCentral& central, const Clock& clock, Scheduler& scheduler, Theme theme = {},
                  QWidget* parent = nullptr);
    ~PairingScreen() override;

    PairingModel& model() const { return *m_model; }

    // Connects the chosen devices, as the connect button does. Nothing without a chosen trainer or while a
    // connection runs.
    void connectChosen();

    // The parts, for tests.
    Button* backButton() const { return m_back; }
    Button* scanAction() const { return m_scanAction; }
    ProgressBar* scanBar() const { return m_scanBar; }
    QWidget* errorBanner() const { return m_banner; }
    QLabel* errorLabel() const { return m_bannerText; }
    DeviceList* trainerList() const { return m_trainers; }
    DeviceList* bandList() const { return m_bands; }
    Button* connectButton() const { return m_connect; }

protected:
    void aboutToClose() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildBanner(QWidget* parent);
    QWidget* sectionHeader(const QString& title, const QString& subtitle, QWidget* parent);
    void onScanAction();
    // Shows the model's state; tiles and texts change only where it changed.
    void showModel();
    QCoro::Task<> connectDevices();

    const Clock& m_clock;
    Scheduler& m_scheduler;
    Theme m_theme;
    PairingModel* m_model;

    Button* m_back = nullptr;
    Button* m_scanAction = nullptr;
    ProgressBar* m_scanBar = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    DeviceList* m_trainers = nullptr;
    DeviceList* m_bands = nullptr;
    Button* m_connect = nullptr;
    // What the scan action showed last, so the icon is set only when it changes.
    int m_scanActionLook = -1;
};

} // namespace kestrovel
