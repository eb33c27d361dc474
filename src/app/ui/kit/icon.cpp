#include "ui/kit/icon.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>

namespace kestrovel {

char32_t iconCodepoint(Icon icon)
{
    // From the codepoints list that ships with the font (its SCSS variables).
    switch (icon) {
    case Icon::Bolt:
        return 0xEA0B; // bolt
    case Icon::Heart:
        return 0xE87D; // favorite
    case Icon::Speed:
        return 0xE9E4; // speed
    case Icon::Cadence:
        return 0xE863; // autorenew
    case Icon::Pause:
        return 0xE034; // pause
    case Icon::Play:
        return 0xE037; // play_arrow
    case Icon::Skip:
        return 0xE044; // skip_next
    case Icon::Stop:
        return 0xE047; // stop
    case Icon::Star:
        return 0xE838; // star
    case Icon::StarOutline:
        return 0xE83A; // star_border
    case Icon::Check:
        return 0xE5CA; // check
    case Icon::Add:
        return 0xE145; // add
    case Icon::Remove:
        return 0xE15B; // remove
    case Icon::Refresh:
        return 0xE5D5; // refresh
    case Icon::Bluetooth:
        return 0xE1A7; // bluetooth
    case Icon::Bike:
        return 0xE52F; // directions_bike
    case Icon::Link:
        return 0xE157; // link
    case Icon::Trophy:
        return 0xEA23; // emoji_events
    case Icon::Group:
        return 0xE7EF; // group
    case Icon::Settings:
        return 0xE8B8; // settings
    case Icon::Tune:
        return 0xE429; // tune
    case Icon::History:
        return 0xE889; // history
    case Icon::Error:
        return 0xE000; // error
    case Icon::Warning:
        return 0xE002; // warning
    case Icon::Info:
        return 0xE88E; // info
    case Icon::Download:
        return 0xF090; // download
    case Icon::Upload:
        return 0xF09B; // upload
    case Icon::Delete:
        return 0xE872; // delete
    case Icon::Close:
        return 0xE5CD; // close
    case Icon::ArrowBack:
        return 0xE5C4; // arrow_back
    case Icon::ChevronLeft:
        return 0xE5CB; // chevron_left
    case Icon::ChevronRight:
        return 0xE5CC; // chevron_right
    case Icon::ExpandMore:
        return 0xE5CF; // expand_more
    case Icon::Edit:
        return 0xE3C9; // edit
    case Icon::Save:
        return 0xE161; // save
    case Icon::Share:
        return 0xE80D; // share
    case Icon::Timer:
        return 0xE425; // timer
    case Icon::Route:
        return 0xEACD; // route
    case Icon::Map:
        return 0xE55B; // map
    case Icon::Person:
        return 0xE7FD; // person
    case Icon::PersonAdd:
        return 0xE7FE; // person_add
    case Icon::PersonRemove:
        return 0xEF66; // person_remove
    case Icon::Login:
        return 0xEA77; // login
    case Icon::Logout:
        return 0xE9BA; // logout
    case Icon::Visibility:
        return 0xE8F4; // visibility
    case Icon::VisibilityOff:
        return 0xE8F5; // visibility_off
    case Icon::PhoneLink:
        return 0xE326; // phonelink
    case Icon::PhoneLinkOff:
        return 0xE327; // phonelink_off
    case Icon::SystemUpdate:
        return 0xE62A; // system_update
    case Icon::QrCode:
        return 0xEF6B; // qr_code
    case Icon::MailUnread:
        return 0xF18A; // mark_email_unread
    case Icon::Air:
        return 0xEFD8; // air
    case Icon::File:
        return 0xE24D; // insert_drive_file
    case Icon::Weight:
        return 0xF039; // monitor_weight
    }
    Q_ASSERT(false);
    return 0;
}

QFont iconFont(qreal pixelSize, const QString& family)
{
    QFont font(family);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

bool iconFontAvailable(const QString& family)
{
    // QFontInfo reports the family actually matched, which is another one when the icon font is not registered.
    return QFontInfo(iconFont(24, family)).family() == family;
}

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color)
{
    paintIcon(painter, icon, box, color, kIconFamily);
}

void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color, const QString& family)
{
    const qreal side = qMin(box.width(), box.height());
    if (side <= 0 || !iconFontAvailable(family))
        return;
    // The glyphs are drawn on a square em with no side bearings, so an em of `side` fills the square.
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const char32_t codepoint = iconCodepoint(icon);
    painter.save();
    painter.setFont(iconFont(side, family));
    painter.setPen(color);
    painter.drawText(square, Qt::AlignCenter, QString::fromUcs4(&codepoint, 1));
    painter.restore();
}

IconWidget::IconWidget(Icon icon, int size, const QColor& color, QWidget* parent) :
    QWidget(parent),
    m_icon(icon),
    m_size(size),
    m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void IconWidget::setIcon(Icon icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void IconWidget::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize IconWidget::sizeHint() const
{
    return {m_size, m_size};
}

void IconWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintIcon(painter, m_icon, rect(), m_color);
}

} // namespace kestrovel
