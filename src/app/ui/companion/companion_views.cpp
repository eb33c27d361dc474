/*
 * Builds and paints the companion screens: the hub with its devices and workouts, a running
 * workout, a route ride and a finished ride. State comes in through each view's setState(), which
 * rebuilds rows and cards or updates widgets that stay; taps leave as CompanionCommand values or
 * confirmation callbacks from CompanionActions, and the screen follows with the next state. Cards,
 * elided labels and device picks draw through KeptPicture, whose key must change whenever their
 * look does. The step list scrolls itself: new steps or a show event ask its follower for a
 * target, and a timer moves the scroll there.
 */
#include "ui/companion/companion_views.h"

#include "ui/kit/button.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/icon.h"
#include "ui/kit/plain_label.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace kestrovel {

namespace {

// fromRgba() reads the number as alpha, red, green, blue: this is white at alpha 0x8C, 140 of 255
// or about 55 percent. kBorder below is white at 0x1F, 31 of 255 or about 12 percent.
const QColor kFaint = QColor::fromRgba(0x8CFFFFFF);
const QColor kCard = QColor::fromRgb(0x16, 0x19, 0x1F);
const QColor kWarmCard = QColor::fromRgb(0x2A, 0x1A, 0x10);
const QColor kBorder = QColor::fromRgba(0x1FFFFFFF);

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr)
{
    QLabel* l = plainLabel(text, font, color, parent);
    return l;
}

// What a kept picture depends on besides the text and colours fixed at construction.
struct PictureKey {
    QSize size;
    // Stands for whatever can change the look at an unchanged size. Card passes 0, DevicePick its
    // enabled flag, ElidedLabel a counter of its text changes.
    int state = 0;
    // Compares both members; a member added later takes part without further code.
    bool operator==(const PictureKey&) const = default;
};

} // namespace

// A widget of a long list whose look holds while its size and state hold: drawn once into a picture, blitted on
// each repaint after. Antialiased card shapes of screen width are many spans each, which the raster engine hands to
// its thread pool, so a list of them repainted every poll costs several times its blits.
class KeptPicture {
public:
    virtual ~KeptPicture() = default;
    // Lets a caller see whether pictures are reused or redrawn; CompanionHubView::pictureDraws()
    // adds these up.
    int pictureDraws() const { return m_picture.draws(); }

protected:
    // To be called from paintEvent(), since it opens a painter on the widget. The draw callback
    // may depend on the size, the given state and values that never change; if it reads anything
    // else, a change there keeps showing the old picture.
    void paintKept(QWidget& widget, int state, const std::function<void(QPainter&)>& draw)
    {
        QPainter painter(&widget);
        const QImage& picture = m_picture.get(PictureKey{widget.size(), state}, QSizeF(widget.size()),
                                              deviceScale(painter), draw);
        painter.drawImage(QPointF(0, 0), picture);
    }

private:
    // One picture per widget, so two widgets of equal size and state never share one.
    CachedLayer<PictureKey> m_picture;
};

namespace {

// One line, cut with an ellipsis at the width it is given.
class ElidedLabel final : public QWidget, public KeptPicture {
public:
    ElidedLabel(QString text, QFont font, QColor color, QWidget* parent = nullptr) :
        QWidget(parent),
        m_text(std::move(text)),
        m_font(std::move(font)),
        m_color(std::move(color))
    {
        // Ignored makes the layout disregard the text's width, so a long name is cut instead of
        // widening its row. The label therefore needs a layout that gives it width, such as the
        // stretch in workoutRow().
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Reads m_font, as the parameter has been moved from. The height is truncated before the 2
        // is added: a font 18.6 high gives a label of 20.
        setFixedHeight(int(QFontMetricsF(m_font).height()) + 2);
        // The full text, since the painted one may be cut.
        setAccessibleName(m_text);
    }
    QString text() const { return m_text; }
    void setText(const QString& text)
    {
        // An equal text must not reach the counter below, or the picture would be drawn again for
        // the same look.
        if (text == m_text)
            return;
        m_text = text;
        // The counter is the state in the picture's key. Without this step update() would blit the
        // picture of the old text again.
        ++m_generation;
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintKept(*this, m_generation, [this](QPainter& p) {
            p.setFont(m_font);
            p.setPen(m_color);
            const QFontMetricsF metrics(m_font);
            // The cut is made while drawing, from the current width. The size is in the key, so a
            // resize makes a new picture with a new cut.
            p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(m_text, Qt::ElideRight, width()));
        });
    }

private:
    QString m_text;
    int m_generation = 0;
    QFont m_font;
    QColor m_color;
};

// The heading above a group of rows. It has no parent until a layout takes it.
QWidget* section(const QString& text, const Theme& theme)
{
    QFont font = theme.font(12, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    return label(text, font, kFaint);
}

// A card: the plain card colour, a faint border, rounded corners. Painted, not styled: style sheets make every
// repaint of a long list slow.
class Card final : public QWidget, public KeptPicture {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // State 0 is enough because the look of a card depends on nothing but its size.
        paintKept(*this, 0, [this](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(kBorder, 1.0));
            p.setBrush(kCard);
            // The pen is centred on the outline, so half of it falls outside. Moving the outline
            // in by 0.5 keeps it whole: on a card 100 wide it runs from 0.5 to 99.5 and the line
            // fills pixels 0 and 99.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        });
    }
};

QWidget* card(QWidget* parent = nullptr)
{
    return new Card(parent);
}

// The colour is set in a copy of the theme, so other widgets keep theirs. The button is made
// without a parent; the caller must put it in a layout, which then gives it an owner.
Button* filledButton(const CompanionViewContext& context, const QString& text, std::optional<Icon> icon,
                     QColor color = kCompanionOrange)
{
    Theme theme = context.theme;
    theme.primary = color;
    theme.onPrimary = Qt::black;
    auto* b = new Button(context.clock, context.scheduler,
                         Button::Options{.style = ButtonStyle::Filled,
                                         .text = text,
                                         .icon = icon ? buttonIcon(*icon) : ButtonIconPainter{}},
                         theme);
    // Keeps keyboard focus off the button; the other buttons and picks here do the same.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A card with name, meta and a filled orange button.
QWidget* workoutRow(const CompanionViewContext& context, const WorkoutRowItem& item, bool enabled,
                    const QString& buttonLabel, std::function<void()> action)
{
    QWidget* row = card();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 10, 10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The two labels have no parent yet. They become children of the row when addLayout() below
    // joins this column to the row's layout.
    texts->addWidget(new ElidedLabel(item.name, context.theme.font(15, QFont::DemiBold), Qt::white));
    texts->addWidget(new ElidedLabel(item.meta, context.theme.font(12), kFaint));
    // Stretch 1 gives the texts all the width the button does not need. The labels ask for none
    // themselves.
    layout->addLayout(texts, 1);
    Button* b = filledButton(context, buttonLabel, std::nullopt);
    b->setEnabled(enabled);
    // With the row as context the connection ends when the row is deleted, so an action never runs
    // for a row that is gone.
    QObject::connect(b, &QAbstractButton::clicked, row, std::move(action));
    layout->addWidget(b);
    return row;
}

// A selectable card: name, detail and a check or an empty circle.
class DevicePick final : public QAbstractButton, public KeptPicture {
public:
    // The selection is fixed for the life of the widget: a new choice shows when the hub view
    // builds new picks.
    DevicePick(QString name, QString detail, bool selected, Theme theme, QWidget* parent = nullptr) :
        QAbstractButton(parent),
        m_name(std::move(name)),
        m_detail(std::move(detail)),
        m_selected(selected),
        m_theme(std::move(theme))
    {
        setFixedHeight(58);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(m_name);
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Enabled or not is the one thing besides the size that can change the look here; name,
        // detail and selection are set once. If the selection became changeable, it would have to
        // join this state.
        paintKept(*this, isEnabled() ? 1 : 0, [this](QPainter& p) { paintPick(p); });
    }

private:
    void paintPick(QPainter& p) const
    {
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel for the outline. The 1.5 wide outline of a selected pick reaches
        // 0.75 outwards, so its outermost quarter pixel is clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(m_selected ? kCompanionOrange : kBorder, m_selected ? 1.5 : 1.0));
        p.setBrush(m_selected ? kWarmCard : kCard);
        p.drawRoundedRect(box, 12, 12);
        // The mark is 22 wide and ends 14 before the box edge, vertically centred. In a pick of
        // 300 by 58 the box ends at 299.5, so the mark runs from 263.5 to 285.5 and from 18 to 40
        // down.
        const QRectF mark(box.right() - 36, box.center().y() - 11, 22, 22);
        if (m_selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(kCompanionOrange);
            p.drawEllipse(mark);
            paintIcon(p, Icon::Check, mark.adjusted(4, 4, -4, -4), Qt::black);
        } else {
            p.setPen(QPen(kFaint, 1.5));
            p.setBrush(Qt::NoBrush);
            // The outline lies on the edge of the ellipse, so the circle is made 1 smaller on each
            // side: 20 across plus the 1.5 pen gives 21.5, which stays inside the 22 of the filled
            // mark.
            p.drawEllipse(mark.adjusted(1, 1, -1, -1));
        }
        // Starts 14 from the left edge and stops 10 before the mark: with the mark at 263.5 the
        // text has 263.5 - 0.5 - 24 = 239. Name and detail take half of the height each, 20.5 of
        // 41.
        const QRectF text(box.left() + 14, box.top() + 8, mark.left() - box.left() - 24, box.height() - 16);
        const QFont nameFont = m_theme.font(15, QFont::DemiBold);
        const QFont detailFont = m_theme.font(12);
        p.setFont(nameFont);
        // This is what makes the enabled flag part of the picture's key: a disabled pick has a
        // faint name.
        p.setPen(isEnabled() ? Qt::white : kFaint);
        p.drawText(QRectF(text.left(), text.top(), text.width(), text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(nameFont).elidedText(m_name, Qt::ElideRight, text.width()));
        p.setFont(detailFont);
        p.setPen(kFaint);
        p.drawText(QRectF(text.left(), text.center().y(), text.width(), text.height() / 2),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(detailFont).elidedText(m_detail, Qt::ElideRight, text.width()));
    }

    QString m_name;
    QString m_detail;
    bool m_selected;
    Theme m_theme;
};

// A disabled pick emits no click, so the action needs no check of its own.
QWidget* devicePick(const CompanionViewContext& context, const QString& name, const QString& detail, bool selected,
                    bool enabled, std::function<void()> action)
{
    auto* pick = new DevicePick(name, detail, selected, context.theme);
    pick->setEnabled(enabled);
    QObject::connect(pick, &QAbstractButton::clicked, pick, std::move(action));
    return pick;
}

// A tinted square button: orange, or red when it ends or discards something.
class CtrlButton final : public QAbstractButton {
public:
    // Compact means a square of 52 with the icon alone; otherwise the button is 76 high, takes the
    // width it is given and has its text below the icon.
    CtrlButton(Icon icon, QString text, bool dangerous, bool compact, Theme theme, QWidget* parent = nullptr) :
        QAbstractButton(parent),
        m_icon(icon),
        m_dangerous(dangerous),
        m_compact(compact),
        m_theme(std::move(theme))
    {
        // The text is kept by the base class even when compact, where it is not painted but still
        // serves as the accessible name.
        setText(std::move(text));
        setAccessibleName(this->text());
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(compact ? 52 : 76);
        if (compact)
            setFixedWidth(52);
        else
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = m_dangerous ? kCompanionRed : kCompanionOrange;
        p.setPen(Qt::NoPen);
        // The tint is stronger while pressed. The look follows the press, so this button paints
        // directly and keeps no picture.
        p.setBrush(withOpacity(color, isDown() ? 0.24 : 0.14));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        if (m_compact) {
            // An inset of 15 on each side leaves an icon of 22 in the square of 52.
            paintIcon(p, m_icon, QRectF(rect()).adjusted(15, 15, -15, -15), color);
            return;
        }
        // The icon takes 12 to 38 from the top and the text 42 to 66, which leaves 10 below in the
        // height of 76.
        const QRectF iconBox(width() / 2.0 - 13, 12, 26, 26);
        paintIcon(p, m_icon, iconBox, color);
        p.setFont(m_theme.font(13, QFont::DemiBold));
        p.setPen(color);
        p.drawText(QRectF(0, 42, width(), 24), Qt::AlignCenter, text());
    }

private:
    Icon m_icon;
    bool m_dangerous;
    bool m_compact;
    Theme m_theme;
};

QWidget* statMini(const Theme& theme, const QString& caption, const QString& value, const QString& unit)
{
    QWidget* box = card();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    column->addWidget(label(caption, theme.font(10, QFont::DemiBold), kFaint));
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    line->addWidget(label(value, theme.readoutFont(18, QFont::DemiBold), Qt::white));
    // A value without a unit, such as the elapsed time, gets no label at all, so no spacing is
    // spent on it.
    if (!unit.isEmpty())
        line->addWidget(label(unit, theme.font(11), kFaint), 0, Qt::AlignBottom);
    // Takes the spare width, so value and unit stay together at the left.
    line->addStretch(1);
    column->addLayout(line);
    return box;
}

QWidget* metricCard(const Theme& theme, const QString& caption, const QString& value, const QString& unit,
                    bool highlighted)
{
    QWidget* box = card();
    // figuresPerLine() counts with this width; change both together.
    box->setFixedWidth(150);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(2);
    column->addWidget(label(caption, theme.font(11, QFont::DemiBold), kFaint));
    column->addWidget(label(value, theme.readoutFont(28, QFont::DemiBold), highlighted ? kCompanionOrange : Qt::white));
    // Also without a unit, so that cards side by side are of one height.
    column->addWidget(label(unit, theme.font(12), kFaint));
    return box;
}

// Empties a layout but keeps the layout itself for reuse. Widgets are deleted at once, not later
// in the event loop, so pointers to them are dangling when this returns and the caller must drop
// them.
void clearLayout(QLayout* layout)
{
    // takeAt() detaches the item before anything is deleted, so the layout holds no reference to
    // what dies. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        else if (QLayout* inner = item->layout())
            clearLayout(inner);
        // For a nested layout the item is the layout itself, emptied just above, so this deletes
        // it too. For a widget or a spacer it frees the item alone.
        delete item;
    }
}

} // namespace

// The step list.

void paintStepList(QPainter& painter, const StepListFrame& frame, const Theme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Rows at the top and bottom may be partly scrolled out; the clip cuts them at the frame.
    painter.setClipRect(QRectF(QPointF(0, 0), frame.size));
    // Rows above the view are skipped instead of painted and clipped. With rows 50 high and a
    // scroll of 120, the first row is 2 and its top is 2 * 50 - 120 = -20, so its lower part
    // shows.
    const int first = std::max(0, int(frame.scroll / kCompanionStepRowHeight));
    const int count = int(frame.items.size());
    const QFont numberFont = theme.readoutFont(15, QFont::Bold);
    const QFont titleFont = theme.font(14, QFont::DemiBold);
    const QFont metaFont = theme.font(12);
    for (int i = first; i < count; ++i) {
        const double top = i * kCompanionStepRowHeight - frame.scroll;
        // Rows go downwards, so the first one below the frame ends the work.
        if (top >= frame.size.height())
            break;
        // An empty current matches no index, so no row is then highlighted.
        const bool current = frame.current == i;
        // 3 is left free above and below, which puts 6 between neighbouring rows without changing
        // the row height that the scrolling and rowAt() count with.
        const QRectF row(2, top + 3, frame.size.width() - 4, kCompanionStepRowHeight - 6);
        if (current) {
            painter.setPen(QPen(kCompanionOrange, 1.5));
            painter.setBrush(QColor::fromRgb(0x26, 0x1C, 0x14));
            painter.drawRoundedRect(row, 10, 10);
        }
        const StepItem& item = frame.items[std::size_t(i)];
        painter.setFont(numberFont);
        painter.setPen(current ? kCompanionOrange : kFaint);
        // Indices start at 0 and the numbers shown at 1.
        painter.drawText(QRectF(row.left() + 8, row.top(), 32, row.height()), Qt::AlignCenter, QString::number(i + 1));
        const double textLeft = row.left() + 48;
        // The current row keeps 36 free at the right for the play icon, which starts 30 before the
        // edge, so 6 stay between it and the text. Other rows keep 10.
        const double textWidth = row.right() - textLeft - (current ? 36 : 10);
        painter.setFont(titleFont);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(textLeft, row.top() + 4, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(titleFont).elidedText(stepTitle(i, item.label), Qt::ElideRight, textWidth));
        painter.setFont(metaFont);
        painter.setPen(kFaint);
        painter.drawText(QRectF(textLeft, row.top() + 26, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(metaFont).elidedText(item.meta, Qt::ElideRight, textWidth));
        if (current)
            paintIcon(painter, Icon::Play, QRectF(row.right() - 30, row.center().y() - 10, 20, 20), kCompanionOrange);
    }
    painter.restore();
}

CompanionStepList::CompanionStepList(const Clock& clock, Scheduler& scheduler, Theme theme, QWidget* parent) :
    QWidget(parent),
    m_clock(clock),
    m_scheduler(scheduler),
    m_theme(std::move(theme))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // No height until setSteps() brings steps.
    setFixedHeight(0);
}

QSize CompanionStepList::sizeHint() const
{
    return QSize(320, int(stepListHeight(int(m_items.size()))));
}

// May be called with the same steps on each new state: equal input returns early, so a running
// scroll is not started again and nothing is repainted.
void CompanionStepList::setSteps(std::vector<StepItem> items, std::optional<int> current)
{
    const int count = int(items.size());
    // An index outside the list counts as no current step: with 5 steps 0 to 4 are kept, and -1 or
    // 5 is dropped. This comes before the comparison, so a bad index repeated with the same steps
    // is still seen as unchanged.
    if (current && (*current < 0 || *current >= count))
        current.reset();
    if (items == m_items && current == m_current)
        return;
    m_items = std::move(items);
    m_current = current;
    setFixedHeight(int(stepListHeight(count)));
    // A shorter list may end above the old scroll position; without the clamp it could show empty
    // space.
    setScroll(std::clamp(m_scroll, 0.0, stepListMaxScroll(count)));
    update();
    // A hidden list is left alone here, as showEvent() follows the current step once it appears.
    if (isVisible())
        followCurrent();
}

void CompanionStepList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followCurrent();
}

// Asks the follower where the list should scroll to. No target means the scroll stays as it is,
// which leaves a position set by the wheel alone.
void CompanionStepList::followCurrent()
{
    const std::optional<double> target = m_follower.follow(m_current, int(m_items.size()));
    if (!target)
        return;
    // A copy for the lambda, which runs after this function has returned.
    const double to = *target;
    // After the frame, once the list has its height.
    m_afterFrame = m_scheduler.singleShot(Millis{0}, [this, to] { animateTo(to); });
}

// Starts from wherever the list is now, so a new target during a running scroll causes no jump.
// The target is clamped again because the steps may have changed between the request and this
// call.
void CompanionStepList::animateTo(double target)
{
    m_from = m_scroll;
    m_to = std::clamp(target, 0.0, stepListMaxScroll(int(m_items.size())));
    m_start = m_clock.monotonic();
    // Already there: a scroll still running towards an older target must stop, or it would move
    // the list away.
    if (m_from == m_to) {
        m_timer.cancel();
        return;
    }
    // One step each 16 ms, about 60 a second. The handle replaces that of an earlier animation.
    m_timer = m_scheduler.periodic(Millis{16}, [this] { tick(); });
}

// The position comes from the time passed, not from the number of ticks, so a late tick catches up
// instead of making the scroll longer. From 100 to 300, an eased value of 0.5 gives 200.
void CompanionStepList::tick()
{
    const double elapsed = double(std::chrono::duration_cast<Millis>(m_clock.monotonic() - m_start).count());
    // Capped at 1, since the last tick usually comes a little after the full time.
    const double t = std::min(1.0, elapsed / kCompanionStepFollowMs);
    setScroll(m_from + (m_to - m_from) * stepFollowEase(t));
    if (t >= 1.0)
        m_timer.cancel();
}

// Does not clamp: setSteps(), animateTo() and wheelEvent() bound their values before they get
// here. It does not stop a running animation either.
void CompanionStepList::setScroll(double scroll)
{
    if (scroll == m_scroll)
        return;
    m_scroll = scroll;
    update();
}

StepListFrame CompanionStepList::frame() const
{
    return StepListFrame{.size = QSizeF(size()), .items = m_items, .current = m_current, .scroll = m_scroll};
}

// Turns a height in the widget into a step index, the reverse of the row top in paintStepList().
// With rows 50 high and a scroll of 120, y = 40 gives 160 / 50, so index 3.
std::optional<int> CompanionStepList::rowAt(double y) const
{
    // A release can come from outside the list, as the widget pressed on keeps receiving the mouse
    // until the button is let go.
    if (y < 0 || y >= height())
        return std::nullopt;
    const int index = int((y + m_scroll) / kCompanionStepRowHeight);
    // Below the last row there is nothing to tap.
    if (index < 0 || index >= int(m_items.size()))
        return std::nullopt;
    return index;
}

void CompanionStepList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintStepList(painter, frame(), m_theme);
}

void CompanionStepList::wheelEvent(QWheelEvent* event)
{
    // Scrolling by hand wins: without this the next tick would set the animated position again.
    m_timer.cancel();
    // No overscroll: the list stops at both ends.
    setScroll(std::clamp(m_scroll - event->angleDelta().y() / 2.0, 0.0, stepListMaxScroll(int(m_items.size()))));
    // Also at either end of the list, so the wheel does not go on to scroll a parent.
    event->accept();
}

void CompanionStepList::mouseReleaseEvent(QMouseEvent* event)
{
    // Without a current step the comparison below is false for a row that was hit, so each step
    // takes taps.
    const std::optional<int> row = rowAt(event->position().y());
    // The current step takes no tap.
    if (!row || row == m_current)
        return;
    // The index counts from 0 and the label goes out as stored, without the numbering that
    // stepTitle() is given.
    Q_EMIT stepTapped(*row, m_items[std::size_t(*row)].label);
}

// The hub view.

CompanionHubView::CompanionHubView(CompanionViewContext context, QWidget* parent) :
    QWidget(parent),
    m_context(std::move(context))
{
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport. With the horizontal bar off, wider content
    // could not be reached, so long texts here wrap or are cut.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
}

// Counts the widgets that exist now. setState() replaces them all, so the sum starts anew with
// each state.
int CompanionHubView::pictureDraws() const
{
    int draws = 0;
    for (const QWidget* child : findChildren<QWidget*>()) {
        // QWidget and KeptPicture are unrelated bases, so a dynamic cast is needed to get from one
        // to the other; it gives null for widgets without a kept picture.
        if (const auto* kept = dynamic_cast<const KeptPicture*>(child))
            draws += kept->pictureDraws();
    }
    return draws;
}

// Builds the whole page anew beside the old one and swaps them at the end, so no row has to be
// updated in place. Pointers to earlier rows do not survive a call.
void CompanionHubView::setState(const CompanionState& state, bool canStartRide, const QString& language)
{
    const Theme& theme = m_context.theme;
    const CompanionActions& actions = m_context.actions;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(label(greeting(state), theme.font(24, QFont::Light), Qt::white));
    column->addWidget(wrappedLabel(QStringLiteral("Elegí rodillo, banda y entrenamiento. Arranca en el dispositivo de "
                                                  "la bici."),
                                   theme.font(14), kFaint, nullptr));
    if (!state.canStart) {
        column->addWidget(wrappedLabel(QStringLiteral("Creá un perfil en el dispositivo principal para poder empezar."),
                                       theme.font(14), kCompanionAmber, nullptr));
    }
    // A simulated ride needs no devices, so both device groups and their hints are left out.
    if (!state.simulated) {
        auto* header = new QHBoxLayout;
        header->addWidget(section(QStringLiteral("RODILLO"), theme));
        header->addStretch(1);
        Theme textTheme = theme;
        textTheme.primary = kCompanionOrange;
        auto* scan = new Button(
            m_context.clock, m_context.scheduler,
            Button::Options{.style = ButtonStyle::Text,
                            .text = state.scanning ? QStringLiteral("Buscando…") : QStringLiteral("Buscar")},
            textTheme);
        scan->setFocusPolicy(Qt::NoFocus);
        // While connecting, neither a scan nor another device can be chosen; pickable below locks
        // the rows in the same way.
        scan->setEnabled(!state.connecting);
        connect(scan, &QAbstractButton::clicked, this,
                [send = actions.send] { send(CompanionCommand{.type = QStringLiteral("scan")}); });
        header->addWidget(scan);
        column->addLayout(header);
        column->addWidget(wrappedLabel(kStrapHint, theme.font(12), kFaint, nullptr));
        if (state.connecting)
            column->addWidget(label(QStringLiteral("Conectando…"), theme.font(14), kCompanionOrange));
        if (state.pairError)
            column->addWidget(wrappedLabel(*state.pairError, theme.font(13), kCompanionAmber, nullptr));
        const bool pickable = !state.connecting;
        if (state.trainers.empty()) {
            column->addWidget(label(state.scanning ? QStringLiteral("Buscando rodillos…")
                                                   : QStringLiteral("Ningún rodillo a la vista."),
                                    theme.font(13), kFaint));
        }
        // An empty selection equals no id, so then no trainer is marked.
        for (const auto& trainer : state.trainers) {
            column->addWidget(
                devicePick(m_context, trainer.name, trainer.rssi + QStringLiteral(" dBm"),
                           state.selectedTrainerId == trainer.id, pickable, [send = actions.send, id = trainer.id] {
                               send(CompanionCommand{.type = QStringLiteral("selectTrainer"), .target = id});
                           }));
        }
        column->addSpacing(6);
        column->addWidget(section(QStringLiteral("BANDA CARDÍACA"), theme));
        column->addWidget(label(QStringLiteral("Opcional. Podés pedalear sin pulso."), theme.font(12), kFaint));
        // Marked when no strap is selected. Its command carries a dash as target instead of an id,
        // which tells this choice apart from a strap.
        column->addWidget(
            devicePick(m_context, QStringLiteral("Sin banda"), QStringLiteral("No se registra el pulso"),
                       !state.selectedStrapId, pickable, [send = actions.send] {
                           send(CompanionCommand{.type = QStringLiteral("selectStrap"), .target = QStringLiteral("-")});
                       }));
        if (state.straps.empty()) {
            column->addWidget(
                label(state.scanning ? QStringLiteral("Buscando bandas…") : QStringLiteral("Ninguna banda a la vista."),
                      theme.font(13), kFaint));
        }
        for (const auto& strap : state.straps) {
            column->addWidget(
                devicePick(m_context, strap.name, strap.rssi + QStringLiteral(" dBm"),
                           state.selectedStrapId == strap.id, pickable, [send = actions.send, id = strap.id] {
                               send(CompanionCommand{.type = QStringLiteral("selectStrap"), .target = id});
                           }));
        }
        // Left out when a profile is missing, as that notice already stands above, and while a
        // connection is being made.
        if (state.canStart && !state.selectedTrainerId && !state.connecting) {
            column->addWidget(
                label(QStringLiteral("Elegí un rodillo para poder arrancar."), theme.font(14), kCompanionAmber));
        }
    }
    // The outer lambda may capture by reference because it is used only within this call. The
    // inner one lives on in the row, so it copies the callback, the type and the id.
    const auto startRow = [&](const WorkoutRowItem& item, const QString& type, const QString& buttonLabel) {
        return workoutRow(m_context, item, canStartRide, buttonLabel, [send = actions.send, type, id = item.id] {
            send(CompanionCommand{.type = type, .target = id});
        });
    };
    const std::vector<WorkoutRowItem> plans = plannedRows(state);
    // Planned workouts and routes get a heading only when there are any; the heading of the
    // general list always shows.
    if (!plans.empty()) {
        column->addSpacing(6);
        column->addWidget(section(QStringLiteral("TU PLAN"), theme));
        for (const auto& item : plans)
            column->addWidget(startRow(item, QStringLiteral("startWorkout"), QStringLiteral("Comenzar")));
    }
    column->addSpacing(6);
    column->addWidget(section(QStringLiteral("ENTRENAMIENTOS"), theme));
    for (const auto& item : workoutRows(state, language))
        column->addWidget(startRow(item, QStringLiteral("startWorkout"), QStringLiteral("Comenzar")));
    if (!state.routes.empty()) {
        column->addSpacing(6);
        column->addWidget(section(QStringLiteral("SALIDAS"), theme));
        for (const auto& route : state.routes) {
            // A route is put into a workout row item so that it shares the row's look; the command
            // type tells the two apart.
            column->addWidget(startRow(WorkoutRowItem{route.id, route.name, route.meta}, QStringLiteral("startRoute"),
                                       QStringLiteral("Salir")));
        }
    }
    column->addStretch(1);
    // Must be read before the old content is taken out, as the bar's range follows the content.
    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    // takeWidget() hands over ownership, so the old page has to be deleted here. On the first call
    // it returns null, and deleting null does nothing.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(content);
    // setWidget() makes the content opaque: the page's own background shows through instead of a second fill of
    // the whole screen.
    content->setAutoFillBackground(false);
    m_content = content;
    // Puts the reader back where they were, so a new state does not jump to the top. The bar
    // limits the value to its range if the page has become shorter.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// The workout view.

CompanionWorkoutView::CompanionWorkoutView(CompanionViewContext context, QWidget* parent) :
    QWidget(parent),
    m_context(std::move(context))
{
    const Theme& theme = m_context.theme;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    m_title = label(QString(), theme.font(22, QFont::Light), Qt::white);
    // The title's width must not set the least width of the page; setState() cuts the text to fit.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_title);
    m_subtitle = label(QString(), theme.font(14), kFaint);
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_subtitle);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    // One button for several commands: setState() gives it label, icon and command, and the click
    // handler reads m_wideCommand at the moment of the tap.
    m_wide = filledButton(m_context, QStringLiteral("Empezar"), Icon::Play);
    m_wide->setMinimumHeight(52);
    connect(m_wide, &QAbstractButton::clicked, this,
            [this] { m_context.actions.send(CompanionCommand{.type = m_wideCommand}); });
    controls->addWidget(m_wide, 1);
    auto* minus = new CtrlButton(Icon::Remove, QStringLiteral("ERG"), false, true, theme);
    // Sends a change of -1, and the plus button one of +1. The figure between them does not move
    // on the tap; setState() writes it from the next state.
    connect(minus, &QAbstractButton::clicked, this,
            [this] { m_context.actions.send(CompanionCommand{.type = QStringLiteral("ergBias"), .value = -1.0}); });
    auto* plus = new CtrlButton(Icon::Add, QStringLiteral("ERG"), false, true, theme);
    connect(plus, &QAbstractButton::clicked, this,
            [this] { m_context.actions.send(CompanionCommand{.type = QStringLiteral("ergBias"), .value = 1.0}); });
    m_erg = label(QString(), theme.readoutFont(18, QFont::DemiBold), Qt::white);
    m_erg->setAlignment(Qt::AlignCenter);
    // Keeps the buttons at its sides from shifting while the text is narrower than 64.
    m_erg->setMinimumWidth(64);
    controls->addWidget(minus);
    controls->addWidget(m_erg);
    controls->addWidget(plus);
    column->addLayout(controls);

    // The figures sit in a widget of their own so that the whole row can be hidden at once.
    m_stats = new QWidget;
    m_statsRow = new QHBoxLayout(m_stats);
    m_statsRow->setContentsMargins(0, 0, 0, 0);
    m_statsRow->setSpacing(8);
    column->addWidget(m_stats);

    m_steps = new CompanionStepList(m_context.clock, m_context.scheduler, theme);
    // A jump to another step goes through a confirmation callback instead of being sent directly,
    // and so does ending the workout below.
    connect(m_steps, &CompanionStepList::stepTapped, this,
            [this](int index, const QString& label) { m_context.actions.confirmGotoStep(index, label); });
    column->addWidget(m_steps);
    column->addStretch(1);
    m_stop = filledButton(m_context, QStringLiteral("Terminar"), Icon::Stop, kCompanionRed);
    m_stop->setMinimumHeight(52);
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_context.actions.confirmStop(); });
    column->addWidget(m_stop);
}

void CompanionWorkoutView::setState(const CompanionState& state)
{
    const Theme& theme = m_context.theme;
    const QString title = state.title.value_or(QStringLiteral("Workout"));
    // 40 is the sum of the two side margins, so a view 360 wide cuts the title at 320. The lower
    // bound of 40 serves a view that has hardly any width yet.
    m_title->setText(QFontMetricsF(m_title->font()).elidedText(title, Qt::ElideRight, std::max(40, width() - 40)));
    m_title->setAccessibleName(title);
    const QString subtitle = workoutSubtitle(state);
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    const WideControl wide = wideControl(state);
    m_wide->setLabel(wide.label);
    m_wide->setLeadingIcon(buttonIcon(wide.icon));
    // Label, icon and command come from the same WideControl and are set together, so a tap sends
    // what the button shows.
    m_wideCommand = wide.command;
    m_erg->setText(ergText(state));

    // The figures are replaced with each state, and stay away until the workout has started.
    clearLayout(m_statsRow);
    const bool started = isStarted(state);
    if (started) {
        m_statsRow->addWidget(
            statMini(theme, QStringLiteral("POTENCIA"), readingText(state.power), QStringLiteral("W")));
        m_statsRow->addWidget(
            statMini(theme, QStringLiteral("CADENCIA"), readingText(state.cadence), QStringLiteral("rpm")));
        m_statsRow->addWidget(
            statMini(theme, QStringLiteral("PULSO"), readingText(state.heartRate), QStringLiteral("bpm")));
        m_statsRow->addWidget(statMini(theme, QStringLiteral("TIEMPO"), secondsText(state.elapsedSeconds), QString()));
    }
    m_stats->setVisible(started);
    // Steps go in before the visibility changes: a hidden list just stores them, and showing it
    // then follows the current step with the new data.
    m_steps->setSteps(stepItems(state.steps), state.stepIndex);
    m_steps->setVisible(!state.steps.empty());
}

// The route view.

CompanionRouteView::CompanionRouteView(CompanionViewContext context, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    m_title = label(QString(), context.theme.font(22, QFont::Light), Qt::white);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_title);
    column->addStretch(1);
    m_start = filledButton(context, QStringLiteral("Empezar"), Icon::Play);
    m_start->setMinimumHeight(52);
    // The context is a parameter that ends with the constructor and this view keeps no copy, so
    // the handlers must copy the callbacks they need.
    connect(m_start, &QAbstractButton::clicked, this,
            [send = context.actions.send] { send(CompanionCommand{.type = QStringLiteral("resume")}); });
    column->addWidget(m_start);
    m_stop = filledButton(context, QStringLiteral("Terminar"), Icon::Stop, kCompanionRed);
    m_stop->setMinimumHeight(52);
    connect(m_stop, &QAbstractButton::clicked, this, [confirm = context.actions.confirmStop] { confirm(); });
    column->addWidget(m_stop);
}

void CompanionRouteView::setState(const CompanionState& state)
{
    const QString title = state.title.value_or(QStringLiteral("Rodada"));
    m_title->setText(QFontMetricsF(m_title->font()).elidedText(title, Qt::ElideRight, std::max(40, width() - 40)));
    m_title->setAccessibleName(title);
    // Starting is offered while the ride is not running; the stop button stays in both cases.
    m_start->setVisible(!state.running);
}

// The finished-workout view.

CompanionDoneView::CompanionDoneView(CompanionViewContext context, QWidget* parent) :
    QWidget(parent),
    m_context(std::move(context))
{
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This widget and its column stay for the life of the view; setState() replaces what is in the
    // column.
    auto* holder = new QWidget;
    m_column = new QVBoxLayout(holder);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(12);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(holder);
    holder->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

namespace {

int figuresPerLine(int width)
{
    // n cards need 150n + 12(n - 1) within the width less 40 of margins; adding one gap to both
    // sides gives this division. A width of 360 gives 332 / 162 = 2, and three cards fit from 514
    // on, as 486 / 162 = 3. A very narrow view still gets one, which also keeps setState() from
    // dividing by zero.
    return std::max(1, (width - 40 + 12) / (150 + 12));
}

} // namespace

void CompanionDoneView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rebuilds from the stored state when the number of cards per line changes, not for every
    // pixel of a resize. Before the first state there is nothing to rebuild.
    if (m_state && figuresPerLine(width()) != m_perLine)
        setState(*m_state);
}

void CompanionDoneView::setState(const CompanionState& state)
{
    // resizeEvent() passes m_state's own value back in, so m_state must not be reset before this
    // assignment.
    m_state = state;
    const Theme& theme = m_context.theme;
    clearLayout(m_column);
    // clearLayout() has just deleted these buttons, so the pointers must go before anything uses
    // them.
    m_buttons.clear();
    m_saving = state.saving;
    m_column->addWidget(label(state.empty ? QStringLiteral("Sin datos") : QStringLiteral("¡Felicitaciones!"),
                              theme.font(26, QFont::DemiBold), Qt::white));
    QLabel* title = label(state.title.value_or(QStringLiteral("Rodada")), theme.font(16), kFaint);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_column->addWidget(title);
    if (!state.empty) {
        // Metres become kilometres with one decimal: 12340 shows as 12.3, and a missing distance
        // as 0.0.
        std::vector<QWidget*> figures{
            metricCard(theme, QStringLiteral("TIEMPO"), secondsText(state.elapsedSeconds), QString(), false),
            metricCard(theme, QStringLiteral("DISTANCIA"),
                       QString::number(state.distanceMeters.value_or(0.0) / 1000.0, 'f', 1), QStringLiteral("km"),
                       false),
        };
        // Without a power reading the card is left out instead of shown empty.
        if (state.power) {
            figures.push_back(
                metricCard(theme, QStringLiteral("POTENCIA"), readingText(state.power), QStringLiteral("W"), true));
        }
        // The cards wrap onto the next line when the width does not hold them all.
        m_perLine = figuresPerLine(width());
        auto* cards = new QGridLayout;
        cards->setSpacing(12);
        for (std::size_t i = 0; i < figures.size(); ++i)
            cards->addWidget(figures[i], int(i) / m_perLine, int(i) % m_perLine);
        // The column after the last card takes the spare width, so the cards stay together at the
        // left.
        cards->setColumnStretch(m_perLine, 1);
        m_column->addLayout(cards);
    }
    m_column->addStretch(1);
    // While saving every button stays as it is and ignores taps.
    const auto guarded = [this](std::function<void()> action) {
        // m_saving is read at the tap, not copied when the button is built, so the handler sees
        // the current value.
        return [this, action = std::move(action)] {
            if (!m_saving)
                action();
        };
    };
    // Buttons appear in the order of these calls. The view is the context of the connection, as
    // the handler reads its m_saving.
    const auto add = [&](Button* b, std::function<void()> action) {
        b->setMinimumHeight(52);
        connect(b, &QAbstractButton::clicked, this, guarded(std::move(action)));
        m_column->addWidget(b);
        m_buttons.push_back(b);
    };
    const CompanionActions& actions = m_context.actions;
    if (state.empty) {
        // Nothing to lose: no question.
        add(filledButton(m_context, QStringLiteral("Cerrar"), Icon::Close),
            [send = actions.send] { send(CompanionCommand{.type = QStringLiteral("discard")}); });
        // An empty ride gets the close button alone; saving and discarding are not offered.
        return;
    }
    add(filledButton(m_context, state.saving ? QStringLiteral("Guardando…") : QStringLiteral("Guardar"), Icon::Save),
        [send = actions.send] { send(CompanionCommand{.type = QStringLiteral("save")}); });
    // Goes through a confirmation, unlike the close button of an empty ride, because here there is
    // a recording to lose.
    add(filledButton(m_context, QStringLiteral("Descartar"), Icon::Delete, kCompanionRed),
        [confirm = actions.confirmDiscard] { confirm(); });
}

} // namespace kestrovel
