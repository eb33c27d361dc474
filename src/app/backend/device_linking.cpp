/*
 * Runs the linking flow as a small state machine: start() obtains a code and sets a periodic
 * timer, whose ticks call poll() to claim that code until finish() ends the wait. Either coroutine
 * may resume after the flow has moved on, so each takes a QPointer and the attempt number before
 * awaiting and checks both before it touches a member.
 */
#include "backend/device_linking.h"

#include "backend/account_controller.h"
#include "backend/backend_exception.h"
#include "core/json_read.h"
#include "platform/device_info.h"

#include <QPointer>

#include <algorithm>

namespace kestrovel {

namespace {

// Bounds of the service's figures, so that no conversion to a duration can overflow.
constexpr std::int64_t kLongestSeconds = 24 * 3600;

} // namespace

QString DeviceLinking::fallbackDeviceName()
{
    return QStringLiteral("Kestrovel");
}

DeviceLinking::DeviceLinking(AccountController& accounts, const DeviceInfo& device, const Clock& clock,
                             Scheduler& scheduler, QObject* parent) :
    Observable(parent),
    m_accounts(accounts),
    m_device(device),
    m_clock(clock),
    m_scheduler(scheduler)
{ }

Micros DeviceLinking::remaining() const
{
    if (!m_expiresAt)
        return Micros{0};
    return std::max(*m_expiresAt - m_clock.monotonic(), Micros{0});
}

QString DeviceLinking::deviceName() const
{
    const auto name = m_device.computerName();
    if (!name || name->trimmed().isEmpty())
        return fallbackDeviceName();
    return *name;
}

QCoro::Task<> DeviceLinking::start()
{
    m_pollTimer.cancel();
    // From here on, answers to an older start or poll no longer match and are dropped.
    const std::uint64_t attempt = ++m_attempt;
    m_step = LinkingStep::Requesting;
    m_error.reset();
    notifyListeners();

    QPointer<DeviceLinking> self(this);
    // The handlers only fill this local; whether the flow still exists and the attempt is current
    // is checked once, after the try.
    std::optional<QString> failure;
    try {
        const ParsedJson answer = co_await m_accounts.client().requestLinking(deviceName());
        if (!self || attempt != m_attempt)
            co_return;
        const QString deviceCode = requireText(answer, "deviceCode");
        auto userCode = optionalText(answer, "userCode");
        auto verificationUrl = optionalText(answer, "verificationUrl");
        // A negative lifetime becomes 0, so the first tick ends the wait as expired; 100000 s
        // becomes 86400 s.
        const std::int64_t expiresIn = std::clamp<std::int64_t>(
            optionalWholeNumber(answer, "expiresIn").value_or(kDefaultExpiresInSeconds), 0, kLongestSeconds);
        const std::int64_t interval
            = std::clamp<std::int64_t>(optionalWholeNumber(answer, "interval").value_or(kDefaultIntervalSeconds),
                                       kMinimumIntervalSeconds, kLongestSeconds);

        m_deviceCode = deviceCode;
        m_userCode = std::move(userCode);
        m_verificationUrl = std::move(verificationUrl);
        m_expiresAt = m_clock.monotonic() + std::chrono::seconds{expiresIn};
        m_interval = std::chrono::seconds{interval};
        m_step = LinkingStep::Waiting;
        notifyListeners();
        m_pollTimer = m_scheduler.periodic(std::chrono::duration_cast<Millis>(m_interval), [this] { poll(); });
    } catch (const BackendException& e) {
        failure = e.error();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure || !self || attempt != m_attempt)
        co_return;
    m_step = LinkingStep::Error;
    m_error = failure;
    notifyListeners();
}

QCoro::Task<> DeviceLinking::poll()
{
    if (!m_deviceCode || m_step != LinkingStep::Waiting)
        co_return;
    // Expiry is noticed on a tick: with 10 s of life and a 3 s interval, the ticks at 3, 6 and 9 s
    // still ask and the one at 12 s ends the wait.
    if (remaining() == Micros{0}) {
        finish(LinkingStep::Expired);
        co_return;
    }
    QPointer<DeviceLinking> self(this);
    // Polling does not raise the number, so two claims may be out at once; the first to end the
    // wait changes the step, and the other is then dropped.
    const std::uint64_t attempt = m_attempt;
    try {
        const ParsedJson answer = co_await m_accounts.client().claimLinking(*m_deviceCode);
        // After a new start or the end of this wait, the answer has nothing left to change.
        if (!self || attempt != m_attempt || m_step != LinkingStep::Waiting)
            co_return;
        const auto status = optionalText(answer, "estado");
        if (status == QLatin1String("listo")) {
            // Applied before the step changes: if this throws, the flow stays in Waiting and the
            // next tick asks again.
            m_accounts.apply(answer);
            finish(LinkingStep::Linked);
        } else if (status == QLatin1String("vencido")) {
            finish(LinkingStep::Expired);
        } else {
            notifyListeners();
        }
    } catch (...) {
        // The next tick asks again; the countdown still ends the wait.
    }
}

void DeviceLinking::stop()
{
    m_pollTimer.cancel();
    // The step stays as it was; only the number tells a late answer that the visit is over.
    ++m_attempt;
}

void DeviceLinking::finish(LinkingStep step)
{
    m_pollTimer.cancel();
    m_step = step;
    // Comes last, so a listener that calls start() from here does not have its new step
    // overwritten.
    notifyListeners();
}

} // namespace kestrovel
