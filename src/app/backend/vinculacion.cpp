/*
 * Links this device to an account by a code that is confirmed elsewhere. empezar() requests the
 * codes, moves to Esperando and starts a timer whose ticks call poll(); poll() claims the result
 * until it is ready or expired, and terminar() then stops the timer. m_attempt numbers the starts,
 * so an answer that belongs to an earlier start is dropped. Listeners hear of changes through
 * notify(), which goes quiet after dispose().
 */
#include "backend/vinculacion.h"

#include "backend/account_controller.h"
#include "backend/backend_exception.h"
#include "platform/device_info.h"

#include <QPointer>

#include <algorithm>

namespace kestrovel {

namespace {

// Bounds of the service's figures, so that no conversion to a duration can overflow.
constexpr std::int64_t kLongestSeconds = 24 * 3600;

} // namespace

QString Vinculacion::fallbackDeviceName()
{
    return QStringLiteral("Kestrovel");
}

Vinculacion::Vinculacion(AccountController& accounts, const DeviceInfo& device, const Clock& clock,
                         Scheduler& scheduler, QObject* parent) :
    Observable(parent),
    m_accounts(accounts),
    m_device(device),
    m_clock(clock),
    m_scheduler(scheduler)
{ }

Vinculacion::~Vinculacion()
{
    m_disposed = true;
    m_pollTimer.cancel();
}

// Measured on the monotonic clock, so changing the system time does not move the deadline. Never
// negative, which lets poll() test for exactly zero.
Micros Vinculacion::restante() const
{
    if (!m_expiresAt)
        return Micros{0};
    return std::max(*m_expiresAt - m_clock.monotonic(), Micros{0});
}

QString Vinculacion::deviceName() const
{
    const auto name = m_device.computerName();
    if (!name || name->trimmed().isEmpty())
        return fallbackDeviceName();
    return *name;
}

QCoro::Task<> Vinculacion::empezar()
{
    if (m_disposed)
        co_return;
    m_pollTimer.cancel();
    // The old timer is cancelled first, and the new number makes a request still under way from an
    // earlier start return without effect.
    const std::uint64_t attempt = ++m_attempt;
    m_paso = PasoVinculacion::Pidiendo;
    m_error.reset();
    notify();

    QPointer<Vinculacion> self(this);
    std::optional<QString> failure;
    try {
        const Json answer = co_await m_accounts.client().pedirVinculacion(deviceName());
        if (!self || m_disposed || attempt != m_attempt)
            co_return;
        const QString deviceCode = requireText(answer, "deviceCode");
        auto userCode = optionalText(answer, "userCode");
        auto verificationUrl = optionalText(answer, "verificationUrl");
        // Out-of-range figures are pulled in: 100000 becomes 86400, and -5 becomes 0, so the first
        // poll finds the wait expired.
        const std::int64_t expiresIn = std::clamp<std::int64_t>(
            optionalWholeNumber(answer, "expiresIn").value_or(kDefaultExpiresInSeconds), 0, kLongestSeconds);
        const std::int64_t interval
            = std::clamp<std::int64_t>(optionalWholeNumber(answer, "interval").value_or(kDefaultIntervalSeconds),
                                       kMinimumIntervalSeconds, kLongestSeconds);

        // Members are written only after the whole answer has been read, so an answer that throws
        // halfway never mixes old and new codes.
        m_deviceCode = deviceCode;
        m_userCode = std::move(userCode);
        m_verificationUrl = std::move(verificationUrl);
        m_expiresAt = m_clock.monotonic() + std::chrono::seconds{expiresIn};
        m_interval = std::chrono::seconds{interval};
        m_paso = PasoVinculacion::Esperando;
        notify();
        m_pollTimer = m_scheduler.periodic(std::chrono::duration_cast<Millis>(m_interval), [this] { poll(); });
    } catch (const BackendException& e) {
        failure = e.error();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // A failure from a superseded start must not put the newer one into the Error step.
    if (!failure || !self || m_disposed || attempt != m_attempt)
        co_return;
    m_paso = PasoVinculacion::Error;
    m_error = failure;
    notify();
}

QCoro::Task<> Vinculacion::poll()
{
    if (!m_deviceCode || m_disposed || m_paso != PasoVinculacion::Esperando)
        co_return;
    // Checked before asking, so an expired code is not sent again.
    if (restante() == Micros{0}) {
        terminar(PasoVinculacion::Vencido);
        co_return;
    }
    QPointer<Vinculacion> self(this);
    const std::uint64_t attempt = m_attempt;
    try {
        const Json answer = co_await m_accounts.client().reclamarVinculacion(*m_deviceCode);
        // After dispose, a new start or the end of this wait, the answer has nothing left to change.
        if (!self || m_disposed || attempt != m_attempt || m_paso != PasoVinculacion::Esperando)
            co_return;
        const auto estado = optionalText(answer, "estado");
        if (estado == QLatin1String("listo")) {
            // Applied before the step changes, so listeners told of Listo already find the account
            // in place.
            m_accounts.apply(answer);
            terminar(PasoVinculacion::Listo);
        } else if (estado == QLatin1String("vencido")) {
            terminar(PasoVinculacion::Vencido);
        } else {
            // Nothing changed but the time left; the notice lets listeners read restante() again.
            notify();
        }
    } catch (...) {
        // The next tick asks again; the countdown still ends the wait.
    }
}

void Vinculacion::terminar(PasoVinculacion paso)
{
    m_pollTimer.cancel();
    m_paso = paso;
    // Last on purpose: a listener may call empezar() from here, and nothing afterwards overwrites
    // its new step.
    notify();
}

void Vinculacion::dispose()
{
    m_disposed = true;
    m_pollTimer.cancel();
}

void Vinculacion::notify()
{
    if (!m_disposed)
        notifyListeners();
}

} // namespace kestrovel
