#include "coro_helpers.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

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

class OverlayTest : public ::testing::Test {
protected:
    OverlayTest()
    {
        host->resize(800, 600);
        host->show();
    }
    ~OverlayTest() override { flushDeletes(); }

    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
};

TEST_F(OverlayTest, ABottomSheetSitsAtTheBottomAndAnswersItsContentsResult)
{
    auto* content = new SheetContent;
    auto result = test::track(showBottomSheet<QString>(host.get(), content));
    auto* overlay = host->findChild<Overlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), host->rect());
    EXPECT_EQ(overlay->panelGeometry(), QRect(80, 480, 640, 120)) << "640 wide at most, centred, on the bottom edge";

    host->resize(500, 400);
    EXPECT_EQ(overlay->panelGeometry(), QRect(0, 280, 500, 120)) << "follows the host's size";

    QTest::mouseClick(content->ok, Qt::LeftButton);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), QStringLiteral("ok"));
    EXPECT_FALSE(overlay->isVisible());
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
    EXPECT_EQ(overlay->panelGeometry().height(), 337);
    overlay->dismiss();
    EXPECT_EQ(result.value(), std::nullopt);
}

TEST_F(OverlayTest, TheScrimAndEscapeDismissOnlyWhenDismissible)
{
    struct Case {
        const char* name;
        bool dismissible;
        bool byEscape;
    };
    for (const Case& c :
         {Case{"scrim tap", true, false}, Case{"escape", true, true}, Case{"scrim tap, not dismissible", false, false},
          Case{"escape, not dismissible", false, true}}) {
        SCOPED_TRACE(c.name);
        auto* content = new SheetContent;
        auto result = test::track(showDialog<QString>(host.get(), content, {.dismissible = c.dismissible}));
        auto* overlay = host->findChild<Overlay*>();
        ASSERT_NE(overlay, nullptr);
        const QRect panel = overlay->panelGeometry();
        EXPECT_EQ(panel.center(), host->rect().center()) << "a dialog is centred";
        if (c.byEscape)
            QTest::keyClick(content, Qt::Key_Escape);
        else
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(result.done(), c.dismissible);
        // A tap inside the panel never dismisses.
        QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(2, 2));
        if (!c.dismissible) {
            EXPECT_FALSE(result.done());
            QTest::mouseClick(content->ok, Qt::LeftButton);
            EXPECT_EQ(result.value(), QStringLiteral("ok"));
        } else {
            EXPECT_EQ(result.value(), std::nullopt);
        }
        flushDeletes();
        EXPECT_EQ(host->findChild<Overlay*>(), nullptr);
    }
}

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

TEST_F(OverlayTest, AHostThatGoesAwayEndsItsSheetEmpty)
{
    auto result = test::track(showBottomSheet<QString>(host.get(), new SheetContent));
    host.reset();
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), std::nullopt);
}

TEST_F(OverlayTest, ADialogOverASheetEndsWithTheSheetsPage)
{
    auto* content = new SheetContent;
    auto sheet = test::track(showBottomSheet<QString>(host.get(), content));
    auto dialog = test::track(showMessageDialog(content, {.actions = {QStringLiteral("ok")}}));
    content->finish(QStringLiteral("done"));
    ASSERT_TRUE(dialog.done());
    EXPECT_EQ(dialog.value(), std::nullopt);
    EXPECT_EQ(sheet.value(), QStringLiteral("done"));
}

} // namespace
