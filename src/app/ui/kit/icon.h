#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace kestrovel {

// The family of the Material icon font (Apache-2.0, Debian's fonts-material-design-icons-iconfont).
inline const QString kIconFamily = QStringLiteral("Material Icons");

// The glyphs the screens use, named for what they show.
enum class Icon {
    Bolt,
    Heart,
    Speed,
    Cadence,
    Pause,
    Play,
    Skip,
    Stop,
    Star,
    StarOutline,
    Check,
    Add,
    Remove,
    Refresh,
    Bluetooth,
    Bike,
    Link,
    Trophy,
    Group,
    Settings,
    Tune,
    History,
    Error,
    Warning,
    Info,
    Download,
    Upload,
    Delete,
    Close,
    ArrowBack,
    ChevronLeft,
    ChevronRight,
    ExpandMore,
    Edit,
    Save,
    Share,
    Timer,
    Route,
    Map,
    Person,
    PersonAdd,
    PersonRemove,
    Login,
    Logout,
    Visibility,
    VisibilityOff,
    PhoneLink,
    PhoneLinkOff,
    SystemUpdate,
    QrCode,
    MailUnread,
    Air,
    File,
    Weight,
};

inline constexpr int kIconCount = int(Icon::Weight) + 1;

// The font's codepoint of `icon` (in the private use area).
char32_t iconCodepoint(Icon icon);

// The icon font at `pixelSize`, never merged with another font: a glyph it lacks is not looked up elsewhere.
QFont iconFont(qreal pixelSize, const QString& family = kIconFamily);

// Whether the icon font is registered with the font database (see loadIconFont()).
bool iconFontAvailable(const QString& family = kIconFamily);

// Draws `icon` filling the largest square centred in `box`, in `color`. Draws nothing when the icon font is
// missing, so a machine without it shows gaps rather than boxes of a fallback font.
void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color);
// The same from the font of `family`, which must hold the icon font's codepoints; nothing when it is not installed.
void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color, const QString& family);

// A square icon at a fixed size in one colour, for layouts.
class IconWidget : public QWidget {
    Q_OBJECT

public:
    explicit IconWidget(Icon icon, int size, const QColor& color, QWidget* parent = nullptr);

    Icon icon() const { return m_icon; }
    void setIcon(Icon icon);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon m_icon;
    int m_size;
    QColor m_color;
};

} // namespace kestrovel
