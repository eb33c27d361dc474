#pragma once

#include <QString>

#include <optional>

namespace kestrovel {

struct RideCommand;

// What the riding computer does for each companion command: the hub's five, a ride's eight. Each command is read
// once, here, into its typed argument; whoever receives the link's commands (the hub's companion side, a ride
// session) overrides what it obeys and inherits "ignore" for the rest, so a command meant for another page does
// nothing. UI thread.
class CompanionCommands {
public:
    virtual ~CompanionCommands() = default;

    // The hub's.
    virtual void scan() { }
    virtual void selectTrainer(const std::optional<QString>& id) { (void)id; }
    // No id clears the choice.
    virtual void selectStrap(const std::optional<QString>& id) { (void)id; }
    virtual void startWorkout(const QString& id) { (void)id; }
    virtual void startRoute(const QString& id) { (void)id; }

    // A ride's.
    virtual void pause() { }
    virtual void resume() { }
    virtual void stop() { }
    virtual void skip() { }
    virtual void gotoStep(int index) { (void)index; }
    virtual void save() { }
    virtual void discard() { }
    // +1 raises the intensity, -1 lowers it; never 0.
    virtual void ergBias(int direction) { (void)direction; }
    // The banner's text, ready to show as plain text.
    virtual void rideOn(const QString& banner) { (void)banner; }
};

// Hands one command of the link to `to`; unknown types, and starts or gotoSteps without their argument, do nothing.
void dispatchCompanionCommand(const RideCommand& command, CompanionCommands& to);

} // namespace kestrovel
