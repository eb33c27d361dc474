#pragma once

#include "core/clock.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "domain/course_route.h"
#include "domain/grade.h"
#include "physics/virtual_rider.h"
#include "recording/ride_position.h"
#include "trainer/trainer.h"

#include <QMetaObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace kestrovel {

// Rides a route: every 500 ms it turns the trainer's power into speed and distance with its own virtual rider,
// looks up the route's grade under the rider and sets the trainer's simulated grade to it. Notifies its listeners
// after every step and at stop. Lives on the UI thread; the trainer, clock and scheduler must outlive it.
//
// The route ride page owns one per ride: it starts it, awaits stop() at the end of the ride so the trainer is left
// on flat ground, then destroys it. Destroying it, stopped or not, ends the steps and the trainer subscription at
// once and leaves the trainer's grade as it is; a trainer command still on its way finishes without it, and nothing
// is notified.
class RouteRideController final : public Observable {
    Q_OBJECT
public:
    static constexpr Millis kTickInterval{500};
    // A longer gap between steps (a stall, a suspend) counts as this much, so the rider never jumps ahead.
    static constexpr Micros kMaxStep{2'000'000};
    static constexpr double kMaxDraftFactor = 0.5;

    RouteRideController(CourseRoute route, Trainer& trainer, const Clock& clock, Scheduler& scheduler,
                        QObject* parent = nullptr);

    // Sets the trainer to the current grade (flat on the first start), then steps every 500 ms. Nothing when
    // already running. A stop() while this still waits on the trainer wins: no step is ever scheduled.
    QCoro::Task<> start();
    // One step; run by the controller's own timer while running.
    QCoro::Task<> tick();
    // Ends the steps and the trainer subscription, then sets the trainer to a flat grade and completes once it has
    // taken that; listeners hear of it afterwards. The rider keeps its distance and speed for a later start().
    QCoro::Task<> stop();

    const CourseRoute& route() const { return m_route; }
    bool isRunning() const { return m_running; }
    // W the physics uses now: the trainer's last reading while it is fresh and the trainer connected, else 0.
    double power() const;
    // The route's grade at the rider after the last step.
    Grade grade() const { return m_grade; }
    double draftFactor() const { return m_draftFactor; }
    // Taken within 0..0.5.
    void setDraftFactor(double factor);

    double speedKmh() const { return m_rider.speed() * 3.6; }
    // Laps included.
    double distanceMeters() const { return m_rider.distance(); }
    double altitudeMeters() const { return m_route.elevationAt(m_rider.distance()); }
    // Share of the route (of the current lap on a loop) ridden, 0..1; 0 on a route of no length.
    double progress() const;
    // Never on a loop.
    bool isFinished() const;
    // What the session recorder stores each second.
    RidePosition position() const;

private:
    void onMetrics(const TrainerMetrics& metrics);
    QCoro::Task<> applyGrade(Grade grade);
    // The timer's step: nobody awaits it, so it keeps every failure to itself.
    QCoro::Task<> tickDetached();

    CourseRoute m_route;
    QPointer<Trainer> m_trainer;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    VirtualRider m_rider;

    QMetaObject::Connection m_metricsConnection;
    TimerHandle m_timer;
    MonoTime m_lastTick{};
    std::optional<int> m_reportedPower;
    MonoTime m_reportedAt{};
    Grade m_grade;
    double m_draftFactor = 0.0;
    bool m_running = false;
    // Counts starts, so a start that resumes after a stop (and maybe another start) knows it is stale.
    std::uint64_t m_runs = 0;
};

} // namespace kestrovel
