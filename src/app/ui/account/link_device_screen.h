#pragma once

#include "core/scheduler.h"
#include "ui/account/link_device_model.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

class QLabel;

namespace kestrovel {

class Button;
class ProgressRing;
class QrCodeView;

// Signs this computer in from a phone: a QR code of the verification address and a code to type, until the phone
// approves (the page closes with true), the code expires or the rider goes back. Pushed by the account screen; the
// page owns its model and the model the linking flow of this visit, which closing the page ends.
class LinkDeviceScreen : public Page {
    Q_OBJECT
public:
    // The column's widest; it narrows with the window.
    static constexpr int kColumnWidth = 360;

    struct Options {
        // The web page where the code can be typed; config::linkingPage() when empty.
        QString linkingPage;
        Theme theme;
    };

    LinkDeviceScreen(LinkDeviceModel::Services services, Options options, QWidget* parent = nullptr);
    ~LinkDeviceScreen() override;

    LinkDeviceModel& model() const { return *m_model; }
    // Whether the countdown's own timer is running.
    bool isCountdownRunning() const { return m_countdownTimer.isActive(); }

    // The parts, for tests.
    QrCodeView* qrCode() const { return m_qr; }
    QLabel* addressLabel() const { return m_address; }
    QLabel* userCodeLabel() const { return m_userCode; }
    QLabel* countdownLabel() const { return m_countdown; }
    QLabel* failureLabel() const { return m_failure; }
    Button* retryButton() const { return m_retry; }
    ProgressRing* progressRing() const { return m_ring; }
    QWidget* column() const { return m_column; }

protected:
    void aboutToClose() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildColumn();
    void onModelChanged();
    void onLinked();
    void showView(const LinkDeviceView& view);
    // Redraws the countdown when its whole second changes, so it runs between the flow's polls.
    void armCountdown();
    void onCountdownTick();

    const Clock& m_clock;
    Scheduler& m_scheduler;
    Theme m_theme;
    LinkDeviceModel* m_model;
    TimerHandle m_countdownTimer;

    QWidget* m_column = nullptr;
    ProgressRing* m_ring = nullptr;
    QWidget* m_waiting = nullptr;
    QrCodeView* m_qr = nullptr;
    QLabel* m_address = nullptr;
    QLabel* m_userCode = nullptr;
    QLabel* m_countdown = nullptr;
    QWidget* m_failed = nullptr;
    QLabel* m_failure = nullptr;
    Button* m_retry = nullptr;
};

} // namespace kestrovel
