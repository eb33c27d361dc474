/*
 * Turns a stream of per-second power readings into one star per workout step by counting, for the
 * open step, how many readings there were and how many lay in the band. A change of step index
 * closes the old step and starts new counts, so the last step stays open until finalizePending()
 * is called.
 */
#include "erg/segment_scorer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kestrovel {

namespace {

// |power - target| / target <= 6 %; exactly 6 % is in band.
bool withinBand(std::optional<int> power, int targetWatts)
{
    if (targetWatts <= 0)
        return true;
    // A missing power counts as 0 W. With a target of 200 W, 212 W passes (1200 <= 1200) and 213 W
    // does not.
    const std::int64_t deviation = std::llabs(std::int64_t(power.value_or(0)) - targetWatts);
    return deviation * 100 <= std::int64_t(targetWatts) * 6;
}

} // namespace

SegmentScorer::SegmentScorer(QObject* parent) : Observable(parent) { }

void SegmentScorer::observe(std::optional<int> intervalIndex, std::optional<int> power, int targetWatts)
{
    // The old step must be rated before its index and counts are overwritten.
    if (intervalIndex != currentIndex) {
        finalize();
        currentIndex = intervalIndex;
        inBand = 0;
        total = 0;
    }
    if (!intervalIndex)
        return;
    ++total;
    if (!withinBand(power, targetWatts))
        return;
    ++inBand;
}

void SegmentScorer::finalizePending()
{
    finalize();
    notify();
}

SegmentStar SegmentScorer::starFor(int i) const
{
    const auto it = std::find_if(stars.begin(), stars.end(), [i](const auto& entry) { return entry.first == i; });
    return it == stars.end() ? SegmentStar::Unrated : it->second;
}

void SegmentScorer::setStar(int i, SegmentStar star)
{
    const auto it = std::find_if(stars.begin(), stars.end(), [i](const auto& entry) { return entry.first == i; });
    if (it == stars.end())
        stars.emplace_back(i, star);
    else
        it->second = star;
}

void SegmentScorer::finalize()
{
    if (!currentIndex || total == 0)
        return;
    const std::int64_t in = inBand;
    const std::int64_t all = total;
    SegmentStar star = SegmentStar::Empty;
    // Cross-multiplying keeps the limits exact: 7 of 10 is gold, 69 of 100 is grey.
    if (in * 100 >= all * 70)
        star = SegmentStar::Gold;
    else if (in * 100 >= all * 40)
        star = SegmentStar::Grey;
    setStar(*currentIndex, star);
    notify();
}

void SegmentScorer::notify()
{
    notifyListeners();
}

} // namespace kestrovel
