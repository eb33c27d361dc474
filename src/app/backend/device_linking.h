#pragma once

#include "core/clock.h"
#include "core/observable.h"
#include "core/scheduler.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace kestrovel {

class AccountController;
class DeviceInfo;

enum class LinkingStep {
    Requesting, // asking for a code
    Waiting,    // code shown, waiting for the phone
    Linked,     // linked
    Expired,    // code expired
    Error,      // the code request failed
};

// Signing this computer in from a phone: ask the service for a device code, show it, and poll until the phone
// approves, the code expires or the flow is destroyed. On approval the service's answer goes to
// AccountController::apply, as after a password sign-in. Notifies its listeners after every change. One per visit
// of the linking screen, which owns it and destroys it when the rider leaves: that ends the polling, and answers
// still on their way change nothing. Lives on the UI thread.
class DeviceLinking final : public Observable {
    Q_OBJECT
public:
    static constexpr std::int64_t kDefaultExpiresInSeconds = 300;
    static constexpr std::int64_t kDefaultIntervalSeconds = 3;
    // Whatever the service sends, the poll never runs faster than this.
    static constexpr std::int64_t kMinimumIntervalSeconds = 1;
    static QString fallbackDeviceName();

    // Everything passed in must outlive the flow.
    DeviceLinking(AccountController& accounts, const DeviceInfo& device, const Clock& clock, Scheduler& scheduler,
                  QObject* parent = nullptr);

    LinkingStep step() const { return m_step; }
    const std::optional<QString>& verificationUrl() const { return m_verificationUrl; }
    const std::optional<QString>& userCode() const { return m_userCode; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& deviceCode() const { return m_deviceCode; }
    // Time left on the code: zero when it has passed or when there is no code.
    Micros remaining() const;
    Micros pollInterval() const { return m_interval; }

    // Starts, or starts again after expiry or failure; completes when the code request has been answered.
    QCoro::Task<> start();
    // Ends the visit: the poll stops and answers still on their way change nothing. Safe from a listener, where
    // destroying the flow is not. Notifies nobody.
    void stop();

private:
    QCoro::Task<> poll();
    void finish(LinkingStep step);
    QString deviceName() const;

    AccountController& m_accounts;
    const DeviceInfo& m_device;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    LinkingStep m_step = LinkingStep::Requesting;
    std::optional<QString> m_verificationUrl;
    std::optional<QString> m_userCode;
    std::optional<QString> m_error;
    std::optional<QString> m_deviceCode;
    TimerHandle m_pollTimer;
    // Monotonic: a step of the wall clock neither shortens nor stretches the countdown.
    std::optional<MonoTime> m_expiresAt;
    Micros m_interval{0};
    // Each start begins a new attempt; answers that belong to an older one are dropped.
    std::uint64_t m_attempt = 0;
};

} // namespace kestrovel
