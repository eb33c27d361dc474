/*
 * Checks how a profile is copied with a partial set of changes: a field present in the set
 * replaces the old value, an absent one leaves it alone. One rider goes through an empty, a
 * partial and a full set, and each result is compared as a whole profile, so an unwanted change to
 * another compared field shows up too.
 */
#include "domain/cyclist_profile.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(CyclistProfileTest, CopyWithReplacesGivenFieldsAndNeverClears)
{
    const CyclistProfile rider{.id = QStringLiteral("p1"),
                               .name = QStringLiteral("Ana"),
                               .ftpWatts = 240,
                               .weightKg = 61.5,
                               .birthDate = fromUnixSeconds(500'000'000),
                               .kitColor = 0xFF2A9D8Fu,
                               .focusMode = true,
                               .isActive = true,
                               .updatedAt = fromUnixSeconds(1'700'000'000)};
    // An empty set of changes is the identity: with nothing present, nothing is replaced.
    EXPECT_EQ(rider.copyWith({}), rider);

    CyclistProfile expected = rider;
    expected.name = QStringLiteral("Ana María");
    expected.ftpWatts = 255;
    EXPECT_EQ(rider.copyWith({.name = QStringLiteral("Ana María"), .ftpWatts = 255, .weightKg = std::nullopt}),
              expected)
        << "an absent weight keeps the weight";

    // Presence decides, not the value: false for focusMode and second 0 for birthDate are real
    // values and must replace true and second 500,000,000.
    const CyclistProfile all = rider.copyWith({.name = QStringLiteral("B"),
                                               .ftpWatts = 180,
                                               .weightKg = 70.0,
                                               .birthDate = fromUnixSeconds(0),
                                               .kitColor = 0xFF000000u,
                                               .focusMode = false});
    EXPECT_EQ(all, (CyclistProfile{.id = rider.id,
                                   .name = QStringLiteral("B"),
                                   .ftpWatts = 180,
                                   .weightKg = 70.0,
                                   .birthDate = fromUnixSeconds(0),
                                   .kitColor = 0xFF000000u,
                                   .focusMode = false,
                                   .isActive = true,
                                   .updatedAt = rider.updatedAt}))
        << "id, active flag and update time always stay";
}

} // namespace
