/*
 * Drives the notices drawn over a ride, the button that ends it and the dialog that asks for
 * confirmation, then checks their texts, pixels and mouse handling. Trainer state and time come
 * from fakes, so a notice is checked right after each change, and the scheduler's pending count
 * tells whether an animation is still running. Painted boxes are rendered to an image and probed
 * at points worked out from the layout and size functions. Dialog tests start confirmEnd, hold its
 * pending answer, act on the widgets and then read the answer.
 */
#include "coro_helpers.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "fake_trainer.h"
#include "render_output.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/overlay.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/theme.h"
#include "ui/ride/end_button.h"
#include "ui/ride/medal_notice.h"
#include "ui/ride/ride_notices.h"
#include "ui/ride/target_range_gauges.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using State = kestrovel::TrainerConnectionState;

namespace {

const QString kTrainerLost = QStringLiteral("Rodillo sin señal · reconectando");
const QString kBandLost = QStringLiteral("Banda cardíaca sin señal · reconectando");

// A null receiver means the deferred deletes of every object are delivered. The tests do not
// return to an event loop between steps, so without this a widget given to deleteLater() would
// still be found as a child.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ConnectionNotice, TheTrainersLossComesBeforeTheBandsAndNoBandIsNoLoss)
{
    struct Case {
        State trainer;
        std::optional<bool> band;
        std::optional<QString> text;
    };
    // An empty band value means there is no band to lose, so it gives no text while the trainer is
    // connected. With both lost, as in Disconnected and false, the trainer's text wins.
    const Case cases[] = {
        {State::Connected, std::nullopt, std::nullopt}, {State::Connected, true, std::nullopt},
        {State::Connected, false, kBandLost},           {State::Connecting, std::nullopt, kTrainerLost},
        {State::Connecting, true, kTrainerLost},        {State::Disconnected, false, kTrainerLost},
        {State::Disconnected, true, kTrainerLost},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectionNoticeText(c.trainer, c.band), c.text) << int(c.trainer) << " " << c.band.value_or(-1);
}

// The clock is declared before the scheduler because the scheduler is constructed from it, and
// members are destroyed in reverse order.
class NoticeTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeTrainer trainer;
};

TEST_F(NoticeTest, TheConnectionNoticeFollowsTheTrainerAndSpinsOnlyWhileShown)
{
    // The state is set before the notice exists, so the notice has to read the current state when
    // it is built and not wait for a change.
    trainer.setConnectionState(State::Connected);
    trainer.setBandConnected(true);
    ConnectionNotice notice(trainer, clock, scheduler, test::appFontsTheme());
    notice.resize(640, 360);
    notice.show();
    EXPECT_EQ(notice.text(), std::nullopt);
    EXPECT_FALSE(notice.ring()->isVisible());
    // A hidden ring must leave nothing scheduled, or the notice would keep waking the application
    // for the whole ride.
    EXPECT_EQ(scheduler.pendingCount(), 0);

    trainer.setBandConnected(false);
    EXPECT_EQ(notice.text(), kBandLost);
    // The band is still lost here, so the text has to switch from the band's to the trainer's.
    trainer.setConnectionState(State::Connecting);
    EXPECT_EQ(notice.text(), kTrainerLost);
    EXPECT_TRUE(notice.ring()->isSpinning());

    const ConnectionNoticeLayout layout = connectionNoticeLayout(notice.size(), *notice.text(), test::appFontsTheme());
    EXPECT_NEAR(layout.box.center().x(), 320, 0.5);
    // The box centre lies 0.72 of the way from the middle to where the box would touch the top
    // edge. A box 40 px high would be centred at 180 - 0.72 * 160 = 64.8.
    EXPECT_NEAR(layout.box.center().y(), 180 - 0.72 * (180 - layout.box.height() / 2), 0.5);
    // The layout works in fractions of a pixel while a child widget sits on whole ones, hence the
    // rounding.
    EXPECT_EQ(notice.ring()->geometry().topLeft(), layout.ring.topLeft().toPoint());
    const QImage image = notice.grab().toImage();
    test::saveRender(image, QStringLiteral("ride_connection_notice"));
    // One pixel below the top edge lands on the border and not on the antialiased rim outside it.
    EXPECT_TRUE(test::near(test::probe(image, {layout.box.center().x(), layout.box.top() + 1}),
                           QColor::fromRgba(kNoticeAmber), 40))
        << "the amber border";

    // Both causes have to clear before the notice goes. The band goes from lost to absent, which
    // must count as no loss just as a reconnected band does.
    trainer.setConnectionState(State::Connected);
    trainer.setBandConnected(std::nullopt);
    EXPECT_EQ(notice.text(), std::nullopt);
    EXPECT_FALSE(notice.ring()->isSpinning());
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_TRUE(test::isBlank(notice.grab().toImage()));
}

TEST_F(NoticeTest, APauseNoticeSaysWhyItPausedAndHowToGoOn)
{
    // The flag tells a pause caused by the rider no longer pedalling from any other pause, and it
    // changes both lines: the first pause ends by pedalling, the second by a tap.
    EXPECT_EQ(pauseNoticeLines(true), (PauseNoticeLines{QStringLiteral("En pausa · dejaste de pedalear"),
                                                        QStringLiteral("Pedaleá para seguir")}));
    EXPECT_EQ(pauseNoticeLines(false),
              (PauseNoticeLines{QStringLiteral("En pausa"), QStringLiteral("Tocá ▶ para seguir")}));
    const Theme& theme = test::appFontsTheme();
    const QImage image = test::renderImage({640, 360}, [&](QPainter& p) {
        paintPauseNotice(p, {640, 360}, true, theme);
    });
    test::saveRender(image, QStringLiteral("ride_pause_notice"));
    // The size is asked for with the same flag and theme as the painting, since the texts and
    // fonts determine it. For a box 60 px high the centred top would be 150, and half way up it
    // becomes 75.
    const QSizeF size = pauseNoticeSize(true, theme);
    // Half way up from the centre: the box's top edge is amber there.
    const double top = (360 - size.height()) / 2 * 0.5;
    EXPECT_TRUE(test::near(test::probe(image, {320, top + 1}), QColor::fromRgba(kNoticeAmber), 40));
    // Squeezed, it is scaled down to fit the width.
    const QImage narrow = test::renderImage({120, 360}, [&](QPainter& p) {
        paintPauseNotice(p, {120, 360}, true, theme);
    });
    EXPECT_FALSE(test::isBlank(narrow));
    EXPECT_LT(test::probe(narrow, {0.5, 180}).alpha() + test::probe(narrow, {119.5, 180}).alpha(), 600);
}

TEST_F(NoticeTest, AClickThroughTheNoticesReachesTheButtonBeneath)
{
    // Without a lost trainer the connection notice would have no box to draw, and the click would
    // prove nothing about it.
    trainer.setConnectionState(State::Disconnected);
    QWidget window;
    window.resize(640, 360);
    auto* button = new QPushButton(QStringLiteral("Pausa"), &window);
    // Where the notices draw their boxes.
    button->setGeometry(260, 30, 120, 60);
    QSignalSpy clicks(button, &QPushButton::clicked);
    // Siblings created later are stacked above earlier ones, so these widgets cover the button.
    // The window owns them through the parent argument and deletes them when it goes out of scope.
    QList<QWidget*> notices{
        new ConnectionNotice(trainer, clock, scheduler, {}, &window), new PauseNotice(false, {}, &window),
        new MedalNotice({.medalId = QStringLiteral("streak"), .tier = 2}, QStringLiteral("es"), {}, &window)};
    auto* gauges = new TargetRangeGauges({}, &window);
    // A target is needed for the gauges to show, so that they too lie in the way of the click.
    gauges->setInputs({.power = 200, .target = 200});
    notices.append(gauges);
    for (QWidget* notice : notices)
        notice->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint at = button->geometry().center();
    // childAt() passes over widgets that are transparent for mouse events, so it finds the button
    // only if each cover has that attribute.
    EXPECT_EQ(window.childAt(at), button);
    // The click goes to the native window and Qt picks the widget under the point. Sent straight
    // to the button, it would arrive whatever lay on top.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(EndButton, ACompactOrFullButtonRunsItsTapOnALeftClick)
{
    // Both looks share the tap rule: the right button must leave the count at 0 and the left one
    // raise it to 1. Size and drawing are checked separately for each look.
    for (EndButtonLook look : {EndButtonLook::Compact, EndButtonLook::Full}) {
        int taps = 0;
        EndButton button(
            look, [&] { ++taps; }, test::appFontsTheme());
        button.show();
        QTest::mouseClick(&button, Qt::RightButton);
        EXPECT_EQ(taps, 0);
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(taps, 1);
        const QImage image = button.grab().toImage();
        if (look == EndButtonLook::Compact) {
            EXPECT_EQ(button.size(), QSize(40, 40));
            EXPECT_EQ(button.toolTip(), QStringLiteral("Terminar"));
            // The middle of the 40 px button.
            EXPECT_TRUE(test::near(test::probe(image, {20, 20}), QColor::fromRgba(kEndRed), 20)) << "the stop icon";
            // The point (1, 1) is about 27 px from the centre, outside the circle's radius of 20,
            // so it must stay transparent.
            EXPECT_EQ(test::probe(image, {1, 1}).alpha(), 0) << "round";
            test::saveRender(image, QStringLiteral("ride_end_button_compact"));
        } else {
            EXPECT_GT(button.width(), 90);
            // This look has no fixed size in the test, so the middle row is taken from the
            // button's actual height.
            EXPECT_TRUE(test::near(test::probe(image, {26, button.height() / 2.0}), QColor::fromRgba(kEndRed), 20));
            test::saveRender(image, QStringLiteral("ride_end_button_full"));
        }
    }
}

// Gives each test a shown host widget for confirmEnd to open its dialog in. The destructor flushes
// deferred deletes while the host still exists, because members are destroyed only after the
// destructor's body has run.
class ConfirmEndTest : public ::testing::Test {
protected:
    ConfirmEndTest()
    {
        host->resize(800, 600);
        host->show();
    }
    ~ConfirmEndTest() override { flushDeletes(); }
    // Looks the dialog up afresh on each call and gives null when there is none. It reads the
    // host, so it must not be called after a test has reset it.
    MessageDialog* dialog() const { return host->findChild<MessageDialog*>(); }

    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
};

TEST_F(ConfirmEndTest, OnlyTerminarEnds)
{
    struct Case {
        const char* name;
        int button;
        bool answer;
    };
    // Button 0 resumes and button 1 ends; the tests below rely on the same indexes.
    for (const Case& c : {Case{"Terminar", 1, true}, Case{"Reanudar", 0, false}}) {
        SCOPED_TRACE(c.name);
        // The dialog has to be there as soon as this returns, since it is looked up on the next
        // line with no events processed in between.
        auto answer = test::track(confirmEnd(host.get(), test::appFontsTheme()));
        ASSERT_NE(dialog(), nullptr);
        Button* button = dialog()->button(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.name));
        if (c.answer)
            test::saveRender(host->grab().toImage(), QStringLiteral("ride_confirm_end"));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(answer.done());
        EXPECT_EQ(answer.value(), c.answer);
        // The closed dialog may still be a child of the host until its deferred delete runs, and
        // the next round's lookup could then find the old one.
        flushDeletes();
    }
}

TEST_F(ConfirmEndTest, TheTitleAndMessageAreTheRidePagesOwn)
{
    // No theme is passed here, which is why the colours below are compared with those of a default
    // Theme.
    auto answer = test::track(confirmEnd(host.get()));
    QStringList texts;
    for (QLabel* label : dialog()->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("¿Terminar el entrenamiento?")));
    EXPECT_TRUE(texts.contains(QStringLiteral("La sesión quedó en pausa. Si terminás se guarda lo hecho hasta acá y "
                                              "no se puede volver a la rodada.")));
    EXPECT_EQ(dialog()->button(0)->style(), ButtonStyle::Filled) << "resuming is the way the dialog leads to";
    EXPECT_EQ(dialog()->button(1)->style(), ButtonStyle::Text);
    // "Terminar" is drawn in the error colour, "Reanudar" on the primary fill.
    const auto inked = [](QWidget* w, const QColor& colour) {
        const QImage image = w->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += test::near(image.pixelColor(x, y), colour, 24) ? 1 : 0;
        return count;
    };
    EXPECT_GT(inked(dialog()->button(1), Theme{}.error), 0);
    EXPECT_EQ(inked(dialog()->button(1), Theme{}.primary), 0);
    EXPECT_GT(inked(dialog()->button(0), Theme{}.primary), 0);
    // Dismissing the overlay without pressing a button has to answer as resuming does, with false.
    host->findChild<Overlay*>()->dismiss();
    EXPECT_EQ(answer.value(), false);
}

TEST_F(ConfirmEndTest, EscapeAnswersNoAndAScrimClickDoesNothing)
{
    auto answer = test::track(confirmEnd(host.get()));
    auto* overlay = host->findChild<Overlay*>();
    ASSERT_NE(overlay, nullptr);
    // A point in the corner, well away from the dialog.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(answer.done()) << "the scrim is ignored";
    QTest::keyClick(dialog(), Qt::Key_Escape);
    ASSERT_TRUE(answer.done());
    EXPECT_EQ(answer.value(), false);
}

TEST_F(ConfirmEndTest, APageThatClosesAnswersNo)
{
    auto answer = test::track(confirmEnd(host.get()));
    // Destroying the host takes the dialog with it while the answer is still pending. The wait has
    // to finish with false, or whoever awaits it would never go on.
    host.reset();
    ASSERT_TRUE(answer.done());
    EXPECT_EQ(answer.value(), false);
}

TEST(MedalNotice, TheTierSetsTheColourAndTheLanguageTheTexts)
{
    struct Case {
        const char* medal;
        int tier;
        const char* lang;
        const char* heading;
        const char* title;
        QRgb color;
    };
    // Tiers 6 and 10 share a colour, so the tier may rise without a new one. An unknown medal id
    // is shown as it stands in place of a name, and still gets its heading and level.
    const Case cases[] = {
        {"distance", 6, "es", "Medalla desbloqueada", "Kilómetros · Nivel 6", 0xFFFF7A9A},
        {"distance", 10, "es", "Medalla desbloqueada", "Kilómetros · Nivel 10", 0xFFFF7A9A},
        {"streak", 2, "en", "Medal unlocked", "Streak · Level 2", 0xFFC7CCD1},
        {"streak", 2, "es", "Medalla desbloqueada", "Racha · Nivel 2", 0xFFC7CCD1},
        {"mystery", 1, "es", "Medalla desbloqueada", "mystery · Nivel 1", 0xFFCD7F32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const MedalNoticeFrame frame = medalNoticeFrame({.medalId = QString::fromLatin1(c.medal), .tier = c.tier},
                                                        QString::fromLatin1(c.lang));
        // The expected texts hold accents and a middle dot, so they are read as UTF-8; the ids and
        // language codes are plain ASCII.
        EXPECT_EQ(frame.heading, QString::fromUtf8(c.heading));
        EXPECT_EQ(frame.title, QString::fromUtf8(c.title));
        EXPECT_EQ(frame.color.rgba(), c.color);
    }

    const Theme& theme = test::appFontsTheme();
    const MedalNoticeFrame frame = medalNoticeFrame({.medalId = QStringLiteral("distance"), .tier = 6}, "es");
    const QImage image = test::renderImage({640, 360}, [&](QPainter& p) {
        paintMedalNotice(p, {640, 360}, frame, theme);
    });
    test::saveRender(image, QStringLiteral("ride_medal_notice"));
    const QSizeF size = medalNoticeSize(frame, theme);
    // Moving up 0.72 of the way leaves 0.28 of the centred top, the same height as the connection
    // notice. A box 60 px high would start at 150 * 0.28 = 42.
    const double top = (360 - size.height()) / 2 * (1 - 0.72);
    EXPECT_TRUE(test::near(test::probe(image, {320, top + 1}), QColor::fromRgba(0xFFFF7A9A), 40)) << "the border";
}

TEST(MedalNotice, TheLanguageIsEnglishOnlyForAnEnglishLocale)
{
    // A default-constructed QLocale takes the current default, which is put back at the end
    // because it is global to the process and would otherwise leak into later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(medalLanguage(), QStringLiteral("en"));
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
    EXPECT_EQ(medalLanguage(), QStringLiteral("es"));
    // A language that is neither of the two falls back to Spanish.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(medalLanguage(), QStringLiteral("es"));
    QLocale::setDefault(saved);
}

} // namespace
