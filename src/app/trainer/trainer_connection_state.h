#pragma once

#include <QMetaType>

namespace kestrovel {

// The link state of the trainer and of a heart-rate band.
enum class TrainerConnectionState { Disconnected, Connecting, Connected };

} // namespace kestrovel

Q_DECLARE_METATYPE(kestrovel::TrainerConnectionState)
