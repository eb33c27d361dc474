/*
 * Applies a partial edit to a copy of the profile, leaving the original untouched.
 */
#include "domain/cyclist_profile.h"

namespace kestrovel {

CyclistProfile CyclistProfile::copyWith(const ProfileEdit& edit) const
{
    CyclistProfile copy = *this;
    copy.name = edit.name.value_or(name);
    copy.ftpWatts = edit.ftpWatts.value_or(ftpWatts);
    // The field is itself optional, so it is assigned only when the edit holds a value.
    if (edit.weightKg)
        copy.weightKg = edit.weightKg;
    if (edit.birthDate)
        copy.birthDate = edit.birthDate;
    if (edit.kitColor)
        copy.kitColor = edit.kitColor;
    copy.focusMode = edit.focusMode.value_or(focusMode);
    return copy;
}

} // namespace kestrovel
