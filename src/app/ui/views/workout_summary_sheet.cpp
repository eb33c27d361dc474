#include "ui/views/workout_summary_sheet.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/plain_label.h"
#include "ui/views/workout_graph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrovel {

namespace {

constexpr int kMargin = 20;
constexpr double kTrackOpacity = 0.08;

} // namespace

ZoneBar::ZoneBar(double fraction, QColor color, QColor track, QWidget* parent) :
    QWidget(parent),
    m_fraction(std::clamp(fraction, 0.0, 1.0)),
    m_color(color),
    m_track(track)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZoneBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath track;
    track.addRoundedRect(bounds, kRadius, kRadius);
    painter.fillPath(track, m_track);
    if (m_fraction <= 0.0)
        return;
    // The fill is the track cut at the fraction, so its right end is square unless the bar is full.
    painter.setClipRect(QRectF(bounds.left(), bounds.top(), bounds.width() * m_fraction, bounds.height()));
    painter.fillPath(track, m_color);
}

WorkoutSummarySheet::WorkoutSummarySheet(Workout workout, int ftp, Theme theme, QWidget* parent) :
    Page(parent),
    m_theme(std::move(theme)),
    m_summary(summarizeWorkout(workout))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, 4, kMargin, kMargin);
    layout->setSpacing(0);

    // The name comes from the service for planned workouts: shown as it is, never as markup.
    m_name = wrappedLabel(m_summary.name, m_theme.font(26, QFont::Light), m_theme.onSurface, this);
    layout->addWidget(m_name);
    layout->addSpacing(16);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(8);
    stats->addWidget(buildStat(m_summary.duration, WorkoutSummaryTexts::durationCaption()), 1);
    stats->addWidget(buildStat(m_summary.intensityFactor, WorkoutSummaryTexts::intensityCaption()), 1);
    stats->addWidget(buildStat(m_summary.tss, WorkoutSummaryTexts::tssCaption()), 1);
    layout->addLayout(stats);
    layout->addSpacing(20);

    m_graph = new WorkoutGraph(kGraphHeight, this);
    m_graph->setInputs({.workout = std::move(workout), .ftp = ftp, .ink = m_theme.onSurface});
    layout->addWidget(m_graph);
    layout->addSpacing(20);

    QFont headingFont = m_theme.font(12, QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    layout->addWidget(plainLabel(WorkoutSummaryTexts::zonesHeading(), headingFont, m_theme.onSurfaceVariant, this));
    layout->addSpacing(10);

    const QColor track = withOpacity(m_theme.onSurface, kTrackOpacity);
    for (const WorkoutZoneRow& zone : m_summary.zones) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        QLabel* name = plainLabel(zone.name, m_theme.font(14), m_theme.onSurface, this);
        name->setFixedWidth(kNameColumnWidth);
        row->addWidget(name);
        auto* bar = new ZoneBar(zone.fraction, zone.color, track, this);
        row->addWidget(bar, 1, Qt::AlignVCenter);
        row->addSpacing(10);
        row->addWidget(plainLabel(zone.time, m_theme.readoutFont(14), m_theme.onSurfaceVariant, this));
        layout->addLayout(row);
        layout->addSpacing(8);
        m_bars.push_back(bar);
        m_zoneNames.push_back(name);
    }
}

QWidget* WorkoutSummarySheet::buildStat(const QString& value, const QString& caption)
{
    auto* stat = new QWidget(this);
    auto* column = new QVBoxLayout(stat);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(plainLabel(value, m_theme.readoutFont(28, QFont::Light), m_theme.onSurface, stat));
    column->addWidget(plainLabel(caption, m_theme.font(12), m_theme.onSurfaceVariant, stat));
    return stat;
}

QCoro::Task<> WorkoutSummarySheet::show(QWidget* host, Workout workout, int ftp, Theme theme)
{
    auto* sheet = new WorkoutSummarySheet(std::move(workout), ftp, theme);
    co_await showBottomSheet<bool>(host, sheet, {.dragToClose = true, .theme = std::move(theme)});
}

} // namespace kestrovel
