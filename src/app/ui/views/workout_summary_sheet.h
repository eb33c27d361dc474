#pragma once

#include "domain/workout.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"
#include "ui/views/workout_summary.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QWidget>

#include <vector>

class QLabel;

namespace kestrovel {

class WorkoutGraph;

// The share of a workout spent in one zone: a rounded bar in the zone's colour over a faint track.
class ZoneBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 8;
    static constexpr qreal kRadius = 3.0;

    ZoneBar(double fraction, QColor color, QColor track, QWidget* parent = nullptr);

    double fraction() const { return m_fraction; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {120, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
    QColor m_color;
    QColor m_track;
};

// The content of the bottom sheet that sums up a workout: its name, duration, planned IF and TSS, its shape at the
// rider's FTP and the planned time in each zone. It has no buttons: the sheet closes by dragging it down, a tap
// outside it or Escape.
class WorkoutSummarySheet final : public Page {
    Q_OBJECT
public:
    static constexpr qreal kGraphHeight = 110.0;
    static constexpr int kNameColumnWidth = 96;

    WorkoutSummarySheet(Workout workout, int ftp, Theme theme = {}, QWidget* parent = nullptr);

    // Opens the sheet over `host` (with a drag handle) and ends when it has closed, or when `host` goes away.
    static QCoro::Task<> show(QWidget* host, Workout workout, int ftp, Theme theme = {});

    const WorkoutSummary& summary() const { return m_summary; }
    QLabel* nameLabel() const { return m_name; }
    WorkoutGraph* graph() const { return m_graph; }
    const std::vector<ZoneBar*>& zoneBars() const { return m_bars; }
    const std::vector<QLabel*>& zoneNames() const { return m_zoneNames; }

private:
    QWidget* buildStat(const QString& value, const QString& caption);

    Theme m_theme;
    WorkoutSummary m_summary;
    QLabel* m_name = nullptr;
    WorkoutGraph* m_graph = nullptr;
    std::vector<ZoneBar*> m_bars;
    std::vector<QLabel*> m_zoneNames;
};

} // namespace kestrovel
