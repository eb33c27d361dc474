/*
 * Computes a ride's summary figures from its samples. The averages and maxima share two templates
 * that take the reading as a member pointer and skip samples without it. The load figures form a
 * chain: normalizedPower feeds intensityFactor, which feeds tss, so an absent value passes down to
 * the end. Energy, distance and ascent read the samples directly and give 0 for a ride without
 * samples.
 */
#include "domain/recorded_session.h"

#include "core/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestrovel {

namespace {

constexpr size_t kRollingWindow = 30;
constexpr size_t kMinSamplesForNp = 60;

// Divides by the samples that have the reading, not by all of them: powers 100, absent and 201
// give 301 / 2 = 150.5, rounded to 151.
template <typename Field>
std::optional<int> meanOf(const std::vector<RecordedSample>& samples, Field field)
{
    std::int64_t sum = 0;
    std::int64_t count = 0;
    for (const auto& s : samples) {
        if (const auto& v = s.*field) {
            sum += *v;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    return roundToInt(double(sum) / double(count));
}

template <typename Field>
std::optional<int> maxOf(const std::vector<RecordedSample>& samples, Field field)
{
    std::optional<int> best;
    for (const auto& s : samples) {
        if (const auto& v = s.*field; v && (!best || *v > *best))
            best = *v;
    }
    return best;
}

} // namespace

std::optional<int> RecordedSession::avgPower() const
{
    return meanOf(samples, &RecordedSample::power);
}

std::optional<int> RecordedSession::maxPower() const
{
    return maxOf(samples, &RecordedSample::power);
}

std::optional<int> RecordedSession::avgCadence() const
{
    return meanOf(samples, &RecordedSample::cadence);
}

std::optional<int> RecordedSession::avgHeartRate() const
{
    return meanOf(samples, &RecordedSample::heartRate);
}

std::optional<int> RecordedSession::maxHeartRate() const
{
    return maxOf(samples, &RecordedSample::heartRate);
}

std::optional<int> RecordedSession::normalizedPower() const
{
    const size_t n = samples.size();
    if (n < kMinSamplesForNp)
        return avgPower();
    // The window sum is kept in integers, so the rolling means carry no accumulated rounding error.
    const auto powerAt = [this](size_t i) -> std::int64_t { return samples[i].power.value_or(0); };
    std::int64_t window = 0;
    for (size_t i = 0; i < kRollingWindow; ++i)
        window += powerAt(i);
    double sumOfFourth = 0.0;
    // With 60 samples, end runs from 30 to 60 and yields 31 means. The test against n stands after
    // the mean is added, so the last window counts, and before the slide, so powerAt(end) never
    // reads past the samples.
    for (size_t end = kRollingWindow;; ++end) {
        const double mean = double(window) / double(kRollingWindow);
        const double squared = mean * mean;
        sumOfFourth += squared * squared;
        if (end == n)
            break;
        window += powerAt(end) - powerAt(end - kRollingWindow);
    }
    const double means = double(n - kRollingWindow + 1);
    return roundToInt(std::sqrt(std::sqrt(sumOfFourth / means)));
}

std::optional<double> RecordedSession::intensityFactor() const
{
    const auto np = normalizedPower();
    if (!np || !ftpWatts || *ftpWatts <= 0)
        return std::nullopt;
    return double(*np) / double(*ftpWatts);
}

std::optional<int> RecordedSession::tss() const
{
    const auto factor = intensityFactor();
    if (!factor)
        return std::nullopt;
    // Cut to whole seconds first. 3600 s at a factor of 0.8 gives 1 * 0.8 * 0.8 * 100 = 64.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    return roundToInt(double(seconds) / 3600.0 * *factor * *factor * 100.0);
}

int RecordedSession::kilojoules() const
{
    std::int64_t joules = 0;
    for (const auto& s : samples)
        joules += s.power.value_or(0);
    return roundToInt(double(joules) / 1000.0);
}

double RecordedSession::distanceMeters() const
{
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) {
        if (it->distanceMeters)
            return *it->distanceMeters;
    }
    return 0.0;
}

double RecordedSession::totalAscentMeters() const
{
    double ascent = 0.0;
    std::optional<double> kept;
    for (const auto& s : samples) {
        if (!s.altitudeMeters)
            continue;
        if (kept && *s.altitudeMeters > *kept)
            ascent += *s.altitudeMeters - *kept;
        // Follows descents too, so a later climb counts from the low point: 100, 103, absent, 101,
        // 104 gives 3 + 3 = 6.
        kept = s.altitudeMeters;
    }
    return ascent;
}

} // namespace kestrovel
