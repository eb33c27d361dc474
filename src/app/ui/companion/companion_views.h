#pragma once

#include "companion/companion_state.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/companion/companion_model.h"
#include "ui/companion/companion_texts.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace kestrovel {

class Button;

// The accents of the screen: each carries a meaning.
inline const QColor kCompanionOrange = QColor::fromRgb(0xF9, 0x73, 0x16);
inline const QColor kCompanionRed = QColor::fromRgb(0xEF, 0x44, 0x44);
inline const QColor kCompanionAmber = QColor::fromRgb(0xF5, 0x9E, 0x0B);

// What the views send and ask: a command, or a confirmation that the screen shows before sending.
struct CompanionActions {
    std::function<void(CompanionCommand command)> send;
    std::function<void(int index, QString label)> confirmGotoStep;
    std::function<void()> confirmStop;
    std::function<void()> confirmDiscard;
};

// Everything a view needs besides the state.
struct CompanionViewContext {
    const Clock& clock;
    Scheduler& scheduler;
    Theme theme;
    CompanionActions actions;
};

// One row of the step list as drawn.
struct StepListFrame {
    QSizeF size;
    std::vector<StepItem> items;
    // Highlighted only when inside the list.
    std::optional<int> current;
    double scroll = 0.0;
};
void paintStepList(QPainter& painter, const StepListFrame& frame, const Theme& theme);

// The workout's steps, 56 px rows, at most five high, scrolling inside; the current step is highlighted and
// followed (the one before it kept in sight) with a 280 ms ease-out on the injected clock. A tap on another step
// asks for it.
class CompanionStepList final : public QWidget {
    Q_OBJECT
public:
    CompanionStepList(const Clock& clock, Scheduler& scheduler, Theme theme, QWidget* parent = nullptr);

    void setSteps(std::vector<StepItem> items, std::optional<int> current);
    double scrollOffset() const { return m_scroll; }
    bool isAnimating() const { return m_timer.isActive(); }
    const StepFollower& follower() const { return m_follower; }
    StepListFrame frame() const;
    QSize sizeHint() const override;
    // The row under `y` (in widget coordinates), or nothing.
    std::optional<int> rowAt(double y) const;

Q_SIGNALS:
    void stepTapped(int index, const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void followCurrent();
    void animateTo(double target);
    void tick();
    void setScroll(double scroll);

    const Clock& m_clock;
    Scheduler& m_scheduler;
    Theme m_theme;
    std::vector<StepItem> m_items;
    std::optional<int> m_current;
    StepFollower m_follower;
    double m_scroll = 0.0;
    double m_from = 0.0;
    double m_to = 0.0;
    MonoTime m_start;
    TimerHandle m_timer;
    // After the frame: the list follows once it is laid out.
    TimerHandle m_afterFrame;
};

// The body of each mode. Each is rebuilt from the state it is given; only the workout view keeps its step list,
// so that its scroll position and the step it followed outlive a poll.
class CompanionHubView final : public QWidget {
    Q_OBJECT
public:
    CompanionHubView(CompanionViewContext context, QWidget* parent = nullptr);
    void setState(const CompanionState& state, bool canStartRide, const QString& language);
    QWidget* content() const { return m_content; }
    // How many times the kept pictures of its cards, rows and lines were drawn: a repaint of an unchanged view
    // draws none.
    int pictureDraws() const;

private:
    CompanionViewContext m_context;
    QScrollArea* m_scroll;
    QWidget* m_content = nullptr;
};

class CompanionWorkoutView final : public QWidget {
    Q_OBJECT
public:
    CompanionWorkoutView(CompanionViewContext context, QWidget* parent = nullptr);
    void setState(const CompanionState& state);
    CompanionStepList* stepList() const { return m_steps; }
    QLabel* titleLabel() const { return m_title; }
    Button* wideButton() const { return m_wide; }
    Button* stopButton() const { return m_stop; }
    QWidget* stats() const { return m_stats; }

private:
    CompanionViewContext m_context;
    QLabel* m_title;
    QLabel* m_subtitle;
    Button* m_wide;
    QLabel* m_erg;
    QWidget* m_stats;
    QHBoxLayout* m_statsRow;
    CompanionStepList* m_steps;
    Button* m_stop;
    QString m_wideCommand;
};

class CompanionRouteView final : public QWidget {
    Q_OBJECT
public:
    CompanionRouteView(CompanionViewContext context, QWidget* parent = nullptr);
    void setState(const CompanionState& state);
    Button* startButton() const { return m_start; }
    Button* stopButton() const { return m_stop; }

private:
    QLabel* m_title;
    Button* m_start;
    Button* m_stop;
};

class CompanionDoneView final : public QWidget {
    Q_OBJECT
public:
    CompanionDoneView(CompanionViewContext context, QWidget* parent = nullptr);
    void setState(const CompanionState& state);
    // The buttons as built for the last state: "Cerrar", or "Guardar" and "Descartar".
    std::vector<Button*> buttons() const { return m_buttons; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CompanionViewContext m_context;
    QVBoxLayout* m_column;
    QWidget* m_content = nullptr;
    std::vector<Button*> m_buttons;
    bool m_saving = false;
    std::optional<CompanionState> m_state;
    int m_perLine = 0;
};

} // namespace kestrovel
