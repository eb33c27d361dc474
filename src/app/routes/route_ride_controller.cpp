#include "routes/route_ride_controller.h"

#include "core/log.h"

#include <algorithm>
#include <cmath>

namespace kestrovel {

RouteRideController::RouteRideController(CourseRoute route, Trainer& trainer, const Clock& clock, Scheduler& scheduler,
                                         QObject* parent) :
    Observable(parent),
    m_route(std::move(route)),
    m_trainer(&trainer),
    m_clock(clock),
    m_scheduler(scheduler)
{ }

QCoro::Task<> RouteRideController::start()
{
    if (m_running || !m_trainer)
        co_return;
    m_running = true;
    const std::uint64_t run = ++m_runs;
    const MonoTime now = m_clock.monotonic();
    m_lastTick = now;
    m_reportedPower = m_trainer->lastMetrics().power;
    m_reportedAt = now;
    m_metricsConnection = QObject::connect(m_trainer, &Trainer::metrics, this, &RouteRideController::onMetrics);

    QPointer<RouteRideController> self = this;
    co_await applyGrade(m_grade);
    if (!self || !m_running || m_runs != run)
        co_return;
    m_timer = m_scheduler.periodic(kTickInterval, [this] { static_cast<void>(tickDetached()); });
}

QCoro::Task<> RouteRideController::tick()
{
    if (!m_running)
        co_return;
    const MonoTime now = m_clock.monotonic();
    const Micros step = std::clamp(now - m_lastTick, Micros{0}, kMaxStep);
    m_lastTick = now;
    // The physics rides this step on the grade of the previous one.
    m_rider.advance(step, m_grade, power(), m_draftFactor);
    m_grade = m_route.gradeAt(m_rider.distance());

    QPointer<RouteRideController> self = this;
    co_await applyGrade(m_grade);
    if (!self)
        co_return;
    notifyListeners();
    if (isFinished())
        co_await stop();
}

QCoro::Task<> RouteRideController::stop()
{
    if (!m_running)
        co_return;
    m_running = false;
    m_timer.cancel();
    QObject::disconnect(m_metricsConnection);

    QPointer<RouteRideController> self = this;
    co_await applyGrade(Grade{});
    if (!self)
        co_return;
    notifyListeners();
}

double RouteRideController::power() const
{
    // A dropped link or a reading gone stale is no pedalling: the rider must not roll on at the last power.
    if (!m_trainer || m_trainer->connectionState() != TrainerConnectionState::Connected || !m_reportedPower)
        return 0.0;
    if (m_clock.monotonic() - m_reportedAt > TrainerMetrics::kFreshFor)
        return 0.0;
    // Some trainers report a small negative power while coasting; that is no brake.
    return std::max(0, *m_reportedPower);
}

void RouteRideController::setDraftFactor(double factor)
{
    m_draftFactor = std::isnan(factor) ? 0.0 : std::clamp(factor, 0.0, kMaxDraftFactor);
}

double RouteRideController::progress() const
{
    const double total = m_route.totalDistanceMeters();
    if (!(total > 0.0))
        return 0.0;
    return std::clamp(m_route.lapDistance(m_rider.distance()) / total, 0.0, 1.0);
}

bool RouteRideController::isFinished() const
{
    return !m_route.loop && m_rider.distance() >= m_route.totalDistanceMeters();
}

RidePosition RouteRideController::position() const
{
    return RidePosition{.speedKmh = speedKmh(), .distanceMeters = distanceMeters(), .altitudeMeters = altitudeMeters()};
}

void RouteRideController::onMetrics(const TrainerMetrics& metrics)
{
    // The trainer drops stale readings from its metrics, so an event without power means no power now.
    m_reportedPower = metrics.power;
    m_reportedAt = m_clock.monotonic();
}

QCoro::Task<> RouteRideController::applyGrade(Grade grade)
{
    // Only the physics uses the grade on a trainer without simulation.
    const QPointer<Trainer> trainer = m_trainer;
    if (trainer && trainer->supportsSimulation())
        co_await trainer->setSimulation(grade);
}

QCoro::Task<> RouteRideController::tickDetached()
{
    try {
        co_await tick();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Route ride: step failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logLine(QStringLiteral("Route ride: step failed"));
    }
}

} // namespace kestrovel
