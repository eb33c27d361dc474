#pragma once

#include "domain/recorded_session.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

// One cell of a ride's figures: a caption over the value and, when not empty, its unit.
struct SessionFigure {
    QString caption;
    QString value;
    QString unit;

    bool operator==(const SessionFigure&) const = default;
};

// The twelve figures of a ride, in the order the detail shows them; "--" for a figure the ride does not have.
std::vector<SessionFigure> sessionFigures(const RecordedSession& ride);

// The ride page's title: the workout's name, or "Entrenamiento" for a ride without one and while it loads. (The
// history row says "Rodada libre" instead.)
QString sessionTitle(const std::optional<RecordedSession>& ride);

} // namespace kestrovel
