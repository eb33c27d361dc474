#pragma once

#include "backend/planned_workouts.h"
#include "backend/version_check.h"
#include "companion/home_state.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "domain/course_route.h"
#include "domain/cyclist_profile.h"
#include "domain/session_summary.h"
#include "routes/picked_route.h"

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrovel {

class L10n;

// The hub's destinations, in the order the companion side numbers them.
enum class HomeDestination { Settings, Companion, Achievements, History, Friends };

// How the hub lays itself out in the space it has.
struct HomeLayout {
    bool wide = false;
    bool tall = false;
    double sideMargin = 20.0;

    bool operator==(const HomeLayout&) const = default;
};

inline constexpr double kWideMinWidth = 720.0;
inline constexpr double kTallMinHeight = 520.0;
// The pair of doors side by side in the scrolling layout.
inline constexpr double kWideDoorsHeight = 240.0;
inline constexpr double kOfferGraphHeight = 72.0;
inline constexpr double kCompactOfferGraphHeight = 56.0;
// Below this a graph says nothing; the offer then shows none.
inline constexpr double kMinOfferGraphHeight = 24.0;
// Offers use this FTP while no profile is active.
inline constexpr int kDefaultFtp = 220;
inline constexpr double kDisabledDoorOpacity = 0.45;
inline constexpr int kRecentRidesRead = 40;

HomeLayout homeLayout(QSizeF available);

// The avatar's letters: the first code point of the first one or two words, upper-cased; "?" without a word.
QString profileInitials(const QString& name);
// FTP over weight with two decimals ("3.45"); none without a weight above 0 kg.
std::optional<QString> wattsPerKilogram(int ftpWatts, std::optional<double> weightKg);
// The chip's second line.
QString profileChipDetail(const std::optional<CyclistProfile>& profile, const L10n& l10n);

// The planned day against the local day of `now`: today (or no day, or a past day), tomorrow, else "dd/MM".
QString dayLabel(std::optional<QDate> day, WallTime now, const L10n& l10n);
// Time from `now` to the next local midnight, at least 1 ms.
Millis untilNextLocalMidnight(WallTime now);

// The graph's height in an offer: fixed when not tall; in the tall layout what is left, drawn only from 24 px.
std::optional<double> offerGraphHeight(bool compact, bool tall, double heightLeft);

// The offer's minutes: the larger of the workout's own length and the service's total, rounded.
int offerMinutes(const PlannedWorkout& planned);
// The service's load, or the workout's planned TSS without one.
int offerLoad(const PlannedWorkout& planned);

// The state and rules of the hub, without pixels: what it has loaded, which routes it offers and when each fetch
// applies. Every result is applied only while the model exists; of the planned-workout fetches only the answer of
// the latest counts. A local-midnight timer redoes the offers and the day labels. UI thread.
class HomeModel final : public QObject {
    Q_OBJECT
public:
    // Where the model gets what it shows. Each task may throw; a failure keeps what was shown.
    struct Sources {
        std::function<QCoro::Task<std::vector<PlannedWorkout>>()> fetchPlanned;
        std::function<QCoro::Task<QList<SessionSummary>>(qint64 limit)> fetchHistory;
        std::function<QCoro::Task<std::optional<CourseRoute>>()> loadCircuit;
        std::function<QCoro::Task<std::optional<NewVersion>>()> checkForNewVersion;
        using SuggestRoutes = std::function<std::vector<PickedRoute>(
            int wanted, const std::vector<PickedRoute>& candidates, const QStringList& recentNames)>;
        // The route suggestion rule; suggestRoutes with a freshly seeded engine when not given.
        SuggestRoutes suggestRoutes;
    };

    // `clock` and `scheduler` must outlive the model.
    HomeModel(Sources sources, const Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);
    ~HomeModel() override;

    // The first show: planned workouts, recent ride names, the version check and the circuit, and the midnight
    // timer. Only the first call does anything.
    void start();
    bool isStarted() const { return m_started; }
    // Fetches the planned workouts again (each account notification).
    void fetchPlanned();

    // The active profile as the repository last reported it.
    void setProfile(std::optional<CyclistProfile> profile);
    const std::optional<CyclistProfile>& profile() const { return m_profile; }
    bool hasProfileReport() const { return m_profileReported; }
    int ftp() const { return m_profile ? m_profile->ftpWatts : kDefaultFtp; }

    const std::vector<PlannedWorkout>& planned() const { return m_planned; }
    std::vector<PlannedWorkout> upcoming() const;
    const std::optional<CourseRoute>& circuit3d() const { return m_circuit3d; }
    const CourseRoute& demoRoute() const { return m_demoRoute; }
    const QStringList& recentNames() const { return m_recentNames; }
    const std::vector<PickedRoute>& suggested() const { return m_suggested; }
    // The first suggestion is a route the rider rode recently.
    bool favourite() const;
    const std::optional<NewVersion>& newVersion() const { return m_newVersion; }
    // The version check has ended, whatever it found.
    bool versionChecked() const { return m_versionChecked; }
    WallTime now() const { return m_clock.now(); }

    // The candidates of the route offers: the 3D circuit when loaded, then the test circuit.
    std::vector<PickedRoute> routeCandidates() const;
    // What the hub publishes to a companion, in `language`.
    HomeState homeState(const QString& language) const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runFetchPlanned(std::uint64_t fetch);
    QCoro::Task<> runFetchNames();
    QCoro::Task<> runLoadCircuit();
    QCoro::Task<> runVersionCheck();
    void recomputeRoutes();
    void armMidnight();

    Sources m_sources;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    TimerHandle m_midnight;
    bool m_started = false;
    // Numbers the planned-workout fetches; only the latest one's answer is applied.
    std::uint64_t m_plannedFetch = 0;

    std::optional<NewVersion> m_newVersion;
    bool m_versionChecked = false;
    std::vector<PlannedWorkout> m_planned;
    std::optional<CourseRoute> m_circuit3d;
    CourseRoute m_demoRoute;
    QStringList m_recentNames;
    std::vector<PickedRoute> m_suggested;
    std::optional<CyclistProfile> m_profile;
    bool m_profileReported = false;
};

} // namespace kestrovel
