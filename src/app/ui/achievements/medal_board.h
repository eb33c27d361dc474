#pragma once

#include "ui/achievements/achievements_model.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/gaussian_blur.h"
#include "ui/kit/theme.h"

#include <QWidget>

#include <memory>
#include <vector>

class QPainter;

namespace kestrovel {

// Where the header and the cards go across a width: cards at most 200 px wide in the ratio 200:248, 12 px apart,
// 16 px from the sides.
struct MedalBoardLayout {
    static constexpr double kSide = 16.0;
    static constexpr double kGap = 12.0;
    static constexpr double kMaxCardWidth = 200.0;
    static constexpr double kCardRatio = 248.0 / 200.0;
    static constexpr double kHeaderHeight = 8.0 + 30.0 + 2.0 + 20.0 + 8.0;
    static constexpr double kGridTop = 8.0;
    static constexpr double kGridBottom = 24.0;

    int columns = 1;
    QSizeF card;

    static MedalBoardLayout forWidth(double width);
    QRectF cardRect(int index) const;
    double height(int cardCount) const;
};

// The header and what the board shows above its cards.
struct MedalBoardHeader {
    QString heading;
    QString count;

    bool operator==(const MedalBoardHeader&) const = default;
};

// One card: the surface with its border, the disc at 88 px, the name on at most two lines, the tier label, a 4 px bar
// and the progress in tabular digits. The disc's glow is kept in `glow` when given.
void paintMedalCard(QPainter& painter, QSizeF size, const MedalCardState& card, const Theme& theme,
                    BlurCache* glow = nullptr);
void paintMedalBoardHeader(QPainter& painter, const QRectF& box, const MedalBoardHeader& header, const Theme& theme);

// The board painted in one widget: its height follows its width; each card's picture is kept until the card or its
// size changes.
class MedalBoard : public QWidget {
    Q_OBJECT
public:
    explicit MedalBoard(Theme theme, QWidget* parent = nullptr);
    ~MedalBoard() override;

    void setContent(MedalBoardHeader header, std::vector<MedalCardState> cards);
    const MedalBoardHeader& header() const { return m_header; }
    const std::vector<MedalCardState>& cards() const { return m_cards; }
    MedalBoardLayout boardLayout() const { return MedalBoardLayout::forWidth(width()); }
    int cardDraws() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct CardPicture {
        BlurCache glow{2};
        CachedLayer<MedalCardState> layer;
    };

    Theme m_theme;
    MedalBoardHeader m_header;
    std::vector<MedalCardState> m_cards;
    std::vector<std::unique_ptr<CardPicture>> m_pictures;
};

} // namespace kestrovel
