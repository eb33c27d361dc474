/*
 * Computes what the hub offers and loads the data behind it, one coroutine per source. start()
 * launches the coroutines without awaiting them; each awaits its source, checks that the model
 * still exists, stores the answer in a member and emits changed() when there is something new to
 * show. The route suggestions depend on the planned workouts, the recent names and the circuit, so
 * a new answer for one of these, and midnight too, runs recomputeRoutes() before the signal. The
 * free functions keep no state.
 */
#include "ui/hub/home_model.h"

#include "core/local_time.h"
#include "core/log.h"
#include "l10n/l10n.h"

#include <QPointer>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrovel {

namespace {

QString describe(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The first code point of `word`, whole: a character outside the basic plane is two UTF-16 units.
QString firstCodePoint(const QString& word)
{
    if (word.isEmpty())
        return {};
    const qsizetype length = (word.size() > 1 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate()) ? 2 : 1;
    return word.left(length).toUpper();
}

} // namespace

HomeLayout homeLayout(QSizeF available)
{
    const bool wide = available.width() >= kWideMinWidth;
    return HomeLayout{
        .wide = wide,
        .tall = available.height() >= kTallMinHeight,
        .sideMargin = wide ? 28.0 : 20.0,
    };
}

QString profileInitials(const QString& name)
{
    // simplified() trims the ends and turns each run of whitespace, tabs included, into one space,
    // so " ana  maria lopez" splits into three words and gives "AM".
    const QStringList words = name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    if (words.size() == 1)
        return firstCodePoint(words.at(0));
    return firstCodePoint(words.at(0)) + firstCodePoint(words.at(1));
}

std::optional<QString> wattsPerKilogram(int ftpWatts, std::optional<double> weightKg)
{
    // Written as a negated comparison so that NaN is refused too: NaN <= 0.0 is false and would
    // let it through.
    if (!weightKg || !(*weightKg > 0.0))
        return std::nullopt;
    return QString::number(ftpWatts / *weightKg, 'f', 2);
}

QString profileChipDetail(const std::optional<CyclistProfile>& profile, const L10n& l10n)
{
    if (!profile)
        return l10n.ftpNeeded();
    const QString ftp = l10n.ftpLabel(profile->ftpWatts);
    if (const std::optional<QString> ratio = wattsPerKilogram(profile->ftpWatts, profile->weightKg))
        return ftp + QStringLiteral(" · ") + *ratio + QStringLiteral(" W/kg");
    return ftp;
}

QString dayLabel(std::optional<QDate> day, WallTime now, const L10n& l10n)
{
    if (!day || !day->isValid())
        return l10n.dayToday();
    // Dates are subtracted, not times: at 23:50 a plan for the next day is 1 ahead, though that
    // day starts in ten minutes.
    const qint64 ahead = toLocalDateTime(now).date().daysTo(*day);
    if (ahead <= 0)
        return l10n.dayToday();
    if (ahead == 1)
        return l10n.dayTomorrow();
    return day->toString(QStringLiteral("dd/MM"));
}

Millis untilNextLocalMidnight(WallTime now)
{
    const QDateTime local = toLocalDateTime(now);
    // Built from the calendar date instead of adding 24 hours, because a day on which the clocks
    // change can last 23 or 25.
    const QDateTime midnight(local.date().addDays(1), QTime(0, 0), QTimeZone::systemTimeZone());
    // A delay of zero or less could make armMidnight() fire again at once, so 1 ms is the floor.
    return std::max(Millis{1}, Millis{local.msecsTo(midnight)});
}

std::optional<double> offerGraphHeight(bool compact, bool tall, double heightLeft)
{
    if (!tall)
        return compact ? kCompactOfferGraphHeight : kOfferGraphHeight;
    if (!std::isfinite(heightLeft) || heightLeft < kMinOfferGraphHeight)
        return std::nullopt;
    return heightLeft;
}

int offerMinutes(const PlannedWorkout& planned)
{
    const auto own = std::chrono::duration_cast<std::chrono::seconds>(planned.workout.totalDuration()).count();
    // A missing total counts as 0. With 3000 s of its own and a total of 3630 s, the larger gives
    // 60.5 minutes, which lround() takes up to 61.
    const long long seconds = std::max<long long>(own, planned.totalSeconds.value_or(0));
    return int(std::lround(double(seconds) / 60.0));
}

int offerLoad(const PlannedWorkout& planned)
{
    return planned.load.value_or(planned.workout.plannedTss());
}

// The demo route is built here, so routeCandidates() has an entry before a circuit is loaded. The
// suggestions stay empty until an answer or midnight first runs recomputeRoutes().
HomeModel::HomeModel(Sources sources, const Clock& clock, Scheduler& scheduler, QObject* parent) :
    QObject(parent),
    m_sources(std::move(sources)),
    m_clock(clock),
    m_scheduler(scheduler),
    m_demoRoute(buildDemoCircuit())
{
    // recomputeRoutes() calls this function without testing it, so it must be set by now. The
    // other sources may stay empty; start() and fetchPlanned() skip those.
    if (!m_sources.suggestRoutes) {
        // A fresh engine on every call, so each visit to the hub may offer another order.
        m_sources.suggestRoutes = [](int wanted, const std::vector<PickedRoute>& candidates, const QStringList& names) {
            return kestrovel::suggestRoutes(wanted, candidates, std::vector<QString>(names.cbegin(), names.cend()));
        };
    }
}

HomeModel::~HomeModel() = default;

void HomeModel::start()
{
    if (m_started)
        return;
    // Set before the fetches: a coroutine runs up to its first suspension inside the call and
    // could emit changed() from there.
    m_started = true;
    fetchPlanned();
    if (m_sources.fetchHistory)
        runFetchNames();
    if (m_sources.checkForNewVersion)
        runVersionCheck();
    if (m_sources.loadCircuit)
        runLoadCircuit();
    armMidnight();
}

void HomeModel::fetchPlanned()
{
    // Raising the number retires the fetches still under way: with 1 pending and 2 started, the
    // answer to 1 finds 1 != 2 and is dropped, even if 2 fails.
    if (m_sources.fetchPlanned)
        runFetchPlanned(++m_plannedFetch);
}

void HomeModel::setProfile(std::optional<CyclistProfile> profile)
{
    // The first report passes even when it equals the initial empty profile, so listeners learn
    // that there is none.
    if (m_profileReported && profile == m_profile)
        return;
    m_profile = std::move(profile);
    m_profileReported = true;
    Q_EMIT changed();
}

std::vector<PlannedWorkout> HomeModel::upcoming() const
{
    return upcomingWorkouts(m_planned, m_clock.now());
}

bool HomeModel::favourite() const
{
    return !m_suggested.empty() && m_recentNames.contains(m_suggested.front().route.name);
}

std::vector<PickedRoute> HomeModel::routeCandidates() const
{
    std::vector<PickedRoute> candidates;
    if (m_circuit3d)
        candidates.push_back(PickedRoute{*m_circuit3d, kCircuit3dWorldId});
    candidates.push_back(PickedRoute{m_demoRoute, kDemoCircuitWorldId});
    return candidates;
}

HomeState HomeModel::homeState(const QString& language) const
{
    HomeState state;
    if (m_profile)
        state.profileName = m_profile->name;
    // Takes the whole plan, where upcoming() filters it by the clock.
    for (const PlannedWorkout& planned : m_planned) {
        state.planned.push_back(HomeState::PlannedWorkout{
            .id = planned.id,
            .workout = planned.workout,
            .totalSeconds = planned.totalSeconds ? std::optional<std::int64_t>(*planned.totalSeconds) : std::nullopt,
        });
    }
    state.language = language;
    if (m_circuit3d)
        state.circuit3d = HomeState::Circuit{m_circuit3d->name, m_circuit3d->totalDistanceMeters()};
    return state;
}

QCoro::Task<> HomeModel::runFetchPlanned(std::uint64_t fetch)
{
    // Nobody awaits this coroutine, so the model may be deleted while it is suspended; after the
    // await, members are touched only once this pointer has been checked.
    const QPointer<HomeModel> self = this;
    std::vector<PlannedWorkout> planned;
    try {
        planned = co_await m_sources.fetchPlanned();
    } catch (const std::exception& e) {
        // A malformed answer: the offers shown stay.
        if (self)
            logLine(QStringLiteral("Hub: the planned workouts could not be read: %1").arg(describe(e)));
        co_return;
    }
    // An older fetch that answers late must not replace a newer answer (one from before a sign-out, say).
    if (!self || fetch != m_plannedFetch)
        co_return;
    m_planned = std::move(planned);
    recomputeRoutes();
    Q_EMIT changed();
}

QCoro::Task<> HomeModel::runFetchNames()
{
    const QPointer<HomeModel> self = this;
    QList<SessionSummary> rides;
    try {
        rides = co_await m_sources.fetchHistory(kRecentRidesRead);
    } catch (const std::exception& e) {
        if (self)
            logLine(QStringLiteral("Hub: the recent rides could not be read: %1").arg(describe(e)));
        co_return;
    }
    if (!self)
        co_return;
    QStringList names;
    for (const SessionSummary& ride : rides) {
        if (ride.workoutName && !ride.workoutName->isEmpty())
            names.append(*ride.workoutName);
    }
    m_recentNames = names;
    recomputeRoutes();
    Q_EMIT changed();
}

QCoro::Task<> HomeModel::runLoadCircuit()
{
    const QPointer<HomeModel> self = this;
    std::optional<CourseRoute> circuit;
    try {
        circuit = co_await m_sources.loadCircuit();
    } catch (const std::exception& e) {
        if (self)
            logLine(QStringLiteral("Hub: the circuit model could not be loaded: %1").arg(describe(e)));
        co_return;
    }
    if (!self || !circuit)
        co_return;
    m_circuit3d = std::move(circuit);
    recomputeRoutes();
    Q_EMIT changed();
}

QCoro::Task<> HomeModel::runVersionCheck()
{
    const QPointer<HomeModel> self = this;
    std::optional<NewVersion> found;
    try {
        found = co_await m_sources.checkForNewVersion();
    } catch (const std::exception&) {
        // A failed check ends like one that found nothing: versionChecked() turns true and no
        // signal is sent.
        found.reset();
    }
    if (!self)
        co_return;
    m_versionChecked = true;
    if (!found)
        co_return;
    m_newVersion = std::move(found);
    Q_EMIT changed();
}

void HomeModel::recomputeRoutes()
{
    const int wanted = int(upcomingWorkouts(m_planned, m_clock.now()).size());
    m_suggested = m_sources.suggestRoutes(wanted, routeCandidates(), m_recentNames);
}

void HomeModel::armMidnight()
{
    // A single shot re-armed by its own callback, so the wait is measured from the clock each time
    // and follows days of unequal length.
    m_midnight = m_scheduler.singleShot(untilNextLocalMidnight(m_clock.now()), [this] {
        // Yesterday's plan is no longer upcoming and "tomorrow" has become today.
        recomputeRoutes();
        armMidnight();
        Q_EMIT changed();
    });
}

} // namespace kestrovel
