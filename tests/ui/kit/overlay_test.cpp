/*
 * Drives overlays (bottom sheets, dialogs and message dialogs) on a real 800 by 600 host widget
 * and checks where they sit, what closes them and what their result becomes. A test opens an
 * overlay, keeps the tracked result, finds the Overlay among the host's children and feeds it
 * synthetic mouse or key events. The result holds the content's own answer when the content
 * finishes, and is empty when the overlay is dismissed or its host goes away. Closing takes effect
 * at once, but the widget is destroyed later, so tests that open several overlays in turn flush
 * the deletions between rounds; otherwise findChild could return the previous one.
 */
#include "coro_helpers.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/button.h"
#include "render_output.h"
#include "ui/kit/dialog.h"
#include "ui/kit/navigator.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

// Qt holds back deleteLater() until control returns to an event loop, and these tests start none.
// Sending the DeferredDelete events by hand, with a null receiver standing for all objects,
// destroys closed overlays on the spot.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A sheet content with a fixed height and one button that answers "ok".
class SheetContent : public Page {
public:
    SheetContent()
    {
        auto* layout = new QVBoxLayout(this);
        ok = new QPushButton(QStringLiteral("ok"), this);
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, [this] { finish(QStringLiteral("ok")); });
    }
    QSize sizeHint() const override { return {300, 120}; }
    QPushButton* ok = nullptr;
};

// Gives each test a visible host of 800 by 600; the expected panel rectangles below are computed
// from that size, so changing it means recomputing them.
class OverlayTest : public ::testing::Test {
protected:
    OverlayTest()
    {
        host->resize(800, 600);
        host->show();
    }
    // The destructor body runs before the members go, so pending deletions are carried out while
    // the host still exists. It also works after a test has reset the host, because the flush
    // doesn't use it.
    ~OverlayTest() override { flushDeletes(); }

    // Held by pointer so that a test can destroy the host early, while a sheet is still open on
    // it.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
};

TEST_F(OverlayTest, ABottomSheetSitsAtTheBottomAndAnswersItsContentsResult)
{
    auto* content = new SheetContent;
    auto result = test::track(showBottomSheet<QString>(host.get(), content));
    auto* overlay = host->findChild<Overlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), host->rect());
    // The panel is centred at x = (800 - 640) / 2 = 80, and its top is 600 - 120 = 480, using the
    // content's hinted height with no handle strip added.
    EXPECT_EQ(overlay->panelGeometry(), QRect(80, 480, 640, 120)) << "640 wide at most, centred, on the bottom edge";

    // The new host is narrower than 640, so the panel takes its full width and starts at x = 0;
    // the top becomes 400 - 120 = 280. No event loop has to run in between, as the resize of a
    // visible widget is delivered directly.
    host->resize(500, 400);
    EXPECT_EQ(overlay->panelGeometry(), QRect(0, 280, 500, 120)) << "follows the host's size";

    QTest::mouseClick(content->ok, Qt::LeftButton);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), QStringLiteral("ok"));
    EXPECT_FALSE(overlay->isVisible());
    // The overlay is hidden but still allocated here. The QPointer turns null when the object is
    // destroyed, which lets the test check the deletion without touching a dangling pointer.
    QPointer<Overlay> gone = overlay;
    flushDeletes();
    EXPECT_TRUE(gone.isNull());
}

TEST_F(OverlayTest, ATallSheetIsCappedAtNineSixteenthsOfTheHost)
{
    struct Tall : Page {
        QSize sizeHint() const override { return {300, 2000}; }
    };
    auto result = test::track(showBottomSheet<int>(host.get(), new Tall));
    auto* overlay = host->findChild<Overlay*>();
    ASSERT_NE(overlay, nullptr);
    // Nine sixteenths of 600 is 337.5, and the fraction is dropped. The hinted height of 2000 is
    // far above that, so the cap decides.
    EXPECT_EQ(overlay->panelGeometry().height(), 337);
    // Dismissing completes the result within the call: the value is read straight afterwards,
    // without a flush.
    overlay->dismiss();
    EXPECT_EQ(result.value(), std::nullopt);
}

// Runs both gestures against the four combinations of the two flags, for dialogs and for sheets,
// sixteen rounds in all. As the flags vary independently, a gesture that obeyed the wrong flag
// would fail in the two mixed kinds.
TEST_F(OverlayTest, TheScrimAndEscapeCloseOnlyAsTheKindAllows)
{
    struct Kind {
        const char* name;
        bool closeOnScrimTap;
        bool closeOnEscape;
    };
    const Kind kinds[] = {
        {"info", true, true},
        {"confirmation", false, true},
        {"scrim only", true, false},
        {"must answer", false, false},
    };
    enum class Gesture { ScrimTap, Escape };
    for (const Overlay::Placement placement : {Overlay::Placement::Dialog, Overlay::Placement::BottomSheet}) {
        for (const Kind& kind : kinds) {
            for (const Gesture gesture : {Gesture::ScrimTap, Gesture::Escape}) {
                SCOPED_TRACE(testing::Message() << kind.name << (gesture == Gesture::Escape ? ", escape" : ", scrim")
                                                << (placement == Overlay::Placement::Dialog ? ", dialog" : ", sheet"));
                auto* content = new SheetContent;
                auto result = test::track(showOverlay<QString>(host.get(), content,
                                                               {.placement = placement,
                                                                .closeOnScrimTap = kind.closeOnScrimTap,
                                                                .closeOnEscape = kind.closeOnEscape}));
                auto* overlay = host->findChild<Overlay*>();
                ASSERT_NE(overlay, nullptr);
                // The key is sent to the content rather than the overlay, so the round also covers
                // its way from the page up to the overlay. The click at (5, 5) lands in the
                // overlay's corner, clear of the panel: a sheet on this host starts at x = 80.
                if (gesture == Gesture::Escape)
                    QTest::keyClick(content, Qt::Key_Escape);
                else
                    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
                const bool closes = gesture == Gesture::Escape ? kind.closeOnEscape : kind.closeOnScrimTap;
                ASSERT_EQ(result.done(), closes);
                if (closes) {
                    EXPECT_EQ(result.value(), std::nullopt) << "closed without a result";
                } else {
                    // A tap inside the panel never closes either; the content's own answer still does.
                    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(2, 2));
                    // The point (2, 2) lies in the margin of the content's layout, so the click
                    // hits the page itself and not its ok button.
                    EXPECT_FALSE(result.done());
                    QTest::mouseClick(content->ok, Qt::LeftButton);
                    EXPECT_EQ(result.value(), QStringLiteral("ok"));
                }
                // The overlay must really be gone before the next round, because findChild would
                // otherwise pick up this one instead of the new one.
                flushDeletes();
                EXPECT_EQ(host->findChild<Overlay*>(), nullptr);
            }
        }
    }
}

// Opens a message dialog on a page that a navigator has pushed, and sends Escape either to the
// dialog or to the navigator itself. In both cases the key belongs to the dialog while it is open:
// it closes the dialog if allowed and is otherwise swallowed, but the page stays on top.
TEST_F(OverlayTest, EscapeOnADialogOverAPageNeverClosesThePageBeneath)
{
    struct Case {
        const char* name;
        bool closeOnEscape;
        bool toNavigator;
    };
    for (const Case& c : {Case{"kept, from the dialog", false, false}, Case{"kept, at the navigator", false, true},
                          Case{"closes, from the dialog", true, false}, Case{"closes, at the navigator", true, true}}) {
        SCOPED_TRACE(c.name);
        auto* nav = new Navigator(host.get());
        nav->setRoot(new QLabel(QStringLiteral("hub")));
        // The host has no layout and is already visible, so a child added now must be sized and
        // shown by hand.
        nav->resize(host->size());
        nav->show();
        auto* page = new Page;
        auto pageResult = test::track(nav->push<int>(page));
        auto dialog = test::track(showMessageDialog(
            page, {.actions = {QStringLiteral("Salir")}, .closeOnScrimTap = false, .closeOnEscape = c.closeOnEscape}));
        // The cast gives both branches of the conditional a common type, since Navigator and
        // MessageDialog pointers don't convert to one another. The dialog is looked up below the
        // page, because the page is the widget it was opened on.
        QTest::keyClick(c.toNavigator ? static_cast<QWidget*>(nav) : page->findChild<MessageDialog*>(), Qt::Key_Escape);
        EXPECT_EQ(dialog.done(), c.closeOnEscape);
        EXPECT_FALSE(pageResult.done());
        EXPECT_EQ(nav->top(), page);
        // Removes the closed dialog, so that the next Escape finds the page alone and goes back
        // from it.
        flushDeletes();
        // With the dialog gone, Escape is the navigator's back again.
        if (c.closeOnEscape) {
            QTest::keyClick(nav, Qt::Key_Escape);
            EXPECT_TRUE(pageResult.done());
        }
        // The host lives on through all rounds, so the navigator is deleted by hand. In the kept
        // cases this also takes away the page whose dialog is still open.
        delete nav;
        flushDeletes();
    }
}

// Builds the event by hand so that the test sets its timestamp; drag speed then depends on the
// given numbers and not on how fast the machine runs. Following Qt's convention, a move names no
// button as its cause, and a release no longer lists the released button among those held.
void sendMouse(QWidget* target, QEvent::Type type, QPointF at, quint64 timestamp)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(target, &event);
}

// Presses at `from`, moves by `dy` in ten even steps over `moveMs`, waits `holdMs` and lets go.
void dragSheet(Overlay* overlay, QPointF from, qreal dy, quint64 moveMs, quint64 holdMs = 8)
{
    // Later than the 900 at which the trial drag in the test below ends, so the timestamps an
    // overlay sees keep rising across both drags.
    quint64 t = 1000;
    sendMouse(overlay, QEvent::MouseButtonPress, from, t);
    // For dy = 40 and moveMs = 40 this gives moves of 4 px every 4 ms, from 1004 to 1040.
    // Multiplying before dividing keeps the integer time steps even.
    for (int i = 1; i <= 10; ++i)
        sendMouse(overlay, QEvent::MouseMove, from + QPointF(0, dy * i / 10), t + moveMs * i / 10);
    // The release happens where the last move ended, so a longer hold adds time without distance.
    // That is how a pause after a fast drag is expressed.
    sendMouse(overlay, QEvent::MouseButtonRelease, from + QPointF(0, dy), t + moveMs + holdMs);
}

TEST_F(OverlayTest, DraggingASheetDownPastTheThresholdOrFlingingItClosesIt)
{
    // Distance and speed are tested apart. The 71 and 72 px drags both run at about 0.1 px per ms,
    // so the distance alone separates them, and exactly half the panel height already closes. The
    // short fling covers 40 px at 1 px per ms and closes by speed; the same drag with a 300 ms
    // hold doesn't, and neither does a fast upward one.
    struct Case {
        const char* name;
        qreal dy;
        quint64 moveMs;
        quint64 holdMs;
        bool dragToClose;
        bool closes;
    };
    // The panel is 144 high (120 of content under a 24 high handle strip): a drag closes from 72 down.
    const Case cases[] = {
        {"short slow drag springs back", 50, 500, 8, true, false},
        {"just under the threshold", 71, 700, 8, true, false},
        {"past the threshold", 72, 700, 8, true, true},
        {"long slow drag", 110, 1000, 8, true, true},
        {"short fling", 40, 40, 8, true, true},
        {"fling, then a pause before letting go", 40, 40, 300, true, false},
        {"upward fling", -60, 40, 8, true, false},
        {"no drag to close", 130, 100, 8, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result
            = test::track(showBottomSheet<QString>(host.get(), new SheetContent, {.dragToClose = c.dragToClose}));
        auto* overlay = host->findChild<Overlay*>();
        ASSERT_NE(overlay, nullptr);
        const QRect rest = overlay->panelGeometry();
        EXPECT_EQ(rest.height(), c.dragToClose ? 144 : 120);
        // Twelve pixels down is the middle of the 24 px handle strip. With dragToClose off there
        // is no strip, so the same point lies on the content.
        const QPointF handle(rest.center().x(), rest.top() + 12);

        // A trial drag comes first: 30 px down, then 850 ms without movement before the release.
        // It shows the offset while the finger is still down, and that a sheet which has sprung
        // back can be dragged again.
        sendMouse(overlay, QEvent::MouseButtonPress, handle, 1);
        sendMouse(overlay, QEvent::MouseMove, handle + QPointF(0, 30), 50);
        EXPECT_EQ(overlay->dragOffset(), c.dragToClose ? 30 : 0) << "the sheet follows the finger";
        EXPECT_EQ(overlay->panelGeometry(), rest.translated(0, overlay->dragOffset()));
        sendMouse(overlay, QEvent::MouseButtonRelease, handle + QPointF(0, 30), 900);
        ASSERT_FALSE(result.done()) << "a slow 30 px drag never closes";
        EXPECT_EQ(overlay->panelGeometry(), rest);

        dragSheet(overlay, handle, c.dy, c.moveMs, c.holdMs);
        ASSERT_EQ(result.done(), c.closes);
        if (c.closes) {
            EXPECT_EQ(result.value(), std::nullopt);
        } else {
            EXPECT_EQ(overlay->dragOffset(), 0);
            EXPECT_EQ(overlay->panelGeometry(), rest) << "springs back to rest";
            // A sheet that survived its drag is still open, so it is dismissed here to leave the
            // host empty for the next case.
            overlay->dismiss();
        }
        flushDeletes();
    }
}

TEST_F(OverlayTest, ContentTallerThanTheCapScrolls)
{
    struct Tall : Page {
        QSize sizeHint() const override { return {300, 2000}; }
    };
    struct Case {
        const char* name;
        Overlay::Placement placement;
        bool tall;
    };
    for (const Case& c : {Case{"short sheet", Overlay::Placement::BottomSheet, false},
                          Case{"tall sheet", Overlay::Placement::BottomSheet, true},
                          Case{"tall dialog", Overlay::Placement::Dialog, true}}) {
        SCOPED_TRACE(c.name);
        // The two content types share only the base class, so one branch is cast to Page to give
        // the conditional a type.
        Page* content = c.tall ? static_cast<Page*>(new Tall) : new SheetContent;
        auto result
            = test::track(showOverlay<int>(host.get(), content, {.placement = c.placement, .dragToClose = true}));
        auto* overlay = host->findChild<Overlay*>();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->scrolls(), c.tall);
        QScrollBar* bar = overlay->scrollArea()->verticalScrollBar();
        if (c.tall) {
            EXPECT_EQ(content->height(), 2000) << "the content keeps its own height inside the capped panel";
            EXPECT_GT(bar->maximum(), 0);
            // A value of 500 is within range: content 2000 high inside an overlay 600 high leaves
            // at least 1400 to scroll.
            bar->setValue(500);
            // Both positions are compared in the overlay's coordinates: scrolling by 500 puts the
            // content's top 500 px above the top of the scroll area.
            EXPECT_EQ(content->mapTo(overlay, QPoint(0, 0)).y(), overlay->scrollArea()->geometry().top() - 500);
        } else {
            EXPECT_EQ(bar->maximum(), 0);
        }
        overlay->dismiss();
        EXPECT_EQ(result.value(), std::nullopt);
        flushDeletes();
    }
}

TEST_F(OverlayTest, RendersASheetWithAHandleAndADialog)
{
    struct Info : Page {
        Info()
        {
            auto* layout = new QVBoxLayout(this);
            auto* label = new QLabel(QStringLiteral("Sweet Spot 3x10"), this);
            label->setFont(Theme{}.font(22));
            layout->addWidget(label);
        }
        QSize sizeHint() const override { return {300, 160}; }
    };
    // As the app has it: the theme's palette gives text its colour.
    host->setPalette(themePalette(Theme{}));
    auto sheet = test::track(showBottomSheet<int>(host.get(), new Info, {.dragToClose = true}));
    const QImage sheetImage = host->grab().toImage();
    test::saveRender(sheetImage, QStringLiteral("kit_overlay_sheet"));
    auto* overlay = host->findChild<Overlay*>();
    ASSERT_NE(overlay, nullptr);
    // The panel position is read from the overlay, so the probes below follow the layout. They sit
    // at the same height, in the middle of the handle strip; the second, 60 px from the left edge,
    // must show bare background, which proves that the handle doesn't span the panel.
    const QRect panel = overlay->panelGeometry();
    EXPECT_TRUE(test::near(test::probe(sheetImage, QPointF(panel.center().x(), panel.top() + 12)),
                           Theme{}.onSurfaceVariant, 40))
        << "the handle sits on top of the sheet";
    EXPECT_TRUE(
        test::near(test::probe(sheetImage, QPointF(panel.left() + 60, panel.top() + 12)), Theme{}.sheetBackground, 8));
    // The sheet has to be gone before the dialog opens, as the lookup of the dialog's overlay
    // further down takes the first one found.
    overlay->dismiss();
    flushDeletes();

    auto dialog = test::track(
        showMessageDialog(host.get(), {.title = QStringLiteral("¿Terminar la sesión?"),
                                       .message = QStringLiteral("Se guardará lo recorrido hasta ahora."),
                                       .actions = {QStringLiteral("Cancelar"), QStringLiteral("Terminar")},
                                       .closeOnScrimTap = false}));
    test::saveRender(host->grab().toImage(), QStringLiteral("kit_overlay_dialog"));
    host->findChild<Overlay*>()->dismiss();
    EXPECT_EQ(dialog.value(), std::nullopt);
}

// The title and message carry markup, and findChildren searches the whole dialog, so a label added
// later is held to plain text too. Button indexes start at 0, which makes 1 the second action.
TEST_F(OverlayTest, AMessageDialogShowsOutsideTextAsPlainTextAndAnswersTheButtonIndex)
{
    auto result = test::track(
        showMessageDialog(host.get(), {.title = QStringLiteral("<b>Error</b>"),
                                       .message = QStringLiteral("<i>server</i> said no"),
                                       .actions = {QStringLiteral("Cancelar"), QStringLiteral("Reintentar")}}));
    auto* dialog = host->findChild<MessageDialog*>();
    ASSERT_NE(dialog, nullptr);
    for (QLabel* label : dialog->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    EXPECT_EQ(result.value(), 1);
}

TEST_F(OverlayTest, AMessageDialogsButtonsAreTheKitsOwnFilledOrFlatAndKeyboardAnswersThem)
{
    struct Case {
        const char* what;
        std::optional<int> filled;
        std::vector<ButtonStyle> styles;
    };
    const Case cases[] = {
        {"all flat", std::nullopt, {ButtonStyle::Text, ButtonStyle::Text}},
        {"the answer filled", 1, {ButtonStyle::Text, ButtonStyle::Filled}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = test::track(
            showMessageDialog(host.get(), {.title = QStringLiteral("¿Cerrar sesión?"),
                                           .actions = {QStringLiteral("Cancelar"), QStringLiteral("Cerrar sesión")},
                                           .filledAction = c.filled}));
        auto* dialog = host->findChild<MessageDialog*>();
        ASSERT_NE(dialog, nullptr);
        // Layouts settle through posted LayoutRequest events, and no event loop delivers them
        // here. They are sent by hand so that the button heights are read after the layout has
        // been applied.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(dialog->findChildren<QPushButton*>().isEmpty()) << "no plain Qt push buttons";
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(dialog->button(i), nullptr);
            EXPECT_EQ(dialog->button(i)->style(), c.styles[std::size_t(i)]) << i;
            EXPECT_GE(dialog->button(i)->height(), int(Button::kHeight)) << "the kit's pill height";
        }
        dialog->button(1)->setFocus();
        // Return answers with the focused button, also in the case where no action is filled.
        QTest::keyClick(dialog->button(1), Qt::Key_Return);
        ASSERT_TRUE(result.done());
        EXPECT_EQ(result.value(), 1);
        flushDeletes();
    }
}

TEST_F(OverlayTest, AHostThatGoesAwayEndsItsSheetEmpty)
{
    auto result = test::track(showBottomSheet<QString>(host.get(), new SheetContent));
    // Destroying the host takes the open sheet with it. The result must complete during that
    // destruction, as nothing is flushed before it is checked.
    host.reset();
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), std::nullopt);
}

TEST_F(OverlayTest, ADialogOverASheetEndsWithTheSheetsPage)
{
    auto* content = new SheetContent;
    auto sheet = test::track(showBottomSheet<QString>(host.get(), content));
    auto dialog = test::track(showMessageDialog(content, {.actions = {QStringLiteral("ok")}}));
    // Finishing the sheet's page ends the dialog opened on that page as well. The dialog's result
    // is empty because none of its buttons was pressed, while the sheet keeps the page's answer.
    content->finish(QStringLiteral("done"));
    ASSERT_TRUE(dialog.done());
    EXPECT_EQ(dialog.value(), std::nullopt);
    EXPECT_EQ(sheet.value(), QStringLiteral("done"));
}

} // namespace
