/*
 * Sends companion commands through the dispatcher and checks which handler is called and with what
 * argument. One implementation of the handler interface writes its calls down as text, and a table
 * pairs commands with the text expected. A command that is unknown or lacks a usable argument must
 * call nothing. The last test uses the bare interface, whose handlers ignore what they get.
 */
#include "companion/ride_command.h"
#include "ride/companion_commands.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace kestrovel;

namespace {

// Writes down every call as "name(argument)".
class Recorder final : public CompanionCommands {
public:
    void scan() override { calls << QStringLiteral("scan()"); }
    void selectTrainer(const std::optional<QString>& id) override
    {
        // An empty optional is written as "none", so clearing the choice can be told apart from
        // picking a device.
        calls << QStringLiteral("selectTrainer(%1)").arg(id.value_or(QStringLiteral("none")));
    }
    void selectStrap(const std::optional<QString>& id) override
    {
        calls << QStringLiteral("selectStrap(%1)").arg(id.value_or(QStringLiteral("none")));
    }
    void startWorkout(const QString& id) override { calls << QStringLiteral("startWorkout(%1)").arg(id); }
    void startRoute(const QString& id) override { calls << QStringLiteral("startRoute(%1)").arg(id); }
    void pause() override { calls << QStringLiteral("pause()"); }
    void resume() override { calls << QStringLiteral("resume()"); }
    void stop() override { calls << QStringLiteral("stop()"); }
    void skip() override { calls << QStringLiteral("skip()"); }
    void gotoStep(int index) override { calls << QStringLiteral("gotoStep(%1)").arg(index); }
    void save() override { calls << QStringLiteral("save()"); }
    void discard() override { calls << QStringLiteral("discard()"); }
    void ergBias(int direction) override { calls << QStringLiteral("ergBias(%1)").arg(direction); }
    void rideOn(const QString& banner) override { calls << QStringLiteral("rideOn(%1)").arg(banner); }

    QStringList calls;
};

// A row of the table: the command as it arrives and the one call it should lead to.
struct Case {
    RideCommand command;
    QString call; // empty: nothing is called
};

TEST(CompanionCommandsTest, EachCommandReachesItsOneHandlerWithItsArgumentRead)
{
    // Builds a command with just the fields a row needs. The number serves gotoStep and ergBias,
    // the text serves the select, start and rideOn commands.
    const auto c = [](const char* type, std::optional<double> value = {}, std::optional<QString> target = {}) {
        return RideCommand{.type = QString::fromLatin1(type), .value = value, .target = std::move(target)};
    };
    // Arguments are interpreted, not passed through: step 2.5 rounds to 3, a bias keeps just its
    // sign (0.4 gives 1, -2.0 gives -1, 0.0 gives no call) and "-" as a strap means none. The
    // rideOn row builds its text with rideOnBanner, so it checks that the name becomes a banner
    // without fixing the wording.
    const Case cases[] = {
        {c("scan"), QStringLiteral("scan()")},
        {c("selectTrainer", {}, QStringLiteral("AA")), QStringLiteral("selectTrainer(AA)")},
        {c("selectStrap", {}, QStringLiteral("-")), QStringLiteral("selectStrap(none)")},
        {c("selectStrap", {}, QStringLiteral("BB")), QStringLiteral("selectStrap(BB)")},
        {c("startWorkout", {}, QStringLiteral("recovery-30")), QStringLiteral("startWorkout(recovery-30)")},
        {c("startWorkout"), QString()},
        {c("startRoute", {}, QStringLiteral("circuito-50")), QStringLiteral("startRoute(circuito-50)")},
        {c("startRoute"), QString()},
        {c("pause"), QStringLiteral("pause()")},
        {c("resume"), QStringLiteral("resume()")},
        {c("stop"), QStringLiteral("stop()")},
        {c("skip"), QStringLiteral("skip()")},
        {c("gotoStep", 2.5), QStringLiteral("gotoStep(3)")},
        {c("gotoStep"), QString()},
        {c("save"), QStringLiteral("save()")},
        {c("discard"), QStringLiteral("discard()")},
        {c("ergBias", 0.4), QStringLiteral("ergBias(1)")},
        {c("ergBias", -2.0), QStringLiteral("ergBias(-1)")},
        {c("ergBias", 0.0), QString()},
        {c("rideOn", {}, QStringLiteral("Bea")),
         QStringLiteral("rideOn(") + rideOnBanner(QStringLiteral("Bea")) + u')'},
        {c("jump"), QString()},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command.type.toStdString());
        // A new recorder for each row, so calls from an earlier command cannot hide a missing one.
        Recorder recorder;
        dispatchCompanionCommand(k.command, recorder);
        // Compares the whole list, so a second handler called by mistake fails as well as a wrong
        // one.
        EXPECT_EQ(recorder.calls, k.call.isEmpty() ? QStringList{} : QStringList{k.call});
    }
}

TEST(CompanionCommandsTest, ACommandForAnotherPageDoesNothing)
{
    // The base ignores every command: a ride page that has no steps inherits "ignore" for "skip".
    CompanionCommands none;
    // The value 1.0 gives gotoStep a usable number, so that command gets as far as the inherited
    // handler.
    for (const char* type : {"scan", "skip", "gotoStep", "rideOn", "save"})
        dispatchCompanionCommand(RideCommand{.type = QString::fromLatin1(type), .value = 1.0, .target = {}}, none);
    // There is nothing to observe on the base, so the test passes once every dispatch has
    // returned.
    SUCCEED();
}

} // namespace
