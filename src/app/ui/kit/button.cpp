/*
 * Draws and runs the app's push button in its four styles, with an optional icon and a busy state.
 * Free functions work out colours, size and layout from a ButtonFrame, a snapshot of everything
 * that affects the look, and paintButton draws from it without needing a widget. The widget builds
 * that snapshot from its live state and keeps the painted result as a picture. The busy ring is a
 * child widget laid over the button, so its place and colour have to be kept in step with the
 * label, the size and the enabled state.
 */
#include "ui/kit/button.h"

#include "ui/kit/progress_ring.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr qreal kLabelSize = 14.0;
constexpr qreal kIconSize = 18.0;
constexpr qreal kIconGap = 8.0;

// Horizontal padding: text buttons sit lighter, so they pad less; an icon takes some of the leading padding.
struct Padding {
    qreal leading = 24.0;
    qreal trailing = 24.0;
};

// Measuring and layout both take their padding from here, so a button given its own size hint has
// room for its whole label.
Padding paddingOf(ButtonStyle style, bool hasIcon)
{
    if (style == ButtonStyle::Text)
        return {.leading = 12.0, .trailing = hasIcon ? 16.0 : 12.0};
    return {.leading = hasIcon ? 16.0 : 24.0, .trailing = 24.0};
}

QFont labelFont(const Theme& theme)
{
    return theme.font(kLabelSize, QFont::Medium);
}

// The keys event() swallows while the button is busy. Others, such as Tab, still get through, so
// the keyboard focus can move on.
bool isKeyThatClicks(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

// Icon and label centred between the paddings, which differ when there is an icon.
struct ContentLayout {
    QRectF iconBox;
    QRectF textBox;
    QString text;
};

ContentLayout contentLayout(const ButtonFrame& frame, const Theme& theme)
{
    // A ring beside the label takes the icon's place, with or without an icon.
    const bool iconSlot = bool(frame.icon) || (frame.state.busy && frame.busyLook == BusyLook::RingBesideLabel);
    const Padding padding = paddingOf(frame.style, iconSlot);
    const QFontMetricsF metrics(labelFont(theme));
    const qreal iconWidth = iconSlot ? kIconSize + (frame.text.isEmpty() ? 0.0 : kIconGap) : 0.0;
    // What is left for the label, never below zero on a very narrow button. A filled button 150
    // wide with an icon leaves 150 - 16 - 24 - 26 = 84; a longer label is cut with an ellipsis.
    const qreal room = std::max(0.0, frame.bounds.width() - padding.leading - padding.trailing - iconWidth);
    ContentLayout layout;
    layout.text = metrics.elidedText(frame.text, Qt::ElideRight, room);
    const qreal contentWidth = iconWidth + metrics.horizontalAdvance(layout.text);
    // Centres icon and label as one block. With width 150, paddings 16 and 24 and a label 40 wide,
    // the block is 66 wide and starts at 16 + (150 - 40 - 66) / 2 = 38, so the label starts at 64.
    const qreal left = frame.bounds.left() + padding.leading
                     + (frame.bounds.width() - padding.leading - padding.trailing - contentWidth) / 2.0;
    const qreal middle = frame.bounds.center().y();
    if (iconSlot)
        layout.iconBox = QRectF(left, middle - kIconSize / 2.0, kIconSize, kIconSize);
    // One extra pixel of width keeps a fractional text advance from being clipped at the right
    // edge.
    layout.textBox = QRectF(left + iconWidth, frame.bounds.top(), contentWidth - iconWidth + 1.0,
                            frame.bounds.height());
    return layout;
}

} // namespace

QRectF buttonIconBox(const ButtonFrame& frame, const Theme& theme)
{
    return contentLayout(frame, theme).iconBox;
}

// The glyph and family are moved into the closure because the painter runs later, after the
// arguments have gone. The font size follows the box height and is at least 1, as Qt refuses a
// pixel size of zero.
ButtonIconPainter glyphIcon(QString glyph, QString family)
{
    return [glyph = std::move(glyph), family = std::move(family)](QPainter& painter, const QRectF& box,
                                                                  const QColor& color) {
        QFont font(family);
        font.setPixelSize(std::max(1, int(std::lround(box.height()))));
        painter.save();
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(box, Qt::AlignCenter, glyph);
        painter.restore();
    };
}

ButtonIconPainter buttonIcon(Icon icon)
{
    return [icon](QPainter& painter, const QRectF& box, const QColor& color) { paintIcon(painter, icon, box, color); };
}

// The disabled test comes first and returns, so a button that is both disabled and busy looks
// disabled. Being busy alone changes only the state layer, not the content colour.
ButtonColors buttonColors(ButtonStyle style, const ButtonState& state, const Theme& theme)
{
    ButtonColors colors{.container = Qt::transparent, .border = Qt::transparent, .stateLayer = Qt::transparent};
    if (!state.enabled) {
        // The disabled look is the same grey for every style; only the shape stays.
        colors.content = withOpacity(theme.onSurface, 0.38);
        if (style == ButtonStyle::Filled || style == ButtonStyle::Tonal)
            colors.container = withOpacity(theme.onSurface, 0.12);
        if (style == ButtonStyle::Outlined)
            colors.border = withOpacity(theme.onSurface, 0.12);
        return colors;
    }
    switch (style) {
    case ButtonStyle::Filled:
        colors.container = theme.primary;
        colors.content = theme.onPrimary;
        break;
    case ButtonStyle::Tonal:
        colors.container = theme.surfaceContainerHighest;
        colors.content = theme.onSurface;
        break;
    case ButtonStyle::Outlined:
        colors.content = theme.primary;
        colors.border = theme.outline;
        break;
    case ButtonStyle::Text:
        colors.content = theme.primary;
        break;
    }
    // A busy button takes no input, so it shows no hover or press.
    if (!state.busy) {
        // Press and focus win over hover, and the layers do not add up: a button both hovered and
        // pressed gets 0.10, not 0.18.
        if (state.pressed || state.focused)
            colors.stateLayer = withOpacity(colors.content, 0.10);
        else if (state.hovered)
            colors.stateLayer = withOpacity(colors.content, 0.08);
    }
    return colors;
}

QSizeF buttonSize(ButtonStyle style, const QString& text, bool hasIcon, const Theme& theme)
{
    const Padding padding = paddingOf(style, hasIcon);
    const qreal textWidth = QFontMetricsF(labelFont(theme)).horizontalAdvance(text);
    const qreal iconWidth = hasIcon ? kIconSize + (text.isEmpty() ? 0.0 : kIconGap) : 0.0;
    // Wide enough for the busy ring even when the label is shorter.
    const qreal content = std::max(iconWidth + textWidth, Button::kBusyRingDiameter);
    // Rounded up so that a fractional label still fits: a text button with a label 41.3 wide needs
    // 12 + 41.3 + 12 = 65.3 and gets 66.
    return {std::ceil(padding.leading + content + padding.trailing), Button::kHeight};
}

// Paints from the bottom up: container, state layer, border, then icon and label. The ring is not
// painted here; while busy, its place is left empty, or the whole label is left out when the ring
// stands alone.
void paintButton(QPainter& painter, const ButtonFrame& frame, const Theme& theme)
{
    const ButtonColors colors = buttonColors(frame.style, frame.state, theme);
    const qreal radius = frame.bounds.height() / 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The state layer is translucent and has to come second, so that it tints the container
    // instead of being covered by it.
    for (const QColor& fill : {colors.container, colors.stateLayer}) {
        if (fill.alpha() > 0) {
            painter.setBrush(fill);
            painter.drawRoundedRect(frame.bounds, radius, radius);
        }
    }
    if (colors.border.alpha() > 0) {
        // Half a pixel in, so the 1 px line covers whole pixels along the edge.
        const QRectF line = frame.bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colors.border, 1.0));
        // The radius shrinks by the same half pixel as the rectangle, so the ends stay true half
        // circles.
        painter.drawRoundedRect(line, radius - 0.5, radius - 0.5);
    }
    const bool labelShown = !frame.state.busy || frame.busyLook == BusyLook::RingBesideLabel;
    if (labelShown) {
        const ContentLayout content = contentLayout(frame, theme);
        if (frame.icon && !frame.state.busy)
            frame.icon(painter, content.iconBox, colors.content);
        painter.setFont(labelFont(theme));
        painter.setPen(colors.content);
        painter.drawText(content.textBox, Qt::AlignLeft | Qt::AlignVCenter, content.text);
    }
    painter.restore();
}

Button::Button(const Clock& clock, Scheduler& scheduler, Options options, Theme theme, QWidget* parent) :
    QAbstractButton(parent),
    m_clock(clock),
    m_scheduler(scheduler),
    m_options(std::move(options)),
    m_theme(std::move(theme))
{
    // Reads m_options, since the options parameter has already been moved from.
    setText(m_options.text);
    setFocusPolicy(Qt::StrongFocus);
    // Makes Qt repaint the button when the pointer enters or leaves, which the hover layer depends
    // on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

void Button::setLeadingIcon(ButtonIconPainter icon)
{
    m_options.icon = std::move(icon);
    // Icon painters are functions and cannot be compared, so this number stands for the icon in
    // the picture's key. Without the step, a new icon with the same text and state would leave the
    // key unchanged.
    ++m_iconGeneration;
    updateGeometry();
    update();
}

void Button::setLabel(const QString& text)
{
    setText(text);
    updateGeometry();
    update();
    // A new label shifts the centred block, and with it the place of a ring that sits beside the
    // label.
    placeRing();
}

void Button::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // A press under way when the work started must not turn into a click when it is released.
    setDown(false);
    // The ring is made on the first busy spell and then kept, hidden between spells; as a child of
    // the button it is destroyed with it.
    if (m_busy && !m_ring) {
        // Beside a label the ring is as small as the icon whose place it takes.
        const qreal diameter = m_options.busyLook == BusyLook::RingBesideLabel ? kIconSize : kBusyRingDiameter;
        m_ring = new ProgressRing(m_clock, m_scheduler, {.diameter = diameter}, m_theme, this);
        m_ring->hide();
    }
    if (m_ring) {
        m_ring->setColor(buttonColors(m_options.style, frame().state, m_theme).content);
        placeRing();
        m_ring->setVisible(m_busy);
    }
    update();
}

ButtonFrame Button::frame() const
{
    return {
        .bounds = QRectF(rect()),
        .style = m_options.style,
        .text = text(),
        .icon = m_options.icon,
        .state
        = {.enabled = isEnabled(), .hovered = underMouse(), .pressed = isDown(), .focused = hasFocus(), .busy = m_busy},
        .busyLook = m_options.busyLook};
}

QSize Button::sizeHint() const
{
    // A ring beside the label needs the icon's place even on a button without an icon.
    const bool iconSlot = bool(m_options.icon) || m_options.busyLook == BusyLook::RingBesideLabel;
    const QSizeF size = buttonSize(m_options.style, text(), iconSlot, m_theme);
    return {int(std::ceil(std::max(size.width(), m_options.minimumWidth))),
            int(std::ceil(std::max(size.height(), m_options.minimumHeight)))};
}

QSize Button::minimumSizeHint() const
{
    return sizeHint();
}

// Busy input is stopped here, before Qt hands the event to the specific handlers, so keyPressEvent
// cannot click either. Accepting the event and returning true also keeps it from passing on to the
// parent widget. The button stays enabled, so it keeps its normal colours.
bool Button::event(QEvent* event)
{
    if (m_busy) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (isKeyThatClicks(static_cast<QKeyEvent*>(event)->key())) {
                event->accept();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QAbstractButton::event(event);
}

void Button::keyPressEvent(QKeyEvent* event)
{
    // QAbstractButton clicks on Space only; the screens' buttons take Enter too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Button::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ButtonFrame current = frame();
    // The key holds the parts of the look that change while the button lives; size and device
    // scale are passed beside it.
    const PictureKey key{.state = current.state, .text = current.text, .iconGeneration = m_iconGeneration};
    const QImage& picture = m_picture.get(key, size(), deviceScale(painter),
                                          [&](QPainter& layer) { paintButton(layer, current, m_theme); });
    painter.drawImage(QPointF(0, 0), picture);
}

void Button::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeRing();
}

void Button::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The ring is no part of the painted picture, so it needs its new colour set directly when the
    // button is enabled or disabled.
    if (event->type() == QEvent::EnabledChange && m_ring)
        m_ring->setColor(buttonColors(m_options.style, frame().state, m_theme).content);
}

void Button::placeRing()
{
    if (!m_ring)
        return;
    const QSize ring = m_ring->size();
    if (m_options.busyLook == BusyLook::RingBesideLabel) {
        ButtonFrame busyFrame = frame();
        // Without an icon, the layout has a slot only in the busy state. Forcing that state gives
        // the ring a real box even when it is placed while idle, as after a label change.
        busyFrame.state.busy = true;
        const QRectF box = buttonIconBox(busyFrame, m_theme);
        m_ring->move(int(std::lround(box.center().x() - ring.width() / 2.0)),
                     int(std::lround(box.center().y() - ring.height() / 2.0)));
        return;
    }
    m_ring->move((width() - ring.width()) / 2, (height() - ring.height()) / 2);
}

// Reaches nested buttons at any depth, but not the root itself, and only those that exist at the
// time of the call; a Button added later keeps the strong focus set in its constructor.
void keepButtonsOutOfFocus(QWidget& root)
{
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>())
        button->setFocusPolicy(Qt::NoFocus);
}

} // namespace kestrovel
