/*
 * Shows the workout's steps as a card with a header and a scrolling column of rows. setInputs
 * turns the inputs into row frames, repaints what changed and notes a new current step; the scroll
 * to that step is started by the next paintEvent, after the rows are drawn. The animation and the
 * wheel both write m_scroll, so scrollTo stops the first before it sets the second. Painting
 * stacks kept pictures, from the shadow and the card to the full column of rows and the part of it
 * in view, each drawn again only when its key changes.
 */
#include "ui/workout_ride/workout_steps_list.h"

#include "core/duration_text.h"
#include "core/numbers.h"
#include "ui/kit/animation.h"
#include "ui/kit/icon.h"
#include "ui/views/workout_zone.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kRadius = 14.0;
constexpr double kShadowSigma = 6.0;
// Three times the sigma, which gives the blur room to fade out before the edge of its picture.
constexpr double kShadowMargin = 18.0;
constexpr QRgb kGoldStar = 0xFFFFC53D;
constexpr QRgb kGreyStar = 0xFF8B9199;

// A cubic that starts fast and settles slowly: half of the time covers 1 - 0.5³ = 0.875 of the
// way.
double easeOut(double t)
{
    const double u = 1.0 - std::clamp(t, 0.0, 1.0);
    return 1.0 - u * u * u;
}

void paintRow(QPainter& painter, const StepTileFrame& row, const QRectF& box, const Theme& theme)
{
    if (row.current)
        painter.fillRect(box, theme.surfaceContainerHighest);
    painter.fillRect(QRectF(box.left(), box.top(), 6, box.height()), withOpacity(row.zone, row.barOpacity));

    const double markSize = 16.0;
    const double textLeft = box.left() + 6 + 10;
    const double markLeft = box.right() - 10 - markSize;
    // In a row of 184 px the text starts at 16 and the mark at 158, which leaves 136 px. The
    // mark's place is kept free even when there is none, so all rows cut their texts at the same
    // width.
    const double textWidth = std::max(0.0, markLeft - 6 - textLeft);

    QFont title = theme.font(12, QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    const QFont detail = theme.readoutFont(11);
    const QFontMetricsF tm(title);
    const QFontMetricsF dm(detail);
    // Centres the two lines and the 1 px gap between them as one block.
    const double top = box.top() + (box.height() - (tm.height() + 1 + dm.height())) / 2.0;
    painter.setFont(title);
    painter.setPen(row.titleColor);
    painter.drawText(QRectF(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     tm.elidedText(row.title, Qt::ElideRight, textWidth));
    painter.setFont(detail);
    painter.setPen(row.detailColor);
    painter.drawText(QRectF(textLeft, top + tm.height() + 1, textWidth, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     dm.elidedText(row.detail, Qt::ElideRight, textWidth));

    const QRectF mark(markLeft, box.center().y() - markSize / 2.0, markSize, markSize);
    switch (row.mark) {
    case StepMark::Play:
        paintIcon(painter, Icon::Play, mark.adjusted(0.5, 0.5, -0.5, -0.5), row.zone);
        break;
    case StepMark::GoldStar:
        paintIcon(painter, Icon::Star, mark, QColor::fromRgba(kGoldStar));
        break;
    case StepMark::GreyStar:
        paintIcon(painter, Icon::Star, mark, QColor::fromRgba(kGreyStar));
        break;
    case StepMark::EmptyStar:
        paintIcon(painter, Icon::StarOutline, mark, withOpacity(theme.onSurfaceVariant, 0.5));
        break;
    case StepMark::None:
        break;
    }
}

} // namespace

// Three steps give 144 px; five would need 240 and are held at 216. A negative count gives 0.
double stepsAreaHeight(int steps)
{
    return std::min(std::max(0, steps) * kStepRowHeight, kStepsAreaMaxHeight);
}

double stepsScrollTarget(int current, double maxScroll)
{
    // Step 3 scrolls to 96, which puts row 2 at the top; step 0 would give -48 and is held at 0.
    // With eight rows the limit is 168, so step 6 stops there instead of at 240. The inner max
    // keeps the bounds in order, as std::clamp is undefined when the lower one is larger.
    return std::clamp(current * kStepRowHeight - kStepRowHeight, 0.0, std::max(0.0, maxScroll));
}

QString stepDetail(const WorkoutInterval& step, int index, int count, int ftp)
{
    // A steady step shows one figure. For a ramp each end is rounded on its own.
    QString watts = QString::number(roundToInt(step.startFtp * ftp));
    if (!step.isSteady())
        watts += QStringLiteral("→") + QString::number(roundToInt(step.endFtp * ftp));
    return QStringLiteral("%1/%2 · ").arg(index + 1).arg(count) + formatDuration(step.duration) + QStringLiteral(" · ")
         + watts + QStringLiteral(" W");
}

QString stepTitle(const WorkoutInterval& step)
{
    return step.label.value_or(workoutZoneName(workoutZoneOfStep(step))).toUpper();
}

StepTileFrame stepTileFrame(const WorkoutInterval& step, int index, int count, int ftp, std::optional<int> current,
                            SegmentStar star, const Theme& theme)
{
    StepTileFrame f;
    f.title = stepTitle(step);
    f.detail = stepDetail(step, index, count, ftp);
    f.zone = workoutZoneColor(workoutZoneOfStep(step));
    f.current = current && *current == index;
    f.passed = !current || index < *current;
    // The current step returns early with the play mark, so its star is not shown while it is
    // being ridden.
    if (f.current) {
        f.barOpacity = 1.0;
        f.titleColor = f.zone;
        f.detailColor = theme.onSurface;
        f.mark = StepMark::Play;
        return f;
    }
    if (f.passed) {
        f.barOpacity = 0.35;
        f.titleColor = withOpacity(theme.onSurfaceVariant, 0.6);
    } else {
        f.barOpacity = 0.8;
        f.titleColor = withOpacity(theme.onSurface, 0.82);
    }
    f.detailColor = f.titleColor;
    // The star alone decides the mark, for passed and coming steps alike.
    switch (star) {
    case SegmentStar::Gold:
        f.mark = StepMark::GoldStar;
        break;
    case SegmentStar::Grey:
        f.mark = StepMark::GreyStar;
        break;
    case SegmentStar::Empty:
        f.mark = StepMark::EmptyStar;
        break;
    case SegmentStar::Unrated:
        f.mark = StepMark::None;
        break;
    }
    return f;
}

QString stepsHeaderValue(const StepsListInputs& inputs)
{
    if (inputs.state == RunnerState::Idle)
        return QString::number(inputs.workout.intervals.size());
    // A remaining time below zero is shown as zero.
    return formatDuration(std::max(inputs.remaining, Micros{0}));
}

WorkoutStepsList::WorkoutStepsList(const Clock& clock, Scheduler& scheduler, const MotionPreference& motion,
                                   std::function<void()> onHeader, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_onHeader(std::move(onHeader)),
    m_theme(std::move(theme))
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_animation = new Animation(clock, scheduler, motion,
                                {.duration = kScrollTime,
                                 .from = 0.0,
                                 .to = 1.0,
                                 .easing = easeOut,
                                 .onValue =
                                     [this](double v) {
                                         // m_scrollFrom and m_scrollTarget must both be set before
                                         // the animation starts, as every value is a blend of the
                                         // two.
                                         m_scroll = m_scrollFrom + (m_scrollTarget - m_scrollFrom) * v;
                                         update();
                                     },
                                 .onFinished = {}},
                                this);
}

QSize WorkoutStepsList::sizeHint() const
{
    // The extra pixel is the line under the header. The tallest card is 34 + 1 + 216 = 251 px.
    return QSizeF(kStepsListWidth, kStepsHeaderHeight + 1 + areaHeight()).toSize();
}

double WorkoutStepsList::maxScroll() const
{
    // Eight rows take 384 px and leave 168 to scroll; up to four rows fit and give 0.
    return std::max(0.0, double(m_rows.size()) * kStepRowHeight - areaHeight());
}

QRectF WorkoutStepsList::headerRect() const
{
    return {0, 0, kStepsListWidth, kStepsHeaderHeight};
}

void WorkoutStepsList::setInputs(const StepsListInputs& inputs)
{
    // The test for empty rows lets a call through while nothing has been built yet, even if its
    // inputs equal the defaults.
    if (inputs == m_inputs && !m_rows.empty())
        return;
    // Compared before m_inputs is overwritten, since the old step count is gone afterwards.
    const bool resized = inputs.workout.intervals.size() != m_inputs.workout.intervals.size();
    m_inputs = inputs;
    const auto& steps = m_inputs.workout.intervals;
    const int n = int(steps.size());
    const auto current = m_inputs.workout.intervalIndexAt(m_inputs.elapsed);
    std::vector<StepTileFrame> rows;
    rows.reserve(steps.size());
    for (int i = 0; i < n; ++i) {
        // A step without an entry in the stars counts as unrated, so a shorter list is allowed.
        const SegmentStar star = size_t(i) < m_inputs.stars.size() ? m_inputs.stars[size_t(i)] : SegmentStar::Unrated;
        rows.push_back(stepTileFrame(steps[size_t(i)], i, n, m_inputs.ftp, current, star, m_theme));
    }
    // The clock changes the inputs far more often than the rows, so the whole list is repainted
    // only when a row differs.
    if (rows != m_rows) {
        m_rows = std::move(rows);
        update();
    }
    // sizeHint depends on the number of rows, so the layout is told once the new rows are in
    // place.
    if (resized)
        updateGeometry();
    keepCurrentVisible(current);
    // The time left can change while the rows stay equal, so the header is repainted in any case.
    update(headerRect().toRect());
}

void WorkoutStepsList::keepCurrentVisible(std::optional<int> current)
{
    // A step that was already scrolled to is ignored, which keeps a place chosen by hand. Past the
    // last step there is no current one and the list stays where it is.
    if (!current || current == m_scrolledTo)
        return;
    m_scrolledTo = current;
    // The scroll starts once the frame with the new rows has been drawn, so it runs over the extent that frame
    // shows; a list that is not drawn (hidden with the scene) starts it when it shows again.
    m_scrollPending = true;
    update();
}

void WorkoutStepsList::startPendingScroll()
{
    if (!m_scrollPending || !m_scrolledTo)
        return;
    m_scrollPending = false;
    // Starts from the present offset, so a new step that arrives during a scroll continues from
    // there without a jump.
    m_scrollFrom = m_scroll;
    m_scrollTarget = stepsScrollTarget(*m_scrolledTo, maxScroll());
    m_animation->start();
}

// The pending scroll and the running one are dropped first; otherwise the next animation value
// would overwrite the offset set here.
void WorkoutStepsList::scrollTo(double offset)
{
    m_scrollPending = false;
    m_animation->stop();
    m_scroll = std::clamp(offset, 0.0, maxScroll());
    update();
}

bool WorkoutStepsList::isScrolling() const
{
    return m_animation->isRunning();
}

void WorkoutStepsList::paintEvent(QPaintEvent*)
{
    // The painter lives inside paintList, so it is closed before the scroll starts.
    paintList();
    startPendingScroll();
}

void WorkoutStepsList::paintList()
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = deviceScale(painter);
    const QRectF card(0, 0, kStepsListWidth, kStepsHeaderHeight + 1 + areaHeight());
    const QString header = headerValue();

    // The card's elevation, blurred once per size.
    const QString shadowKey = QStringLiteral("steps-card-%1x%2@%3").arg(card.width()).arg(card.height()).arg(scale);
    // The blur works on device pixels, so the sigma grows with the scale: 6 becomes 12 at a scale
    // of 2. The key holds the scale for the same reason.
    const QImage shadow = m_shadow.blurred(shadowKey, kShadowSigma * scale, [&] {
        QImage source
            = transparentLayer(((card.size() + QSizeF(2 * kShadowMargin, 2 * kShadowMargin)) * scale).toSize(), scale);
        QPainter p(&source);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 150));
        // Moved in by the margin to leave room for the blur, and 3 px further down so the shadow
        // falls below the card.
        p.drawRoundedRect(card.translated(kShadowMargin, kShadowMargin + 3), kRadius, kRadius);
        return source;
    });
    // The negative offset takes the margin back and lines the shadow up with the card.
    painter.drawImage(QPointF(-kShadowMargin, -kShadowMargin), shadow);

    // The header's text is part of this picture and of its key, so a new figure redraws the card
    // while a scroll does not.
    const QImage& cardPicture
        = m_card.get(header + QString::number(card.height()), card.size(), scale, [&](QPainter& p) {
              p.setRenderHint(QPainter::Antialiasing);
              p.setPen(QPen(m_theme.outline, 1.0));
              p.setBrush(withOpacity(m_theme.surface, 0.92));
              p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
              QFont caption = m_theme.font(11, QFont::DemiBold);
              caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
              p.setFont(caption);
              p.setPen(m_theme.onSurfaceVariant);
              p.drawText(QRectF(12, 0, 100, kStepsHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("PASOS"));
              p.setFont(m_theme.readoutFont(12, QFont::DemiBold));
              p.setPen(m_theme.onSurface);
              p.drawText(QRectF(60, 0, kStepsListWidth - 72, kStepsHeaderHeight), Qt::AlignRight | Qt::AlignVCenter,
                         header);
              p.fillRect(QRectF(0, kStepsHeaderHeight, kStepsListWidth, 1), m_theme.outline);
          });
    painter.drawImage(QPointF(0, 0), cardPicture);

    const QRectF area(0, kStepsHeaderHeight + 1, kStepsListWidth, areaHeight());
    const QSizeF content(kStepsListWidth, double(m_rows.size()) * kStepRowHeight);
    // Without rows the content has no height, and there is no picture to make.
    if (content.isEmpty())
        return;
    // Holds all rows at full height, independent of the offset, so scrolling does not lay out any
    // text again.
    const QImage& rows = m_picture.get(m_rows, content, scale, [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        for (size_t i = 0; i < m_rows.size(); ++i)
            paintRow(p, m_rows[i], QRectF(0, double(i) * kStepRowHeight, kStepsListWidth, kStepRowHeight), m_theme);
    });
    // An antialiased clip costs a mask every frame; the clipped view of the rows is kept instead.
    const QImage& visible = m_visible.get({m_rows, m_scroll}, area.size(), scale, [&](QPainter& p) {
        QPainterPath clip;
        // The card's outline in the coordinates of the rows' area, 1 px inside so the rows do not
        // cover the border. Its top corners lie above the area, so only the bottom ones round the
        // rows off.
        clip.addRoundedRect(card.adjusted(1, 1, -1, -1).translated(0, -area.top()), kRadius - 1, kRadius - 1);
        QPainterPath inside;
        inside.addRect(QRectF(QPointF(0, 0), area.size()));
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(clip.intersected(inside));
        // An offset of 96 moves the picture up by two rows.
        p.drawImage(QPointF(0, -m_scroll), rows);
    });
    painter.drawImage(area.topLeft(), visible);
}

void WorkoutStepsList::mousePressEvent(QMouseEvent* event)
{
    m_pressedHeader = event->button() == Qt::LeftButton && headerRect().contains(event->position());
    // Accepted outside the header too, so a press on a row does not reach the widget behind the
    // list.
    event->accept();
}

void WorkoutStepsList::mouseReleaseEvent(QMouseEvent* event)
{
    // Counts as a click only if both the press and the release were in the header; dragging in or
    // out does nothing.
    const bool header = m_pressedHeader && event->button() == Qt::LeftButton
                     && headerRect().contains(event->position());
    m_pressedHeader = false;
    event->accept();
    // Runs last, when the press is already reset. An empty std::function would throw if called.
    if (header && m_onHeader)
        m_onHeader();
}

void WorkoutStepsList::wheelEvent(QWheelEvent* event)
{
    if (maxScroll() <= 0) {
        // With nothing to scroll the event is left to the parent widget.
        event->ignore();
        return;
    }
    // Qt reports 120 for one notch of a common wheel, so a notch moves one row. Turning it towards
    // the rider gives a negative delta and moves down the list.
    scrollTo(m_scroll - event->angleDelta().y() / 120.0 * kStepRowHeight);
    event->accept();
}

} // namespace kestrovel
