/*
 * Turns each command from the companion link into at most one call on the receiver, made before
 * the dispatcher returns. Arguments are read and checked here, so the receiver gets typed values
 * and not the raw command. Nothing is kept between commands.
 */
#include "ride/companion_commands.h"

#include "companion/ride_command.h"

namespace kestrovel {

void dispatchCompanionCommand(const RideCommand& command, CompanionCommands& to)
{
    switch (command.kind()) {
    case RideCommandType::Scan:
        to.scan();
        return;
    case RideCommandType::SelectTrainer:
        // Passed on even when absent, unlike the starts below, so the receiver decides what a
        // missing id means.
        to.selectTrainer(command.target);
        return;
    case RideCommandType::SelectStrap:
        to.selectStrap(strapTarget(command));
        return;
    case RideCommandType::StartWorkout:
        if (command.target)
            to.startWorkout(*command.target);
        return;
    case RideCommandType::StartRoute:
        if (command.target)
            to.startRoute(*command.target);
        return;
    case RideCommandType::Pause:
        to.pause();
        return;
    case RideCommandType::Resume:
        to.resume();
        return;
    case RideCommandType::Stop:
        to.stop();
        return;
    case RideCommandType::Skip:
        to.skip();
        return;
    case RideCommandType::GotoStep:
        // Tests that an index is present, not its value, so index 0 still goes through.
        if (const std::optional<int> index = gotoStepIndex(command))
            to.gotoStep(*index);
        return;
    case RideCommandType::Save:
        to.save();
        return;
    case RideCommandType::Discard:
        to.discard();
        return;
    case RideCommandType::ErgBias:
        // Here 0 itself stands for no direction, so it is dropped before the receiver sees it.
        if (const int direction = ergBiasDirection(command); direction != 0)
            to.ergBias(direction);
        return;
    case RideCommandType::RideOn:
        to.rideOn(rideOnBanner(command.target));
        return;
    case RideCommandType::Unknown:
        return;
    }
}

} // namespace kestrovel
