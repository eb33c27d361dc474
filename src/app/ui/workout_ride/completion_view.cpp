/*
 * Turns a finished ride into display content and shows it as a column of badge, texts, chips,
 * stars and buttons. completionContent builds the content; CompletionView stores it, and apply
 * pushes it into labels and buttons, while three small widgets read it back from the view whenever
 * they paint. Width travels the other way: a resize of the scrolled body runs fitColumn, which
 * fixes the column's width and, from that, the height of the chip area. The painting functions
 * take plain values and keep no state. An animation started once by the constructor drives the
 * badge's progress.
 */
#include "ui/workout_ride/completion_view.h"

#include "core/duration_text.h"
#include "ui/kit/animation.h"
#include "ui/kit/button.h"
#include "ui/kit/easing.h"
#include "ui/kit/icon.h"
#include "ui/kit/page_scroll_area.h"
#include "ui/kit/plain_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr qreal kBadgeDiameter = 104.0;
constexpr qreal kBadgeIcon = 56.0;
// Room around the disc for its overshoot, so the entrance is not clipped.
constexpr int kBadgeBoxHeight = 124;
// A chip's 64 px hold the value from 8 to 38 and the caption from 38 to 56, which leaves 8 px
// below. The offsets in paintStatChips depend on this height.
constexpr qreal kChipSpacing = 12.0;
constexpr qreal kChipPadX = 18.0;
constexpr qreal kChipHeight = 64.0;
constexpr qreal kChipRadius = 12.0;
constexpr qreal kStarSize = 18.0;
constexpr qreal kStarGap = 4.0;
constexpr qreal kStarGroupGap = 16.0;

// Both chipWidth and paintStatChips take their fonts from here and from chipCaptionFont. Measuring
// with one font and drawing with another would break the padding or cut the text.
QFont chipValueFont(const Theme& theme)
{
    return theme.readoutFont(24, QFont::DemiBold);
}

QFont chipCaptionFont(const Theme& theme)
{
    return theme.font(12);
}

// The wider of the two texts decides, plus 18 px on both sides, rounded up to a whole pixel: a
// value of 70.3 px over a caption of 52 px gives 107.
qreal chipWidth(const StatChip& chip, const Theme& theme)
{
    const qreal value = QFontMetricsF(chipValueFont(theme)).horizontalAdvance(chip.value);
    const qreal caption = QFontMetricsF(chipCaptionFont(theme)).horizontalAdvance(chip.caption);
    return std::ceil(std::max(value, caption) + 2 * kChipPadX);
}

// The chips in rows that fit `width`, each row as the indices it holds.
std::vector<std::vector<int>> chipRows(const std::vector<StatChip>& chips, qreal width, const Theme& theme)
{
    // Greedy wrap in the given order. With chips of 120, 130, 110 and 100 px in a width of 460,
    // the first three use 384 including gaps; the fourth would need 496, so it opens a second row.
    std::vector<std::vector<int>> rows;
    qreal used = 0.0;
    for (int i = 0; i < int(chips.size()); ++i) {
        const qreal w = chipWidth(chips[std::size_t(i)], theme);
        if (rows.empty() || (used + kChipSpacing + w > width && !rows.back().empty())) {
            // A row is created together with its first chip, so no row is ever empty and callers
            // may compute size() - 1. A chip wider than the whole width still gets a row to
            // itself.
            rows.push_back({i});
            used = w;
        } else {
            rows.back().push_back(i);
            used += kChipSpacing + w;
        }
    }
    return rows;
}

QFont starCountFont(const Theme& theme)
{
    return theme.readoutFont(15, QFont::DemiBold);
}

// Reads the progress and the data flag at paint time, so a plain update() is enough to show a new
// value. Both references point into the owning CompletionView, so the widget must not be used
// beyond its life.
class BadgeWidget final : public QWidget {
public:
    BadgeWidget(const CompletionView& view, const Theme& theme, QWidget* parent) :
        QWidget(parent),
        m_view(view),
        m_theme(theme)
    {
        setFixedHeight(kBadgeBoxHeight);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintCompletionBadge(painter, rect(), {.hasData = m_view.content().hasData, .progress = m_view.badgeProgress()},
                             m_theme);
    }

private:
    const CompletionView& m_view;
    const Theme& m_theme;
};

// Sets no height of its own: the number of chip rows depends on the width, so fitColumn has to set
// it.
class StatsWidget final : public QWidget {
public:
    StatsWidget(const CompletionView& view, const Theme& theme, QWidget* parent) :
        QWidget(parent),
        m_view(view),
        m_theme(theme)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintStatChips(painter, rect(), m_view.content().chips, m_theme);
    }

private:
    const CompletionView& m_view;
    const Theme& m_theme;
};

class StarsWidget final : public QWidget {
public:
    StarsWidget(const CompletionView& view, const Theme& theme, QWidget* parent) :
        QWidget(parent),
        m_view(view),
        m_theme(theme)
    {
        // Leaves 3 px above and below the 18 px stars, which are centred vertically.
        setFixedHeight(24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintStarTally(painter, rect(), m_view.content().stars, m_theme);
    }

private:
    const CompletionView& m_view;
    const Theme& m_theme;
};

} // namespace

std::vector<StatChip> completionChips(const RecordedSession& session)
{
    std::vector<StatChip> chips;
    chips.push_back({QStringLiteral("Duración"), formatDuration(session.duration)});
    // The test is whether the figure exists, not whether it is above zero, so an average of 0 W
    // still gets its chip.
    if (const auto power = session.avgPower())
        chips.push_back({QStringLiteral("Potencia media"), QStringLiteral("%1 W").arg(*power)});
    if (const auto np = session.normalizedPower())
        chips.push_back({QStringLiteral("NP"), QStringLiteral("%1 W").arg(*np)});
    if (const auto tss = session.tss())
        chips.push_back({QStringLiteral("TSS"), QString::number(*tss)});
    chips.push_back({QStringLiteral("Energía"), QStringLiteral("%1 kJ").arg(session.kilojoules())});
    if (const auto hr = session.avgHeartRate())
        chips.push_back({QStringLiteral("Pulso medio"), QStringLiteral("%1 bpm").arg(*hr)});
    return chips;
}

// Steps are looked up by index from 0. A stepCount of zero or less gives an empty tally, which
// makes apply hide the star row.
StarTally starTally(const SegmentScorer& scorer, int stepCount)
{
    StarTally tally;
    for (int i = 0; i < stepCount; ++i) {
        switch (scorer.starFor(i)) {
        case SegmentStar::Gold:
            ++tally.gold;
            break;
        case SegmentStar::Grey:
            ++tally.grey;
            break;
        case SegmentStar::Empty:
            ++tally.empty;
            break;
        // Counted nowhere, so the three counts can add up to less than stepCount.
        case SegmentStar::Unrated:
            break;
        }
    }
    return tally;
}

CompletionContent completionContent(const RecordedSession& session, const SegmentScorer& scorer, const Workout& workout,
                                    bool saving)
{
    CompletionContent content;
    content.saving = saving;
    // Recorded samples decide, not the duration: a session that has run for a while without a
    // sample still counts as having no data.
    content.hasData = !session.samples.empty();
    // The early return leaves subtitle, chips and stars at their empty defaults. The saving flag
    // is already set by then, so it is carried in both cases.
    if (!content.hasData) {
        content.title = kNoDataTitle;
        content.detail = kNoDataDetail;
        return content;
    }
    content.title = kCompletionTitle;
    content.subtitle = kCompletionSubtitle;
    content.detail = workout.name;
    content.chips = completionChips(session);
    // The workout's intervals are the steps here, so an interval's position in the list must be
    // its index in the scorer.
    content.stars = starTally(scorer, int(workout.intervals.size()));
    return content;
}

void paintCompletionBadge(QPainter& painter, const QRectF& bounds, const CompletionBadgeFrame& frame,
                          const Theme& theme)
{
    // Progress may pass 1 while the entrance overshoots, and the scale follows it: 1.08 draws the
    // disc about 112 px wide, inside the 124 px box. Beyond roughly 1.19 the box would clip it. A
    // negative scale would mirror the icon, hence the floor at zero.
    const double scale = std::max(0.0, frame.progress);
    const double opacity = clampedOpacity(frame.progress);
    if (scale <= 0.0 || opacity <= 0.0)
        return;
    const QColor color = frame.hasData ? QColor::fromRgba(kCompletionGreen) : theme.onSurfaceVariant;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies the painter's present opacity instead of replacing it, so a fade set by the
    // caller still applies.
    painter.setOpacity(painter.opacity() * opacity);
    // The origin moves to the centre before scaling, and the shapes below are laid out around
    // zero. The badge therefore grows from its middle; in the opposite order the offset itself
    // would be scaled.
    painter.translate(bounds.center());
    painter.scale(scale, scale);
    QColor fill = color;
    fill.setAlphaF(0.14f);
    const QRectF disc(-kBadgeDiameter / 2, -kBadgeDiameter / 2, kBadgeDiameter, kBadgeDiameter);
    painter.setBrush(fill);
    painter.setPen(QPen(color, 2.0));
    // The 2 px pen straddles the outline, so pulling it in by 1 px keeps the ring's outer edge at
    // the full 104 px.
    painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
    const QRectF icon(-kBadgeIcon / 2, -kBadgeIcon / 2, kBadgeIcon, kBadgeIcon);
    paintIcon(painter, frame.hasData ? Icon::Check : Icon::Remove, icon, color);
    painter.restore();
}

qreal statChipsHeight(const std::vector<StatChip>& chips, qreal width, const Theme& theme)
{
    const auto rows = chipRows(chips, width, theme);
    // Must come before the subtraction below: size() is unsigned, and 0 - 1 would wrap to a huge
    // height. Three rows give 3 * 64 + 2 * 12 = 216 px.
    if (rows.empty())
        return 0.0;
    return qreal(rows.size()) * kChipHeight + qreal(rows.size() - 1) * kChipSpacing;
}

void paintStatChips(QPainter& painter, const QRectF& bounds, const std::vector<StatChip>& chips, const Theme& theme)
{
    // The rows are worked out again from the width of `bounds`. It has to be the width given to
    // statChipsHeight, or the chips may wrap into more rows than the widget has room for.
    const auto rows = chipRows(chips, bounds.width(), theme);
    const QFont valueFont = chipValueFont(theme);
    const QFont captionFont = chipCaptionFont(theme);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    qreal y = bounds.top();
    for (const auto& row : rows) {
        qreal rowWidth = 0.0;
        for (const int i : row)
            rowWidth += chipWidth(chips[std::size_t(i)], theme);
        rowWidth += kChipSpacing * qreal(row.size() - 1);
        // Rows are centred one by one: a row of 384 px in 460 starts 38 px in. A row wider than
        // `bounds` gets a negative offset and sticks out equally on both sides.
        qreal x = bounds.left() + (bounds.width() - rowWidth) / 2;
        for (const int i : row) {
            const StatChip& chip = chips[std::size_t(i)];
            const QRectF box(x, y, chipWidth(chip, theme), kChipHeight);
            // Needed for every chip, because the caption of the previous one leaves a coloured pen
            // that would outline this box.
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.surfaceContainerHighest);
            painter.drawRoundedRect(box, kChipRadius, kChipRadius);
            painter.setFont(valueFont);
            painter.setPen(theme.onSurface);
            painter.drawText(QRectF(box.left(), box.top() + 8, box.width(), 30), Qt::AlignCenter, chip.value);
            painter.setFont(captionFont);
            painter.setPen(theme.onSurfaceVariant);
            painter.drawText(QRectF(box.left(), box.top() + 38, box.width(), 18), Qt::AlignCenter, chip.caption);
            x += box.width() + kChipSpacing;
        }
        y += kChipHeight + kChipSpacing;
    }
    painter.restore();
}

void paintStarTally(QPainter& painter, const QRectF& bounds, const StarTally& tally, const Theme& theme)
{
    struct Group {
        Icon icon;
        QColor color;
        int count;
    };
    // Groups with a count of zero are dropped, so they take neither room nor a gap.
    std::vector<Group> groups;
    if (tally.gold > 0)
        groups.push_back({Icon::Star, QColor::fromRgba(kGoldStar), tally.gold});
    if (tally.grey > 0)
        groups.push_back({Icon::Star, QColor::fromRgba(kGreyStar), tally.grey});
    if (tally.empty > 0)
        groups.push_back({Icon::StarOutline, theme.onSurfaceVariant, tally.empty});
    if (groups.empty())
        return;
    const QFont font = starCountFont(theme);
    const QFontMetricsF metrics(font);
    // The full width is needed before drawing in order to centre the line. Two groups with 9 px
    // numbers take 16 + 2 * (18 + 4 + 9) = 78 px. The early return above keeps size() - 1 from
    // wrapping.
    qreal total = kStarGroupGap * qreal(groups.size() - 1);
    for (const Group& g : groups)
        total += kStarSize + kStarGap + metrics.horizontalAdvance(QString::number(g.count));
    qreal x = bounds.left() + (bounds.width() - total) / 2;
    const qreal top = bounds.center().y() - kStarSize / 2;
    painter.save();
    painter.setFont(font);
    for (const Group& g : groups) {
        paintIcon(painter, g.icon, QRectF(x, top, kStarSize, kStarSize), g.color);
        x += kStarSize + kStarGap;
        const QString text = QString::number(g.count);
        const qreal w = metrics.horizontalAdvance(text);
        painter.setPen(theme.onSurface);
        // The extra pixel gives the number slack against rounding. The next group still advances
        // by the measured width alone, so the line matches its total.
        painter.drawText(QRectF(x, bounds.top(), w + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += w + kStarGroupGap;
    }
    painter.restore();
}

CompletionView::CompletionView(Options options, CompletionContent content, QWidget* parent) :
    QWidget(parent),
    m_options(std::move(options)),
    m_content(std::move(content))
{
    // Taken from the stored options, since the parameter has been moved from. The painting widgets
    // keep references to this same member, so a local copy would leave them dangling.
    const Theme& theme = m_options.theme;
    // A window too short for the column scrolls it rather than squeezing its rows over each other.
    m_body = new QWidget;
    m_scroll = makePageScrollArea(m_body, this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_scroll);
    // The column's width derives from the body, not from this view, so the body's own resize
    // events are the ones to watch.
    m_body->installEventFilter(this);
    auto* outer = new QVBoxLayout(m_body);
    outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    // Equal stretches above and below centre the column vertically when there is height to spare.
    outer->addStretch(1);
    m_column = new QWidget(m_body);
    outer->addWidget(m_column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    // With no automatic spacing, the gaps are explicit items, and apply can collapse those of
    // hidden rows.
    column->setSpacing(0);
    m_badge = new BadgeWidget(*this, m_options.theme, m_column);
    column->addWidget(m_badge);
    // The badge's box leaves 10 px under the disc for its overshoot.
    column->addSpacing(20 - (kBadgeBoxHeight - int(kBadgeDiameter)) / 2);
    m_title = plainLabel(QString(), theme.font(28, QFont::Bold), theme.onSurface, m_column);
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title);
    column->addSpacing(6);
    m_subtitle = plainLabel(QString(), theme.font(16), theme.onSurfaceVariant, m_column);
    m_subtitle->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_subtitle);
    column->addSpacing(6);
    m_detail = plainLabel(QString(), theme.font(15), theme.onSurfaceVariant, m_column);
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setWordWrap(true);
    column->addWidget(m_detail);
    // The layout owns the spacer; the pointer is kept so that apply can change its size.
    m_statsGap = new QSpacerItem(0, 28, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(m_statsGap);
    m_stats = new StatsWidget(*this, m_options.theme, m_column);
    column->addWidget(m_stats);
    m_starsGap = new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->addSpacerItem(m_starsGap);
    m_stars = new StarsWidget(*this, m_options.theme, m_column);
    column->addWidget(m_stars);
    column->addSpacing(32);

    m_save = new Button(m_options.clock, m_options.scheduler,
                        {.style = ButtonStyle::Filled,
                         .text = kSaveRideText,
                         .icon = buttonIcon(Icon::Save),
                         .minimumHeight = 50,
                         .minimumWidth = 240,
                         .busyLook = BusyLook::RingBesideLabel},
                        theme, m_column);
    m_export = new Button(m_options.clock, m_options.scheduler,
                          {.style = ButtonStyle::Outlined,
                           .text = kExportRideText,
                           .icon = buttonIcon(Icon::Share),
                           .minimumHeight = 46,
                           .minimumWidth = 240},
                          theme, m_column);
    m_discard = new Button(m_options.clock, m_options.scheduler, {.style = ButtonStyle::Text, .text = kDiscardRideText},
                           theme, m_column);
    m_close
        = new Button(m_options.clock, m_options.scheduler,
                     {.style = ButtonStyle::Filled, .text = kCloseRideText, .minimumHeight = 48, .minimumWidth = 200},
                     theme, m_column);
    column->addWidget(m_save, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(m_export, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(m_discard, 0, Qt::AlignHCenter);
    column->addWidget(m_close, 0, Qt::AlignHCenter);
    // The callbacks are optional, and calling an empty std::function throws, so each handler tests
    // its own first.
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        if (m_options.onSave)
            m_options.onSave();
    });
    connect(m_export, &QAbstractButton::clicked, this, [this] {
        if (m_options.onExport)
            m_options.onExport();
    });
    connect(m_discard, &QAbstractButton::clicked, this, [this] {
        if (m_options.onDiscard)
            m_options.onDiscard();
    });
    // Closing a ride without data runs onDiscard as well; Options has no separate callback for it.
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_options.onDiscard)
            m_options.onDiscard();
    });

    m_entrance = new Animation(m_options.clock, m_options.scheduler, m_options.motion,
                               {.duration = kBadgeEntrance,
                                .from = 0.0,
                                .to = 1.0,
                                .easing = overshootEase,
                                .onValue =
                                    [this](double value) {
                                        // Progress starts at 0, where the badge paints nothing, so
                                        // it stays invisible until the first value arrives.
                                        m_badgeProgress = value;
                                        m_badge->update();
                                    },
                                .onFinished = {}},
                               this);
    // Fills the texts, visibility and sizes before the entrance begins. Later content changes go
    // through apply alone and do not replay the animation.
    apply();
    m_entrance->start();
}

CompletionView::~CompletionView() = default;

// Defined here because the header merely forward-declares QLabel, and converting it to QWidget
// needs the full type.
QWidget* CompletionView::titleLabel() const
{
    return m_title;
}

QWidget* CompletionView::subtitleLabel() const
{
    return m_subtitle;
}

QWidget* CompletionView::detailLabel() const
{
    return m_detail;
}

bool CompletionView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::Resize)
        fitColumn();
    // The event is observed, not consumed, so the body still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void CompletionView::fitColumn()
{
    // At most 460 px, narrower in a small window; the chips wrap within it, so their height follows the width.
    const int width = std::max(0, std::min(kMaxContentWidth, m_body->width() - 2 * kMargin));
    // A body of 400 px gives 400 - 56 = 344, one of 600 is capped at 460, and one under 56 gives 0
    // instead of a negative width.
    m_column->setFixedWidth(width);
    m_stats->setFixedHeight(int(std::ceil(statChipsHeight(m_content.chips, width, m_options.theme))));
}

void CompletionView::setContent(CompletionContent content)
{
    // Equal content costs no relayout or repaint, so the page may call this freely with unchanged
    // values.
    if (content == m_content)
        return;
    m_content = std::move(content);
    apply();
}

void CompletionView::apply()
{
    const bool data = m_content.hasData;
    m_title->setText(m_content.title);
    m_subtitle->setText(m_content.subtitle);
    // An empty label would still take up a line of height, so it is hidden rather than just
    // cleared.
    m_subtitle->setVisible(data);
    m_detail->setText(m_content.detail);
    const bool chips = data && !m_content.chips.empty();
    const bool stars = data && !m_content.stars.isEmpty();
    m_stats->setVisible(chips);
    m_stars->setVisible(stars);
    // Hidden rows take their gaps with them, so the actions sit 32 px under the last text shown.
    m_statsGap->changeSize(0, chips ? 28 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_starsGap->changeSize(0, stars ? 16 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Qt's layout does not notice changeSize on a spacer already added to it; without this the old
    // gaps would remain.
    m_column->layout()->invalidate();
    m_save->setVisible(data);
    m_export->setVisible(data);
    m_discard->setVisible(data);
    // Exactly one set of actions shows: save, export and discard for a ride with data, close alone
    // without.
    m_close->setVisible(!data);
    m_save->setBusy(m_content.saving);
    m_save->setLabel(m_content.saving ? kSavingRideText : kSaveRideText);
    // All three actions are locked while saving, so the user cannot save twice or discard the ride
    // halfway through.
    m_save->setEnabled(!m_content.saving);
    m_export->setEnabled(!m_content.saving);
    m_discard->setEnabled(!m_content.saving);
    // New chips can change the number of rows without any resize event, so the height has to be
    // worked out again here.
    fitColumn();
    // The labels repaint by themselves when their text changes; these widgets paint straight from
    // m_content and have to be told.
    m_stats->update();
    m_stars->update();
    m_badge->update();
}

} // namespace kestrovel
