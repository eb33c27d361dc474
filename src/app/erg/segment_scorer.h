#pragma once

#include "core/observable.h"

#include <optional>
#include <utility>
#include <vector>

namespace kestrovel {

// How closely a workout step was held. The order counts: the end-of-ride tally counts by it.
enum class SegmentStar { Unrated, Gold, Grey, Empty };

// Rates each step of a workout ride from one observation per recorded second: gold when at least 70 % of the
// step's seconds were within 6 % of the target, grey from 40 %, empty below. Notifies whenever a star is set.
// The ride page also writes the public fields when the rider skips or jumps steps, then calls notify().
// Owned by the workout ride page; once destroyed it tells nobody anything.
class SegmentScorer final : public Observable {
    Q_OBJECT
public:
    explicit SegmentScorer(QObject* parent = nullptr);

    // Finished steps by step index, in the order they were first rated.
    std::vector<std::pair<int, SegmentStar>> stars;
    std::optional<int> currentIndex; // the step being scored
    int inBand = 0;                  // observations of the current step within the band
    int total = 0;                   // observations of the current step

    // One recorded second. Seconds without a step (past the workout's end) are not scored; an absent power is
    // never in band; a target of 0 W or less always is.
    void observe(std::optional<int> intervalIndex, std::optional<int> power, int targetWatts);
    // Closes the open step at the end of the ride; notifies even when there was nothing to close.
    void finalizePending();
    SegmentStar starFor(int i) const;
    // Sets the star of step i, replacing an earlier one in its place.
    void setStar(int i, SegmentStar star);
    // Tells the listeners; for the page after it wrote the fields itself.
    void notify();

private:
    void finalize();
};

} // namespace kestrovel
