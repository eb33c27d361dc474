#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/icon.h"
#include "ui/kit/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>

#include <functional>

class QPainter;

namespace kestrovel {

class ProgressRing;

// The four emphasis levels of the theme, strongest first.
enum class ButtonStyle { Filled, Tonal, Outlined, Text };

// What a busy button shows: the ring alone in the middle, or a small ring in the icon's place beside the label (a
// label that says what is under way, such as "Conectando…").
enum class BusyLook { RingOnly, RingBesideLabel };

// Draws a leading icon into its square box in the given colour. The icon set plugs in here without this file
// knowing it; an empty function means no icon.
using ButtonIconPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// An icon that is one character of an icon font, drawn to fill its box.
ButtonIconPainter glyphIcon(QString glyph, QString family);
// An icon of the app's set; nothing is drawn without the icon font.
ButtonIconPainter buttonIcon(Icon icon);

struct ButtonState {
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;
    bool focused = false;
    bool busy = false;

    bool operator==(const ButtonState&) const = default;
};

// What a button is drawn with; a transparent colour is not drawn.
struct ButtonColors {
    QColor container;
    QColor content;
    QColor border;
    // Laid over the container while hovered, focused or pressed.
    QColor stateLayer;

    bool operator==(const ButtonColors&) const = default;
};

ButtonColors buttonColors(ButtonStyle style, const ButtonState& state, const Theme& theme);

// The size the label and icon need at the standard height; the same whether busy or not.
QSizeF buttonSize(ButtonStyle style, const QString& text, bool hasIcon, const Theme& theme);

struct ButtonFrame {
    QRectF bounds;
    ButtonStyle style = ButtonStyle::Filled;
    QString text;
    ButtonIconPainter icon;
    ButtonState state;
    BusyLook busyLook = BusyLook::RingOnly;
};

// The container, border, state layer and, unless busy, the icon and label centred; busy beside its label, the
// label alone with the icon's place left empty. The busy ring is the widget's.
void paintButton(QPainter& painter, const ButtonFrame& frame, const Theme& theme);
// Where the icon stands (and the ring of a button busy beside its label); empty when there is no icon's place.
QRectF buttonIconBox(const ButtonFrame& frame, const Theme& theme);

// A themed push button: pill-shaped, 40 px high unless asked for more, with an optional leading icon. While busy a
// progress ring stands in for the label, input that would click it is ignored and its size stays the same. Enter,
// Return and Space click it when it has focus.
class Button : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kHeight = 40.0;
    static constexpr qreal kBusyRingDiameter = 20.0;

    struct Options {
        ButtonStyle style = ButtonStyle::Filled;
        QString text;
        ButtonIconPainter icon;
        // The screens ask for taller or wider buttons than the content needs.
        qreal minimumHeight = kHeight;
        qreal minimumWidth = 0.0;
        BusyLook busyLook = BusyLook::RingOnly;
    };

    // The clock and scheduler drive the busy ring; both must outlive the button.
    Button(const Clock& clock, Scheduler& scheduler, Options options, Theme theme = {}, QWidget* parent = nullptr);

    ButtonStyle style() const { return m_options.style; }
    void setLeadingIcon(ButtonIconPainter icon);
    // The label; the size follows it.
    void setLabel(const QString& text);
    bool hasLeadingIcon() const { return bool(m_options.icon); }

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The ring shown while busy; null until the button was first busy.
    ProgressRing* busyRing() const { return m_ring; }

    ButtonFrame frame() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the picture of the button depends on; the icon by the number of times it was set.
    struct PictureKey {
        ButtonState state;
        QString text;
        int iconGeneration = 0;

        bool operator==(const PictureKey&) const = default;
    };

    void placeRing();

    const Clock& m_clock;
    Scheduler& m_scheduler;
    Options m_options;
    Theme m_theme;
    bool m_busy = false;
    ProgressRing* m_ring = nullptr;
    int m_iconGeneration = 0;
    // The ring repaints the button beneath it every frame; the button's own picture rarely changes.
    CachedLayer<PictureKey> m_picture;
};

// Every button under `root` stays out of the keyboard focus, as the title bar's back arrow does: a ride control that
// took it from a click, or from the focus chain as its page opens, would be pressed again by the next Space or Enter.
void keepButtonsOutOfFocus(QWidget& root);

} // namespace kestrovel
