#pragma once

#include <QString>

#include <optional>

namespace kestrovel {

// The title that the FIT file and the share sheet show for a ride: "Kestrovel - " and the workout's or route's name,
// without a leading product word or a trailing " - YYYY-MM-DD"; "Kestrovel - Rodada libre" without a name.
QString activityName(const std::optional<QString>& workoutName);

// The title made safe as a file name, with ".fit" appended: characters that file systems refuse become blanks,
// blank runs become one, and the whole name stays within 255 bytes of UTF-8.
QString fitFileName(const std::optional<QString>& workoutName);
// The same name with " " and `tag` before ".fit"; the title is cut, never the tag, to stay within 255 bytes.
QString fitFileName(const std::optional<QString>& workoutName, const QString& tag);

} // namespace kestrovel
