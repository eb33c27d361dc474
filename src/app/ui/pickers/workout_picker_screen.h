#pragma once

#include "backend/planned_workouts.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/pickers/workout_picker_model.h"

#include <QString>

#include <vector>

class QLabel;
class QScrollArea;

namespace kestrovel {

class Button;
class Clock;
class Scheduler;
class WorkoutCard;

// The page on which the rider chooses a structured workout: the rider's planned workouts first, when there are
// any, then the built-in library by category, each card with the workout's shape at the rider's FTP. It closes with
// the chosen `Workout` as its result; backing out closes it without one. It keeps no state: the list is worked out
// once, when the page is built.
class WorkoutPickerScreen : public Page {
    Q_OBJECT
public:
    // Cards stay readable on a wide window instead of stretching across it.
    static constexpr int kColumnWidth = 880;

    // `clock` and `scheduler` drive the back button and must outlive the page.
    struct Context {
        // The active profile's FTP in watts.
        int ftp = 0;
        // All the rider's planned workouts, in the service's order; past ones are listed too.
        std::vector<PlannedWorkout> planned;
        // "en" or "es".
        QString lang = QStringLiteral("es");
        const Clock& clock;
        Scheduler& scheduler;
        Theme theme = {};
    };
    explicit WorkoutPickerScreen(Context context, QWidget* parent = nullptr);

    const std::vector<WorkoutPickerRow>& rows() const { return m_rows; }
    const std::vector<WorkoutCard*>& cards() const { return m_cards; }
    const std::vector<QLabel*>& captions() const { return m_captions; }
    QScrollArea* scrollArea() const { return m_scroll; }
    Button* backButton() const { return m_back; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildList();

    Context m_context;
    std::vector<WorkoutPickerRow> m_rows;
    std::vector<WorkoutCard*> m_cards;
    std::vector<QLabel*> m_captions;
    QScrollArea* m_scroll = nullptr;
    Button* m_back = nullptr;
};

} // namespace kestrovel
