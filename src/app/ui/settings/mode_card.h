#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/theme.h"

#include <QAbstractButton>

class QPainter;

namespace kestrovel {

// What a ride-mode card is drawn with; `selectedness` runs from 0 (not selected) to 1 (selected) while it changes.
struct ModeCardFrame {
    QRectF bounds;
    QString title;
    QString description;
    double selectedness = 0.0;
};

void paintModeCard(QPainter& painter, const ModeCardFrame& frame, const Theme& theme);

// One choice of the ride mode: a rounded card with the title in capitals and a short description. Selecting or
// leaving it blends between the two looks over 200 ms, on the injected clock and scheduler.
class ModeCard final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr Millis kChangeDuration{200};
    static constexpr int kRadius = 14;

    // The clock and scheduler must outlive the card.
    ModeCard(const QString& title, const QString& description, const Clock& clock, Scheduler& scheduler,
             Theme theme = {}, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    ModeCardFrame frame() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    QString m_title;
    QString m_description;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    Theme m_theme;
    bool m_selected = false;
    double m_from = 0.0;
    double m_selectedness = 0.0;
    MonoTime m_changeStart;
    TimerHandle m_timer;
};

} // namespace kestrovel
