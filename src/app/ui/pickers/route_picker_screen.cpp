/*
 * Shows the route choices as a scrolling column of cards and closes the page with the one the
 * rider picks. The model holds the logic: a tap goes from a card through onCardClicked() to the
 * model, which answers with changed(), chosen() or failed(). Every changed() throws away the whole
 * column and builds it anew from the model's cards, so a card view never updates itself. Closing
 * disposes of the model first and then destroys the widget that owns the file panel.
 */
#include "ui/pickers/route_picker_screen.h"

#include "ui/kit/button.h"
#include "ui/kit/cached_scroll_bar.h"
#include "ui/kit/icon.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/title_bar.h"
#include "ui/views/route_profile.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrovel {

namespace {

constexpr int kSideMargin = 16;
constexpr int kCardPadding = 14;
constexpr qreal kCardRadius = 14.0;

// A wrapped label cut to `lines` lines of its font.
QLabel* linesLabel(const QString& text, const QFont& font, const QColor& color, int lines, QWidget* parent)
{
    // Top alignment keeps the first lines in view when the height limit cuts the text; centred
    // text would lose lines at both ends. With a line spacing of 16 pixels and two lines the limit
    // is 32 pixels.
    QLabel* label = wrappedLabel(text, font, color, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines);
    return label;
}

} // namespace

// Builds the child widgets once from the card's values. Both arguments are kept as members and
// read from there, since `card` has been moved from by the time the body runs.
RoutePickerCardView::RoutePickerCardView(RoutePickerCard card, const Clock& clock, Scheduler& scheduler,
                                         const Theme& theme, QWidget* parent) :
    QWidget(parent),
    m_card(std::move(card)),
    m_theme(theme)
{
    using Kind = RoutePickerCard::Kind;
    // Repaints the card when the pointer enters or leaves, which paintEvent() needs for its hover
    // colour.
    setAttribute(Qt::WA_Hover);
    if (m_card.enabled)
        setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_card.title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    layout->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    if (m_card.kind == Kind::ImportGpx)
        head->addWidget(new IconWidget(Icon::File, 28, m_theme.primary, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(plainLabel(m_card.title, m_theme.font(17, QFont::DemiBold), m_theme.onSurface, this));
    // The import hint may take three lines, the line of a route card two; an empty line gets no
    // label, so it leaves no gap.
    const int lineCount = m_card.kind == Kind::ImportGpx ? 3 : 2;
    if (!m_card.line.isEmpty())
        texts->addWidget(linesLabel(m_card.line, m_theme.font(13), m_theme.onSurfaceVariant, lineCount, this));
    head->addLayout(texts, 1);
    // A route card ends in a play icon that gives way to the ring while busy. The import card has
    // its file icon on the left, so its right side stays empty until the ring appears.
    if (m_card.kind != Kind::ImportGpx) {
        if (m_card.busy) {
            auto* ring = new ProgressRing(clock, scheduler, ProgressRing::Options{.diameter = 22.0}, m_theme, this);
            head->addWidget(ring, 0, Qt::AlignVCenter);
        } else {
            head->addWidget(new IconWidget(Icon::Play, 28, m_theme.primary, this), 0, Qt::AlignVCenter);
        }
    } else if (m_card.busy) {
        auto* ring = new ProgressRing(clock, scheduler, ProgressRing::Options{.diameter = 22.0}, m_theme, this);
        head->addWidget(ring, 0, Qt::AlignVCenter);
    }
    layout->addLayout(head);

    if (m_card.profile) {
        auto* profile = new RouteProfile(kProfileHeight, this);
        profile->setColor(m_theme.primary);
        profile->setRoute(*m_card.profile);
        layout->addWidget(profile);
    }
    if (!m_card.figures.isEmpty())
        layout->addWidget(plainLabel(m_card.figures, m_theme.readoutFont(13), m_theme.onSurfaceVariant, this));
}

// Accepting the press makes this card receive the matching release and keeps the event from its
// parents. Pressing another button while the left one is held clears the flag, so that left
// release no longer counts as a tap.
void RoutePickerCardView::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

// A tap needs both press and release of the left button, with the release inside the card;
// dragging off the card cancels it. The signal comes last, after the state is reset, because its
// handler may replace all the cards, this one included.
void RoutePickerCardView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tapped && m_card.enabled)
        Q_EMIT clicked();
}

void RoutePickerCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels: across a card 100 wide the
    // path runs from 0.5 to 99.5, and the pen covers exactly the first and the last pixel column.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = m_theme.card;
    if (m_card.enabled && underMouse())
        fill = m_theme.surfaceContainerHighest;
    painter.setPen(QPen(m_card.busy ? m_theme.primary : m_theme.outline, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, kCardRadius, kCardRadius);
}

// The model and the panel owner are children of the page, so they go with it at the latest.
RoutePickerScreen::RoutePickerScreen(RoutePickerModel::Services services, Display display, QWidget* parent) :
    Page(parent),
    m_clock(display.clock),
    m_scheduler(display.scheduler),
    m_snackBars(display.snackBars),
    m_theme(std::move(display.theme)),
    m_model(new RoutePickerModel(std::move(services), this)),
    m_panelOwner(new QWidget(this))
{
    // paintEvent() covers every pixel with the page background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Never shown: it serves only as the owner handed to importGpx(), so that destroying it closes
    // the panel.
    m_panelOwner->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new TitleBar(*this, m_clock, m_scheduler, m_model->title(), m_theme);
    m_title = bar->titleLabel();
    layout->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useCachedScrollBars(*scroll);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(kSideMargin, 8, kSideMargin, 24);
    m_listLayout->setSpacing(12);
    scroll->setWidget(m_list);
    // The page paints its own background; setWidget() turns filling on.
    m_list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    // Connected before start(), so that nothing the model reports is missed. The rebuild() in
    // between shows the cards that are ready without waiting for the circuit model or the
    // catalogue.
    connect(m_model, &RoutePickerModel::changed, this, &RoutePickerScreen::rebuild);
    connect(m_model, &RoutePickerModel::chosen, this, [this](const PickedRoute& route) { finish(route); });
    connect(m_model, &RoutePickerModel::failed, this, &RoutePickerScreen::onFailed);
    rebuild();
    m_model->start();
}

RoutePickerScreen::~RoutePickerScreen() = default;

// Empties the column and fills it from the model. It can run inside a card's own click, for
// example when openCatalogue() marks that card busy.
void RoutePickerScreen::rebuild()
{
    // Cards go later, not now: the card that was just tapped may still be handling its click.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        // The stretch at the end is an item without a widget. takeAt() hands over the item but not
        // its widget, so each is disposed of separately; hiding keeps the old cards from showing
        // among the new ones until they are deleted.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These pointers lead to widgets about to be deleted, so they are dropped before new ones are
    // added.
    m_cards.clear();
    m_heading = nullptr;

    using Kind = RoutePickerCard::Kind;
    const std::optional<QString> heading = m_model->catalogueHeading();
    for (const RoutePickerCard& card : m_model->cards()) {
        // A null m_heading means the heading has not been placed in this pass, so it lands once,
        // right above the first catalogue card. For a circuit, two catalogue routes and the test
        // circuit the order is circuit, heading, both routes, test circuit.
        if (card.kind == Kind::Catalogue && !m_heading && heading) {
            QFont font = m_theme.font(13, QFont::Bold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
            m_heading = plainLabel(heading->toUpper(), font, m_theme.primary, m_list);
            m_heading->setContentsMargins(2, 8, 0, 0);
            m_listLayout->addWidget(m_heading);
            m_heading->show();
        }
        auto* view = new RoutePickerCardView(card, m_clock, m_scheduler, m_theme, m_list);
        // The card is the sender, so this connection ends with it and `view` cannot dangle.
        connect(view, &RoutePickerCardView::clicked, this, [this, view] { onCardClicked(view->card()); });
        m_listLayout->addWidget(view);
        // At once rather than on the layout's queued show, so a card that arrives is there in the next frame.
        view->show();
        m_cards.push_back(view);
    }
    // The list is stretched to at least the viewport's height; this takes up the spare room, so a
    // few cards stay at the top instead of spreading out.
    m_listLayout->addStretch(1);
}

void RoutePickerScreen::onCardClicked(const RoutePickerCard& card)
{
    using Kind = RoutePickerCard::Kind;
    switch (card.kind) {
    case Kind::Circuit3d:
        m_model->chooseCircuit3d();
        break;
    case Kind::Catalogue:
        // The id is a reference into the tapped card view. It stays valid even if this call leads
        // to rebuild(), because the view is deleted only later.
        m_model->openCatalogue(card.catalogueId);
        break;
    case Kind::DemoCircuit:
        m_model->chooseDemoCircuit();
        break;
    case Kind::ImportGpx:
        m_model->importGpx(m_panelOwner);
        break;
    }
}

void RoutePickerScreen::onFailed(const QString& message)
{
    m_snackBars.showSnackBar(SnackBar{.text = message});
}

void RoutePickerScreen::aboutToClose()
{
    // Disposing comes first: whatever the closing panel still reports then reaches a model that
    // drops it. The pointer clears itself when the widget goes, so deleting through it again does
    // nothing.
    m_model->dispose();
    // The file panel belongs to this widget: it closes now, not when the page is deleted later.
    delete m_panelOwner.data();
}

void RoutePickerScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.pageBackground);
}

} // namespace kestrovel
