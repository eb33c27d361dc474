/*
 * Watches a ride for newly reached medal tiers and shows them one at a time. Each check refreshes
 * a private copy of the ride, adds its summary to the saved history and asks for tiers whose keys
 * are not yet granted. New tiers go to the callback first and then through a queue that a
 * single-shot timer empties.
 */
#include "ride/in_ride_medals.h"

#include "domain/medal.h"
#include "recording/session_recorder.h"

#include <algorithm>

namespace kestrovel {

namespace {

const QString kLiveId = QStringLiteral("_live");

} // namespace

InRideMedals::InRideMedals(Options options, const Clock& clock, Scheduler& scheduler, QObject* parent) :
    Observable(parent),
    m_clock(clock),
    m_scheduler(scheduler),
    m_history(options.history),
    m_onUnlocked(std::move(options.onUnlocked)),
    m_workoutName(std::move(options.workoutName)),
    m_ftp(options.ftp),
    m_createdAt(clock.now())
{
    // Seeding the keys with the stored tiers keeps a check from granting them again.
    for (const MedalGrant& grant : options.granted)
        m_grantedKeys.insert(grant.key());
    m_live.id = kLiveId;
    m_live.workoutName = m_workoutName;
    m_live.ftpWatts = m_ftp;
}

void InRideMedals::follow(const std::vector<RecordedSample>& samples)
{
    std::vector<RecordedSample>& kept = m_live.samples;
    // The recorder replaces its last sample within the same second, so that one is always taken again.
    const size_t from = kept.empty() ? 0 : kept.size() - 1;
    // The sample before the last kept one tells whether this is still the same ride. With 5 kept
    // and 7 given, index 3 is compared, 4 are kept and indexes 4 to 6 are copied. A shorter list
    // or a mismatch copies everything.
    if (samples.size() < kept.size() || (from < samples.size() && from > 0 && samples[from - 1] != kept[from - 1])) {
        kept.assign(samples.begin(), samples.end());
        return;
    }
    kept.resize(from);
    kept.insert(kept.end(), samples.begin() + std::ptrdiff_t(std::min(from, samples.size())), samples.end());
}

void InRideMedals::check(const SessionRecorder& recorder)
{
    check(recorder.elapsed(), recorder.startedAt(), recorder.samples());
}

void InRideMedals::check(Micros elapsed, std::optional<WallTime> recorderStart,
                         const std::vector<RecordedSample>& samples)
{
    if (m_disposed)
        return;
    // Compares whole seconds, so 12.2 s and 12.9 s share one check; the initial -1 lets a check at
    // 0 s run.
    const auto second = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    if (second == m_lastSecond)
        return;
    m_lastSecond = second;
    ++m_checks;

    // The ride starts when the recorder says so, which may be a day later than the page was opened; the streak
    // counts the ride on that day.
    const WallTime startedAt = recorderStart.value_or(m_createdAt);
    // The samples, start and duration must be current before the summary below reads the load and
    // distance from this copy.
    follow(samples);
    m_live.startedAt = startedAt;
    m_live.duration = elapsed;
    const SessionSummary live{.id = kLiveId,
                              .startedAt = startedAt,
                              .duration = second,
                              .workoutName = m_workoutName,
                              .tss = m_live.tss(),
                              .distanceMeters = m_live.distanceMeters(),
                              .kilojoules = 0};
    const QList<MedalGrant> fresh = newUnlocks(m_history.withLive(live), m_grantedKeys, m_clock.now());
    if (fresh.isEmpty())
        return;
    // Recorded before the callback runs, so a later check cannot hand out the same tiers twice.
    for (const MedalGrant& grant : fresh)
        m_grantedKeys.insert(grant.key());
    m_queue.append(fresh);
    if (m_onUnlocked)
        m_onUnlocked(fresh);
    showNext();
}

void InRideMedals::showNext()
{
    // A tier already on show keeps its full time; its timer calls back here for the next. Three
    // tiers unlocked together take about 12 s.
    if (m_disposed || m_showing || m_queue.isEmpty())
        return;
    m_showing = m_queue.takeFirst();
    notifyListeners();
    m_noticeTimer = m_scheduler.singleShot(kShowFor, [this] {
        m_showing.reset();
        notifyListeners();
        showNext();
    });
}

void InRideMedals::dispose()
{
    // Set first, and for good: both checking and showing test it.
    m_disposed = true;
    m_noticeTimer.cancel();
    disconnect(this, &Observable::changed, nullptr, nullptr);
}

} // namespace kestrovel
