#pragma once

namespace kestrovel::fit {

// Global message numbers of the FIT profile that an activity file uses.
enum MesgNum : int {
    FileId = 0,
    Sport = 12,
    Session = 18,
    Lap = 19,
    Record = 20,
    Workout = 26,
    Activity = 34,
};

} // namespace kestrovel::fit
