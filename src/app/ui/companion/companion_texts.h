#pragma once

#include "companion/companion_state.h"
#include "ui/kit/icon.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrovel {

// The texts and numbers of the companion screen's views, from the state as read; no pixels.

inline const QString kCompanionTitle = QStringLiteral("Control (Companion)");
inline const QString kSignedOutText = QStringLiteral("Iniciá sesión para controlar tu rodada.");
inline const QString kNoSessionText = QStringLiteral(
    "No hay ninguna sesión activa.\n\nAbrí Kestrovel en tu dispositivo principal y va a aparecer acá.");
inline const QString kCommandFailedText = QStringLiteral("No se pudo enviar la orden.");
// On this desktop the riding device is a computer, not a tablet.
inline const QString kStrapHint = QStringLiteral("El Bluetooth es el de la computadora de la bici, no el del celu.");

// One row of the step list: the label as sent and its meta ("05:00 · 100→150 W").
struct StepItem {
    QString label;
    QString meta;

    bool operator==(const StepItem&) const = default;
};
StepItem stepItem(const CompanionState::StepEntry& step);
std::vector<StepItem> stepItems(const std::vector<CompanionState::StepEntry>& steps);
// The row's title: the label, or "Paso " and the number when it is blank.
QString stepTitle(int index, const QString& label);
// The go-to-step confirmation's text: "El entrenamiento salta a " and the label (or "paso " and the number) and ".".
QString gotoStepMessage(int index, const QString& label);

// Started unless idle, or neither running nor paused.
bool isStarted(const CompanionState& state);
// The step label and the time left in it, joined by "  ·  "; empty without either.
QString workoutSubtitle(const CompanionState& state);
// The intensity, "105%", or "—" without one.
QString ergText(const CompanionState& state);
// A reading rounded, or "--" without one.
QString readingText(const std::optional<double>& value);
// Whole seconds as the one duration text of the app; 0 when missing.
QString secondsText(const std::optional<double>& seconds);

// The workout view's wide button.
struct WideControl {
    Icon icon;
    QString label;
    QString command;
};
WideControl wideControl(const CompanionState& state);

// One row of the hub view's workout sections.
struct WorkoutRowItem {
    QString id;
    QString name;
    QString meta;
};
// "TU PLAN": the entries of kind "plan".
std::vector<WorkoutRowItem> plannedRows(const CompanionState& state);
// "ENTRENAMIENTOS": the entries of any other kind; when the state lists no workout at all, the built-in catalogue
// itself in `language` ("es" where it has no text).
std::vector<WorkoutRowItem> workoutRows(const CompanionState& state, const QString& language);
// "Hola, " and the profile's name, or "En el menú" without a profile.
QString greeting(const CompanionState& state);

// The step list: fixed rows, at most five shown, following the current step so that the one before it stays in
// sight.
inline constexpr double kCompanionStepRowHeight = 56.0;
inline constexpr int kCompanionMaxStepRows = 5;
inline constexpr int kCompanionStepFollowMs = 280;
double stepListHeight(int count);
double stepListMaxScroll(int count);
// (index − 1) × 56 held within 0 and the end of the scroll range.
double stepListScrollTarget(int index, int count);
// The ease-out of the follow animation, t in 0..1.
double stepFollowEase(double t);

// Remembers the step last followed: an index inside the list and other than that one is followed once.
class StepFollower {
public:
    // Where to scroll to, or nothing.
    std::optional<double> follow(const std::optional<int>& current, int count);
    const std::optional<int>& lastFollowed() const { return m_last; }

private:
    std::optional<int> m_last;
};

} // namespace kestrovel
