/*
 * Puts a title bar above a scrolling medal board and feeds the board from the model. Every
 * changed() signal leads to showModel(), which rebuilds the header texts and all the card states;
 * the board itself decides whether anything needs repainting.
 */
#include "ui/achievements/achievements_screen.h"

#include "ui/achievements/medal_board.h"
#include "ui/kit/page_scroll_area.h"
#include "ui/kit/title_bar.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrovel {

AchievementsScreen::AchievementsScreen(Services services, std::optional<QString> profileId, const QString& lang,
                                       Theme theme, QWidget* parent) :
    Page(parent),
    m_theme(std::move(theme)),
    m_model(new AchievementsModel(AchievementsModel::Services{.sessions = services.sessions,
                                                              .medals = services.medals,
                                                              .medalSync = services.medalSync,
                                                              .scheduler = services.scheduler},
                                  std::move(profileId), lang, this))
{
    // Tells Qt not to erase the background first, so paintEvent() has to keep filling the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new TitleBar(*this, services.clock, services.scheduler, achievementsTitle(m_model->lang()), m_theme);
    layout->addWidget(m_bar);

    m_board = new MedalBoard(m_theme);
    m_scroll = makePageScrollArea(m_board, this);
    layout->addWidget(m_scroll, 1);

    connect(m_model, &AchievementsModel::changed, this, &AchievementsScreen::showModel);
    // The model already ran its first update in its own constructor, before this connection
    // existed, so the first content has to be fetched by hand.
    showModel();
}

AchievementsScreen::~AchievementsScreen() = default;

void AchievementsScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
}

void AchievementsScreen::showModel()
{
    // The model can still emit after the page stops being live; such changes are dropped.
    if (!isLive())
        return;
    const AchievementsModel& model = *m_model;
    std::vector<MedalCardState> cards;
    cards.reserve(medals().size());
    // The cards follow the order of medals(), and so do their positions on the board.
    for (const Medal& medal : medals())
        cards.push_back(medalCardState(medal, model.stats(), model.storedTier(medal.id), model.lang(), m_theme));
    m_board->setContent(
        MedalBoardHeader{.heading = achievementsHeading(model.lang()),
                         .count = unlockedCountText(model.unlockedCount(), model.medalCount(), model.lang())},
        std::move(cards));
}

} // namespace kestrovel
