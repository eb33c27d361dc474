/*
 * Checks the card that announces a newer version and the footer that names the running one.
 * Tapping the card puts a link on the clipboard at once, while the message about it arrives
 * through a scheduler, so the tests run the scheduler by hand before they look for the message.
 * Time comes from a fake clock and moves only when a test advances it. The looks are checked by
 * rendering the widgets over the page colour and probing the image.
 */
#include "config.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "ui/kit/fonts.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/views/new_version_notice.h"
#include "ui/views/version_footer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Resizes the widget for good, not just for the picture. Starting from the page colour lets the
// parts that the widget leaves unpainted be told from those it draws.
QImage renderWidget(QWidget& widget, QSize size)
{
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme{}.pageBackground);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Holds a window with a layout, a snack bar host and a scheduler on a fake clock, set up afresh
// for each test. The order of the members matters: the scheduler is built on the clock, and the
// host on the window and the scheduler. Members are destroyed in reverse, so the window goes while
// the scheduler and the clock still exist.
class NewVersionNoticeTest : public ::testing::Test {
protected:
    // Runs once before the first fixture is built, as the theme of each fixture reads the families
    // while its members are initialised.
    static void SetUpTestSuite() { families = loadAppFonts(defaultFontsDir()); }
    static inline FontFamilies families;

    NewVersionNoticeTest()
    {
        window->resize(420, 300);
        new QVBoxLayout(window.get());
        // The clipboard belongs to the whole process, so text from an earlier test could otherwise
        // satisfy a check here.
        QGuiApplication::clipboard()->clear();
    }
    // Carries out pending deleteLater() calls now. The body of a destructor runs before the
    // members go, so widgets deleted here can still reach the scheduler and the window.
    ~NewVersionNoticeTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Adds a card for the given version to the window, with 0.1.0 as the running one. The layout
    // makes it a child of the window, so a test may delete it early but does not have to.
    NewVersionNotice* addNotice(NewVersion newVersion)
    {
        auto* notice = new NewVersionNotice(std::move(newVersion), AppVersion{.version = QStringLiteral("0.1.0")},
                                            *bars, scheduler, theme);
        window->layout()->addWidget(notice);
        window->show();
        notice->show();
        // Lays out at once instead of on a later event, so the card has its final size when a test
        // clicks on its centre.
        window->layout()->activate();
        return notice;
    }

    Theme theme = appTheme(families);
    FakeClock clock;
    FakeScheduler scheduler{clock};
    // Declared before the host, which takes the plain pointer to it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SnackBarHost* bars = new SnackBarHost(window.get(), scheduler);
};

TEST_F(NewVersionNoticeTest, TapCopiesTheLinkOrTheDownloadPage)
{
    struct Case {
        std::optional<QString> url;
        QString copied;
    };
    // A version with its own link copies that link; without one, the general download page is
    // copied instead.
    const Case cases[] = {
        {QStringLiteral("https://kestrovel.app/d/0.2.0.deb"), QStringLiteral("https://kestrovel.app/d/0.2.0.deb")},
        {std::nullopt, config::downloadPage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied.toStdString());
        // Cleared for each case, so that a tap that copies nothing cannot pass on the text of the
        // case before.
        QGuiApplication::clipboard()->clear();
        auto* notice = addNotice({.version = QStringLiteral("0.2.0"), .url = c.url});
        QTest::mouseClick(notice, Qt::LeftButton, {}, notice->rect().center());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
        // The message is not shown during the click but by a task that is due at once.
        scheduler.runDue();
        EXPECT_EQ(bars->currentText(), kLinkCopiedText);
        // Card and message are removed before the next case, which would otherwise find the old
        // message still showing.
        delete notice;
        bars->clearSnackBars();
    }
    // If the page were empty, the second case would also pass with nothing copied, since a cleared
    // clipboard reads as empty too.
    EXPECT_FALSE(config::downloadPage().isEmpty());
}

TEST_F(NewVersionNoticeTest, LinkCopiedShowsForFourSeconds)
{
    auto* notice = addNotice({.version = QStringLiteral("0.2.0")});
    // The card can be used from the keyboard as well: with the focus on it, Space acts like a tap.
    notice->setFocus();
    QTest::keyClick(notice, Qt::Key_Space);
    scheduler.runDue();
    EXPECT_EQ(bars->currentText(), kLinkCopiedText);
    // One millisecond short of the four seconds the message is still there; the next one completes
    // 4,000 ms and removes it.
    scheduler.advance(3999ms);
    EXPECT_EQ(bars->currentText(), kLinkCopiedText);
    scheduler.advance(1ms);
    EXPECT_EQ(bars->currentText(), std::nullopt);
}

TEST_F(NewVersionNoticeTest, NoSnackBarOnceTheCardIsGone)
{
    auto* notice = addNotice({.version = QStringLiteral("0.2.0")});
    QTest::mouseClick(notice, Qt::LeftButton, {}, notice->rect().center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), config::downloadPage()) << "the copy itself happens at once";
    delete notice; // the hub closed before the clipboard write completed
    // The task may still be due after the card is gone and must then do nothing. A waiting count
    // of 0 shows that the message was not queued for later either.
    scheduler.runDue();
    EXPECT_EQ(bars->currentText(), std::nullopt);
    EXPECT_EQ(bars->waitingCount(), 0);
}

TEST_F(NewVersionNoticeTest, CardTextsAndColours)
{
    auto* notice = addNotice({.version = QStringLiteral("0.2.0")});
    const NewVersionNoticeFrame frame = notice->frame();
    EXPECT_EQ(frame.title, QStringLiteral("Hay una versión nueva: 0.2.0"));
    EXPECT_EQ(frame.subtitle, QStringLiteral("Tenés la 0.1.0. Tocá para copiar el link de descarga."));
    // The height follows from the width because the texts can wrap, so the picture is made at the
    // same 360 px.
    const int height = notice->heightForWidth(360);
    EXPECT_NEAR(height - frame.card.height(), kNoticeGapBelow, 1.0) << "a 16 px gap below the card";
    const QImage image = renderWidget(*notice, QSize(360, height));
    test::saveRender(image, QStringLiteral("new_version_notice"));
    EXPECT_TRUE(test::near(test::probe(image, {6, 6}), theme.primaryContainer, 4)) << "card colour";
    // 4 px above the lower edge is well within the gap, where the page must show through.
    EXPECT_TRUE(test::near(test::probe(image, {180, height - 4.0}), theme.pageBackground, 4)) << "the gap";
}

TEST(VersionFooterTest, ShowsTheGivenVersionOrNothing)
{
    struct Case {
        QString version;
        QString shown;
    };
    // A suffix such as +17 is part of the version and is shown as given, while the separate build
    // number 7 does not appear.
    for (const Case& c : {Case{QStringLiteral("0.1.0"), QStringLiteral("v0.1.0")},
                          Case{QStringLiteral("1.4.2+17"), QStringLiteral("v1.4.2+17")}, Case{QString(), QString()}}) {
        VersionFooter footer(AppVersion{.version = c.version, .buildNumber = QStringLiteral("7")});
        EXPECT_EQ(footer.text(), c.shown);
        if (c.shown.isEmpty())
            EXPECT_EQ(footer.sizeHint(), QSize(0, 0)) << "an empty box";
        else
            EXPECT_GT(footer.sizeHint().height(), kVersionFooterGapAbove);
    }
}

TEST(VersionFooterTest, RendersCentredBelowTheGapInMutedType)
{
    const Theme theme;
    VersionFooter footer(AppVersion{.version = QStringLiteral("0.1.0")}, theme);
    const QSize size(200, footer.sizeHint().height());
    const QImage image = renderWidget(footer, size);
    test::saveRender(image, QStringLiteral("version_footer"));
    // The limits start crossed over, so the first drawn pixel sets them, and right stays at -1 if
    // there is none.
    int left = size.width(), right = -1, top = size.height();
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // Any difference from the page counts, so the soft edges of the letters belong to the
            // box around the text too.
            if (image.pixelColor(x, y) != theme.pageBackground) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
            }
        }
    }
    ASSERT_GE(right, 0) << "something drawn";
    EXPECT_GE(top, int(kVersionFooterGapAbove));
    EXPECT_NEAR((left + right) / 2.0, size.width() / 2.0, 2.0) << "centred";
    // 70 % of 255 is 178.5, rounded to 179.
    EXPECT_EQ(versionFooterColour(theme).alpha(), 179);

    VersionFooter none(AppVersion{});
    // Without a version the footer asks for no space, so it is given some here to show that it
    // stays empty even then.
    none.resize(200, 40);
    QImage blank(200, 40, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    none.render(&blank, {}, {}, QWidget::DrawChildren);
    EXPECT_TRUE(test::isBlank(blank));
}

} // namespace
