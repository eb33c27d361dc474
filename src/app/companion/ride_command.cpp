/*
 * Reads the companion's queued commands from JSON and gives the pages small functions to interpret
 * them. Parsing checks only the shape of an entry and keeps its type as text; kind() looks that
 * text up later, so an unfamiliar type is still a valid command. The interpreting functions hold
 * no state and leave it to the page to act.
 */
#include "companion/ride_command.h"

#include "core/json_read.h"
#include "core/numbers.h"
#include "core/text_cut.h"

#include <array>
#include <cmath>
#include <utility>

namespace kestrovel {

namespace {

// Unknown has no row because it is the result of a failed lookup. A new type needs a row and a
// larger array size; a size above the number of rows would leave a null text paired with Scan, the
// enum's first value.
constexpr std::array<std::pair<RideCommandType, const char16_t*>, 14> kTypeTexts{{
    {RideCommandType::Scan, u"scan"},
    {RideCommandType::SelectTrainer, u"selectTrainer"},
    {RideCommandType::SelectStrap, u"selectStrap"},
    {RideCommandType::StartWorkout, u"startWorkout"},
    {RideCommandType::StartRoute, u"startRoute"},
    {RideCommandType::Pause, u"pause"},
    {RideCommandType::Resume, u"resume"},
    {RideCommandType::Stop, u"stop"},
    {RideCommandType::Skip, u"skip"},
    {RideCommandType::GotoStep, u"gotoStep"},
    {RideCommandType::Save, u"save"},
    {RideCommandType::Discard, u"discard"},
    {RideCommandType::ErgBias, u"ergBias"},
    {RideCommandType::RideOn, u"rideOn"},
}};

// Replaces one character by one blank, so the length stays the same. The line and paragraph
// separators are tested by name because Unicode does not class them as control characters.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

RideCommandType rideCommandTypeOf(QStringView type)
{
    for (const auto& [kind, text] : kTypeTexts) {
        if (type == QStringView(text))
            return kind;
    }
    return RideCommandType::Unknown;
}

RideCommand rideCommandFromJson(const ParsedJson& json)
{
    RideCommand command;
    command.type = requireText(json, "type");
    command.value = optionalNumber(json, "value");
    command.target = optionalText(json, "target");
    return command;
}

RideCommandBatch rideCommandBatchFromJson(const ParsedJson& answer)
{
    RideCommandBatch batch;
    const ParsedJson* commands = optionalArray(answer, "commands");
    // Read before the early return below, so an answer without commands still reports whether the
    // companion is connected.
    if (const auto it = answer.find("companionConnected"); it != answer.end() && it->is_boolean())
        batch.companionConnected = it->get<bool>();
    if (!commands)
        return batch;
    for (const ParsedJson& entry : *commands) {
        // The try block sits inside the loop so that one bad entry costs only itself. Exceptions
        // of other types still leave the function.
        try {
            batch.commands.push_back(rideCommandFromJson(entry));
        } catch (const JsonTypeError&) {
            ++batch.skipped;
        }
    }
    return batch;
}

std::optional<int> gotoStepIndex(const RideCommand& command)
{
    if (!command.value)
        return std::nullopt;
    // 2.5 gives 3 and -2.5 gives -3; the result may be negative or past the last step, so the
    // caller must check it against its steps.
    return roundToInt(*command.value);
}

int ergBiasDirection(const RideCommand& command)
{
    // NaN needs its own test: it compares false with everything and would otherwise fall through
    // to -1. The size of the value is ignored, so 0.2 and 5 both give 1.
    if (!command.value || std::isnan(*command.value) || *command.value == 0.0)
        return 0;
    return *command.value > 0.0 ? 1 : -1;
}

std::optional<QString> strapTarget(const RideCommand& command)
{
    if (!command.target || *command.target == QLatin1String("-"))
        return std::nullopt;
    return command.target;
}

// Trimming comes after the control characters became blanks, so breaks at the ends vanish too, and
// before the cut, so leading blanks use up none of the allowed length.
QString rideOnBanner(const std::optional<QString>& target)
{
    // A blank name names nobody: the banner then reads as one without a name.
    const QString name = target ? cutText(oneLine(*target).trimmed(), kMaxRideOnName) : QString();
    return QStringLiteral("👍 Ride-On a ") + (name.isEmpty() ? QStringLiteral("un ciclista") : name);
}

} // namespace kestrovel
