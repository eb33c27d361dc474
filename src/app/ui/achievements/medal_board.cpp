/*
 * Lays out and paints the grid of medal cards under its header. MedalBoardLayout derives the
 * columns, the card size and the total height from the width alone, and both heightForWidth() and
 * paintEvent() rely on it, so the space asked for matches what is drawn. setContent() stores the
 * card states and keeps a picture slot for each; paintEvent() then goes through those slots, which
 * pass paintMedalCard() as the drawing step. A card is painted in its own coordinates and placed
 * on the board as an image.
 */
#include "ui/achievements/medal_board.h"

#include "ui/views/medal_disc.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kestrovel {

namespace {

constexpr double kDiscSize = 88.0;
constexpr double kCardRadius = 16.0;

// At most two lines of `text` across `width`, the second cut with an ellipsis.
QStringList twoLines(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The line may end in the space where it broke; left in, it would push the centred text
        // off the middle.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        // Applies only if text remains after the second line. The whole remainder is passed on,
        // not just the part that fitted, so that the ellipsis has something to cut.
        if (lines.size() == 2 && line.textStart() + line.textLength() < text.size())
            lines.back() = QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

} // namespace

MedalBoardLayout MedalBoardLayout::forWidth(double width)
{
    MedalBoardLayout layout;
    // A row of n cards has only n - 1 gaps. Adding one gap to the width makes every card count as
    // card plus gap, so a plain division gives the number of columns. A width smaller than the
    // side margins counts as zero and still gives one column.
    const double inner = std::max(0.0, width - 2.0 * kSide);
    // The fewest columns that keep every card within its maximum width, gaps counted.
    layout.columns = std::max(1, int(std::ceil((inner + kGap) / (kMaxCardWidth + kGap))));
    const double cardWidth = std::max(0.0, (inner - kGap * (layout.columns - 1)) / layout.columns);
    layout.card = QSizeF(cardWidth, cardWidth * kCardRatio);
    return layout;
}

QRectF MedalBoardLayout::cardRect(int index) const
{
    // With 3 columns, index 5 lands in row 1, column 2. forWidth() never gives fewer than one
    // column, so the division holds.
    const int row = index / columns;
    const int column = index % columns;
    return {kSide + column * (card.width() + kGap), kHeaderHeight + kGridTop + row * (card.height() + kGap),
            card.width(), card.height()};
}

double MedalBoardLayout::height(int cardCount) const
{
    // Rounds up: 8 cards in 3 columns take 3 rows, with 2 gaps between them. With no cards there
    // are no rows, and the max() below keeps the gap count from going negative.
    const int rows = (cardCount + columns - 1) / columns;
    return kHeaderHeight + kGridTop + rows * card.height() + std::max(0, rows - 1) * kGap + kGridBottom;
}

void paintMedalBoardHeader(QPainter& painter, const QRectF& box, const MedalBoardHeader& header, const Theme& theme)
{
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF inner = box.adjusted(MedalBoardLayout::kSide, 8.0, -MedalBoardLayout::kSide, -8.0);
    painter.setFont(theme.font(22, QFont::DemiBold));
    painter.setPen(theme.onSurface);
    painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), 30.0), Qt::AlignLeft | Qt::AlignVCenter,
                     header.heading);
    painter.setFont(theme.font(14));
    painter.setPen(theme.onSurfaceVariant);
    // The offset of 32 is the heading's 30-pixel box plus 2 pixels of space.
    painter.drawText(QRectF(inner.left(), inner.top() + 32.0, inner.width(), 20.0), Qt::AlignLeft | Qt::AlignVCenter,
                     header.count);
    painter.restore();
}

// Draws from the origin down, with y as the running position: disc, name, tier label, bar,
// figures. A change to the height of one part moves all the parts below it.
void paintMedalCard(QPainter& painter, QSizeF size, const MedalCardState& card, const Theme& theme, BlurCache* glow)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(QPointF(0, 0), size);
    QPainterPath outline;
    // The border is 1 wide and centred on its path, so the half-pixel inset keeps all of it inside
    // the card.
    outline.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    painter.setPen(QPen(card.borderColor, 1.0));
    painter.setBrush(theme.surface);
    painter.drawPath(outline);
    painter.setClipPath(outline);

    const QRectF content = bounds.adjusted(12.0, 16.0, -12.0, -14.0);
    double y = content.top();
    painter.save();
    painter.translate(content.center().x() - kDiscSize / 2.0, y);
    paintMedalDisc(painter, QSizeF(kDiscSize, kDiscSize), MedalDiscInputs{.medalId = card.medalId, .tier = card.level},
                   glow);
    painter.restore();
    y += kDiscSize + 10.0;

    QFont nameFont = theme.font(14, QFont::DemiBold);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(card.nameColor);
    // The name takes one or two lines, and y advances by what was really drawn.
    for (const QString& line : twoLines(card.name, nameFont, content.width())) {
        painter.drawText(QRectF(content.left(), y, content.width(), nameMetrics.height()),
                         Qt::AlignHCenter | Qt::AlignTop, line);
        y += nameMetrics.height();
    }
    y += 2.0;

    QFont labelFont = theme.font(11, QFont::Bold);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    const QFontMetricsF labelMetrics(labelFont);
    painter.setFont(labelFont);
    painter.setPen(card.textColor);
    painter.drawText(QRectF(content.left(), y, content.width(), labelMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     card.tierLabel);
    y += labelMetrics.height() + 8.0;

    const QRectF track(content.left(), y, content.width(), 4.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(theme.onSurface, 0.10));
    painter.drawRoundedRect(track, 3.0, 3.0);
    // At zero nothing is drawn, so no rounded stub appears. A card 200 wide has a 176-pixel track,
    // and a progress of 0.5 fills 88 of it.
    if (card.progress > 0.0) {
        painter.setBrush(card.textColor);
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * card.progress, 4.0)), 3.0, 3.0);
    }
    y += 4.0 + 6.0;

    const QFont progressFont = theme.readoutFont(12);
    painter.setFont(progressFont);
    painter.setPen(theme.onSurfaceVariant);
    painter.drawText(QRectF(content.left(), y, content.width(), QFontMetricsF(progressFont).height()),
                     Qt::AlignHCenter | Qt::AlignTop, card.progressText);
    painter.restore();
}

MedalBoard::MedalBoard(Theme theme, QWidget* parent) : QWidget(parent), m_theme(std::move(theme))
{
    // Without this flag the layout would not ask heightForWidth(), and the board's height would
    // not follow its columns.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MedalBoard::~MedalBoard() = default;

void MedalBoard::setContent(MedalBoardHeader header, std::vector<MedalCardState> cards)
{
    // The model may report a change that leaves every card as it was; comparing first avoids a
    // repaint.
    if (header == m_header && cards == m_cards)
        return;
    const bool countChanged = cards.size() != m_cards.size();
    m_header = std::move(header);
    m_cards = std::move(cards);
    // Slots are added but never removed, so paintEvent() can index them by card. If the list
    // shrinks, the spare ones stay and still count in cardDraws().
    while (m_pictures.size() < m_cards.size())
        m_pictures.push_back(std::make_unique<CardPicture>());
    // At a given width the height depends only on the number of cards, so other changes need a
    // repaint but no new layout.
    if (countChanged)
        updateGeometry();
    update();
}

int MedalBoard::cardDraws() const
{
    int draws = 0;
    for (const auto& picture : m_pictures)
        draws += picture->layer.draws();
    return draws;
}

int MedalBoard::heightForWidth(int width) const
{
    return int(std::ceil(MedalBoardLayout::forWidth(width).height(int(m_cards.size()))));
}

QSize MedalBoard::sizeHint() const
{
    // The preferred width comes to 880, paired with the height the current cards need at that
    // width.
    return {4 * 212 + 32, heightForWidth(4 * 212 + 32)};
}

void MedalBoard::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const MedalBoardLayout layout = boardLayout();
    const QRectF headerBox(0, 0, width(), MedalBoardLayout::kHeaderHeight);
    if (event->rect().intersects(headerBox.toAlignedRect()))
        paintMedalBoardHeader(painter, headerBox, m_header, m_theme);
    const double scale = deviceScale(painter);
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        const QRectF box = layout.cardRect(int(i));
        // A card outside the repainted area is skipped before its picture is requested, so
        // scrolled-away cards cost no drawing.
        if (!event->rect().intersects(box.toAlignedRect()))
            continue;
        CardPicture& picture = *m_pictures[i];
        const MedalCardState& card = m_cards[i];
        // The callback paints at the origin at the size of the box; the position is applied only
        // when the image is drawn, so moving a card does not alter its picture.
        const QImage& image = picture.layer.get(
            card, box.size(), scale, [&](QPainter& p) { paintMedalCard(p, box.size(), card, m_theme, &picture.glow); });
        painter.drawImage(box.topLeft(), image);
    }
}

} // namespace kestrovel
