/*
 * Builds the whole page in the constructor: the context is stored, the rows are worked out from it
 * for the clock's current time, and a title bar is stacked over a scrolling list. buildList()
 * turns the rows into caption labels and cards in one pass, keeping pointers to both. A click on a
 * card finishes the page with that card's workout.
 */
#include "ui/pickers/workout_picker_screen.h"

#include "core/clock.h"
#include "ui/kit/button.h"
#include "ui/kit/cached_scroll_bar.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/title_bar.h"
#include "ui/pickers/workout_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrovel {

namespace {

constexpr int kSectionGap = 20;
constexpr int kCardSpacing = 10;
constexpr int kCaptionBelow = 8;

} // namespace

// The rows read m_context, not the moved-from parameter, so m_context has to stay declared before
// m_rows in the class.
WorkoutPickerScreen::WorkoutPickerScreen(Context context, QWidget* parent) :
    Page(parent),
    m_context(std::move(context)),
    m_rows(workoutPickerRows({.ftp = m_context.ftp, .planned = m_context.planned, .lang = m_context.lang},
                             m_context.clock.now()))
{
    // paintEvent() covers every pixel with the page background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TitleBar(*this, m_context.clock, m_context.scheduler, WorkoutPickerTexts::title(m_context.lang),
                             m_context.theme);
    m_back = bar->backButton();
    layout->addWidget(bar);
    layout->addWidget(buildList(), 1);
}

QWidget* WorkoutPickerScreen::buildList()
{
    const Theme& theme = m_context.theme;
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The style's own bar would cost more than the visible cards on every scrolled frame.
    useCachedScrollBars(*m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);

    // Created without a parent because setWidget() hands it to the scroll area, which then owns
    // it.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_scroll->setWidget(content);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(16, 8, 16, 24);
    auto* column = new QWidget(content);
    // The column follows narrower windows and stops growing at kColumnWidth, while the content
    // around it keeps filling the viewport.
    column->setMaximumWidth(kColumnWidth);
    centring->addWidget(column);

    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    QFont captionFont = theme.font(12, QFont::Bold);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    // Card spacing goes only between two neighbouring cards: the first card after a caption
    // already has kCaptionBelow above it.
    bool previousWasCard = false;
    for (const WorkoutPickerRow& row : m_rows) {
        if (row.isCaption()) {
            if (row.gapBefore)
                list->addSpacing(kSectionGap);
            QLabel* caption = plainLabel(row.caption, captionFont, theme.primary, column);
            list->addWidget(caption);
            list->addSpacing(kCaptionBelow);
            m_captions.push_back(caption);
            previousWasCard = false;
            continue;
        }
        if (previousWasCard)
            list->addSpacing(kCardSpacing);
        auto* card = new WorkoutCard(*row.card, m_context.ftp, theme, column);
        list->addWidget(card);
        m_cards.push_back(card);
        // The card is captured by value as a pointer, since the loop variable is gone by the time
        // of the click.
        connect(card, &QAbstractButton::clicked, this, [this, card] { finish(card->data().workout); });
        previousWasCard = true;
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    list->addStretch(1);
    return m_scroll;
}

void WorkoutPickerScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_context.theme.pageBackground);
}

} // namespace kestrovel
