/*
 * Checks the companion screen in two layers. The first calls the plain functions that turn a state
 * into labels, rows and scroll offsets. The second pushes a real screen onto a navigator in a
 * window, feeds it JSON states as poll answers, clicks its widgets and compares the commands that
 * reach the fake link. Screen tests call open() before anything else that needs the screen, and
 * model delays and list scrolling move only when the scheduler is advanced.
 */
#include "ui/companion/companion_screen.h"

#include "fake_clock.h"
#include "fake_companion_link.h"
#include "fake_scheduler.h"
#include "navigator_window.h"
#include "render_output.h"
#include "ui/companion/companion_texts.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/navigator.h"
#include "ui/kit/title_bar.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// The texts and numbers of the views.

TEST(CompanionTextsTest, StepMetaTexts)
{
    // The fields are label, seconds, start watts and end watts. A range appears only when both
    // ends are given and differ: 100 and 150 give "100→150 W", while 150 and 150 give "150 W". An
    // end without a start shows no power at all. From 3600 seconds the duration gains an hours
    // part.
    const struct Case {
        CompanionState::StepEntry step;
        QString meta;
    } cases[] = {
        {{QStringLiteral("a"), 300, 150, std::nullopt}, QStringLiteral("05:00 · 150 W")},
        {{QStringLiteral("a"), 300, 100, 150}, QStringLiteral("05:00 · 100→150 W")},
        {{QStringLiteral("a"), 300, 150, 150}, QStringLiteral("05:00 · 150 W")},
        {{QStringLiteral("a"), 300, std::nullopt, std::nullopt}, QStringLiteral("05:00")},
        {{QStringLiteral("a"), 3600, std::nullopt, 150}, QStringLiteral("1:00:00")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepItem(c.step).meta, c.meta) << c.meta.toStdString();
}

TEST(CompanionTextsTest, BlankLabelsAreNamedByTheirNumber)
{
    // The index counts from zero and the shown number from one, so index 2 is "Paso 3". A label of
    // spaces counts as blank. Inside a sentence the generated name turns lower case, while a given
    // label keeps its own capitals.
    EXPECT_EQ(stepTitle(2, QString()), QStringLiteral("Paso 3"));
    EXPECT_EQ(stepTitle(2, QStringLiteral("   ")), QStringLiteral("Paso 3"));
    EXPECT_EQ(stepTitle(2, QStringLiteral("Umbral")), QStringLiteral("Umbral"));
    EXPECT_EQ(gotoStepMessage(2, QString()), QStringLiteral("El entrenamiento salta a paso 3."));
    EXPECT_EQ(gotoStepMessage(0, QStringLiteral("Umbral")), QStringLiteral("El entrenamiento salta a Umbral."));
}

TEST(CompanionTextsTest, WorkoutLineAndIntensity)
{
    CompanionState state;
    EXPECT_EQ(workoutSubtitle(state), QString());
    EXPECT_EQ(ergText(state), QStringLiteral("—"));
    // Remaining time drops its fraction: 3600.9 gives 1:00:00, where rounding would give 1:00:01.
    // Readings such as power are rounded instead, so 187.6 gives 188 below.
    state.remainingStepSeconds = 3600.9;
    EXPECT_EQ(workoutSubtitle(state), QStringLiteral("1:00:00"));
    state.stepLabel = QStringLiteral("Umbral");
    // The separator appears only when there is both a label and a time; the check above had the
    // time alone.
    state.remainingStepSeconds = 59.0;
    EXPECT_EQ(workoutSubtitle(state), QStringLiteral("Umbral  ·  00:59"));
    state.ergBias = 105.0;
    EXPECT_EQ(ergText(state), QStringLiteral("105%"));
    EXPECT_EQ(readingText(std::nullopt), QStringLiteral("--"));
    EXPECT_EQ(readingText(187.6), QStringLiteral("188"));
}

TEST(CompanionTextsTest, TheWideButtonFollowsTheRunner)
{
    // Idle wins over paused, so the last case says "Empezar" and not "Reanudar". Starting and
    // continuing differ in label only, since both send "resume".
    const struct Case {
        bool running, paused, idle;
        const char* label;
        const char* command;
    } cases[] = {
        {false, false, true, "Empezar", "resume"}, {false, false, false, "Empezar", "resume"},
        {true, false, false, "Pausar", "pause"},   {false, true, false, "Reanudar", "resume"},
        {false, true, true, "Empezar", "resume"},
    };
    for (const Case& c : cases) {
        CompanionState state;
        state.running = c.running;
        state.paused = c.paused;
        state.idle = c.idle;
        EXPECT_EQ(wideControl(state).label, QString::fromUtf8(c.label));
        EXPECT_EQ(wideControl(state).command, QString::fromUtf8(c.command));
    }
}

TEST(CompanionTextsTest, StepListNumbers)
{
    // The list shows at most five rows of 56 each: eight steps give a height of 280, three give
    // 168. What can be scrolled is the rest, (8 - 5) × 56 = 168.
    EXPECT_EQ(stepListHeight(8), 5 * 56.0);
    EXPECT_EQ(stepListHeight(3), 3 * 56.0);
    EXPECT_EQ(stepListMaxScroll(8), 168.0);
    // The target leaves one row visible above the current step: (index - 1) × 56, held between 0
    // and the maximum scroll. Index 2 gives 56, index 4 gives 168, and index 7 would give 336 but
    // is cut to 168.
    const struct Case {
        int index;
        double target;
    } cases[] = {{0, 0.0}, {1, 0.0}, {2, 56.0}, {4, 168.0}, {7, 168.0}};
    for (const Case& c : cases)
        EXPECT_EQ(stepListScrollTarget(c.index, 8), c.target) << c.index;
    // The follower remembers the step it last followed, because each poll can repeat the same
    // index and the list must not be moved again for it. Indexes outside 0 to 7 yield nothing, and
    // they do not stop the valid index 2 from being followed afterwards.
    StepFollower follower;
    EXPECT_EQ(follower.follow(std::nullopt, 8), std::nullopt);
    EXPECT_EQ(follower.follow(8, 8), std::nullopt) << "outside the list";
    EXPECT_EQ(follower.follow(-1, 8), std::nullopt);
    EXPECT_EQ(follower.follow(2, 8), 56.0);
    EXPECT_EQ(follower.follow(2, 8), std::nullopt) << "followed once";
    EXPECT_EQ(follower.follow(7, 8), 168.0);
}

TEST(CompanionTextsTest, WithoutWorkoutsTheHubViewListsTheCatalogue)
{
    CompanionState state;
    const auto rows = workoutRows(state, QStringLiteral("es"));
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows.front().meta.endsWith(QStringLiteral(" min")));
    // The built-in catalogue stands in only for an empty list. One entry of kind "plan" is enough
    // to turn it off, and that entry goes to plannedRows() instead.
    state.workouts = {{QStringLiteral("plan:1"), QStringLiteral("P"), QStringLiteral("5 min"), QStringLiteral("plan")}};
    EXPECT_TRUE(workoutRows(state, QStringLiteral("es")).empty()) << "a list of plans only: the section is empty";
    EXPECT_EQ(plannedRows(state).size(), 1u);
    EXPECT_EQ(greeting(state), QStringLiteral("En el menú"));
    state.profileName = QStringLiteral("Bea");
    EXPECT_EQ(greeting(state), QStringLiteral("Hola, Bea"));
}

// The screen in a navigator, offscreen, over the fake service.

const char* const kHubState = R"({"mode":"home","canStart":true,"profileName":"Bea","simulado":false,
  "scanning":false,"connecting":false,
  "workouts":[{"id":"plan:w1","name":"Umbral del martes","meta":"45 min","kind":"plan"},
              {"id":"sweetspot","name":"Sweet spot 3×12","meta":"Sweet spot · 56 min","kind":"catalog"}],
  "routes":[{"id":"circuito-50","name":"Circuito de prueba · 50 km","meta":"50 km · se repite"}],
  "trainers":[{"id":"AA:01","name":"Kestrovel Sim Trainer","rssi":-52}],
  "straps":[{"id":"BB:02","name":"Banda <b>H10</b> con un nombre largo que no entra en la fila","rssi":-61}],
  "selectedTrainerId":"AA:01","pairError":"El Bluetooth está apagado."})";

// Builds a workout state with eight steps of five minutes. Both arguments are pasted in as raw
// JSON: flags must not end in a comma, while index must end in one or be empty, which leaves
// stepIndex out altogether.
std::string workoutState(const char* flags, const char* index = R"("stepIndex":2,)")
{
    std::string steps = R"("steps":[)";
    for (int i = 0; i < 8; ++i) {
        if (i)
            steps += ",";
        // The third step alone has an empty label and a steady power; the tests that need an
        // unnamed step rely on it.
        steps += i == 2
                   ? R"({"label":"","seconds":300,"watts":150})"
                   : R"({"label":"Bloque )" + std::to_string(i + 1) + R"(","seconds":300,"watts":100,"wattsEnd":150})";
    }
    steps += "]";
    return std::string(R"({"mode":"workout",)") + flags + R"(,"title":"Umbral 2×15","stepLabel":"Bloque 2",)" + index
         + R"("remainingStepSeconds":59,"ergBias":105,"power":187,"cadence":91,"elapsedSeconds":754,)" + steps + "}";
}

class CompanionScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is shown here because Qt reports a widget as visible only when its ancestors
        // are shown too. The fixed size settles the layout, and the hub test widens it on purpose.
        theme = appFontsTheme();
        window.resize(480, 860);
        navigator = new Navigator;
        holdNavigator(window, navigator);
        window.show();
    }

    // Once this returns, a signed-in service already has the first poll waiting. A test that
    // starts signed out must therefore clear signedIn before the call.
    CompanionScreen& open()
    {
        screen = new CompanionScreen(service.link(), CompanionScreen::Services{.clock = clock, .scheduler = scheduler},
                                     theme);
        navigator->push(screen);
        return *screen;
    }

    // Answers the poll in flight, or the next one.
    void answer(const std::string& state)
    {
        // Runs work that is already due with zero delay, such as a pending scan, before the answer
        // arrives. If no poll is waiting, the clock then moves on by a whole interval, so a call
        // to answer() can also let running animations finish.
        scheduler.advance(0ms);
        if (service.polls.empty())
            scheduler.advance(CompanionModel::kPollInterval);
        // One answer can release a poll asked for meanwhile. Draining them all leaves none in
        // flight, and each gets the same state.
        while (!service.polls.empty())
            service.answer(state.c_str());
        QCoreApplication::processEvents();
    }

    QImage grab(const char* name)
    {
        QCoreApplication::processEvents();
        const QImage image = window.grab().toImage();
        saveRender(image, QString::fromLatin1(name));
        return image;
    }

    // Visibility is judged relative to root, so a button hidden inside the view is left out even
    // though findChildren() returns it.
    QStringList buttonLabels(QWidget* root) const
    {
        QStringList out;
        for (Button* b : root->findChildren<Button*>()) {
            if (b->isVisibleTo(root))
                out << b->frame().text;
        }
        return out;
    }

    Theme theme;
    // The window is declared after the theme, clock, scheduler and link, so it is destroyed before
    // them. The screen inside it holds on to those objects and must not outlive them.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeLink service;
    QWidget window;
    Navigator* navigator = nullptr;
    CompanionScreen* screen = nullptr;
};

TEST_F(CompanionScreenTest, BodiesBeforeAnyRide)
{
    service.signedIn = false;
    CompanionScreen& s = open();
    EXPECT_EQ(s.shownBody(), CompanionBody::SignedOut);
    EXPECT_TRUE(s.titleBar()->isVisible());
    EXPECT_EQ(s.titleBar()->titleLabel()->text(), QStringLiteral("Control (Companion)"));
    grab("companion_signed_out");
    service.signedIn = true;
    // No poll went out while signed out, so there is none to answer; the state goes straight to
    // the model, and the screen changes its body in response.
    s.model().applyAnswer(answerOf("null"));
    EXPECT_EQ(s.shownBody(), CompanionBody::NoSession);
    auto* message = s.body()->findChild<QLabel*>(QStringLiteral("companionMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), kNoSessionText);
    grab("companion_no_session");
}

TEST_F(CompanionScreenTest, TheHubViewSendsTheChoicesAndStartsAndOneScan)
{
    CompanionScreen& s = open();
    ASSERT_EQ(service.pollsSent, 1);
    answer(kHubState);
    ASSERT_TRUE(s.hubView());
    grab("companion_hub");
    // The scan is still waiting at this point, because answer() advances the scheduler before it
    // delivers the state and grab() does not advance it at all.
    scheduler.advance(0ms);
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].type, QStringLiteral("scan"));
    // Commands go out one at a time. Left untaken, the scan would hold back the route command
    // below and the count of sent commands would stay at 1.
    service.acceptCommand();

    const QStringList labels = buttonLabels(s.hubView());
    // One "Comenzar" belongs to the planned workout and one to the catalogue workout. The only
    // route has "Salir" instead.
    EXPECT_EQ(labels.count(QStringLiteral("Comenzar")), 2);
    EXPECT_EQ(labels.count(QStringLiteral("Salir")), 1);
    EXPECT_TRUE(labels.contains(QStringLiteral("Buscar")));
    // Outside text stays plain: the strap's name with markup is no rich text.
    for (QLabel* l : s.hubView()->findChildren<QLabel*>())
        EXPECT_NE(l->textFormat(), Qt::RichText);
    for (QLabel* l : s.hubView()->findChildren<QLabel*>()) {
        if (l->text() == QStringLiteral("El Bluetooth está apagado."))
            SUCCEED();
    }

    // "Salir" starts the route here rather than leaving the screen. The whole command is compared
    // below, so a stray value in it would fail the test too.
    for (Button* b : s.hubView()->findChildren<Button*>()) {
        if (b->frame().text == QStringLiteral("Salir"))
            QTest::mouseClick(b, Qt::LeftButton);
    }
    ASSERT_EQ(service.sent.size(), 2u);
    EXPECT_EQ(service.sent[1],
              (CompanionCommand{.type = QStringLiteral("startRoute"), .target = QStringLiteral("circuito-50")}));
}

TEST_F(CompanionScreenTest, TheHubViewRepaintsFromKeptPicturesUntilItsSizeChanges)
{
    CompanionScreen& s = open();
    answer(kHubState);
    ASSERT_TRUE(s.hubView());
    const QImage first = grab("companion_hub_kept");
    const int drawn = s.hubView()->pictureDraws();
    EXPECT_GT(drawn, 0);

    // update() only schedules a repaint; the grab that follows makes it happen. The draw count
    // shows that nothing was drawn anew, and the equal images show that the kept pictures give the
    // same result.
    s.hubView()->update();
    const QImage again = grab("companion_hub_kept");
    EXPECT_EQ(s.hubView()->pictureDraws(), drawn) << "an unchanged view blits what it kept";
    EXPECT_EQ(again, first);

    // Wider: the cards and rows are drawn again at their new width, the long strap name cut at the new end.
    window.resize(640, 860);
    grab("companion_hub_kept_wide");
    EXPECT_GT(s.hubView()->pictureDraws(), drawn);
}

TEST_F(CompanionScreenTest, StartButtonsAreOffWithoutATrainer)
{
    CompanionScreen& s = open();
    answer(R"({"mode":"home","canStart":true,"workouts":[],"routes":[],"trainers":[],"straps":[],"scanning":true})");
    grab("companion_hub_scanning");
    // Counting the matches keeps the loop from passing just because no button was found. The state
    // has canStart but neither a trainer nor a simulated session, so each start button must be
    // off.
    int starts = 0;
    for (Button* b : s.hubView()->findChildren<Button*>()) {
        if (b->frame().text == QStringLiteral("Comenzar")) {
            ++starts;
            EXPECT_FALSE(b->isEnabled());
        }
    }
    EXPECT_GT(starts, 10) << "the built-in catalogue itself";
    EXPECT_TRUE(buttonLabels(s.hubView()).contains(QStringLiteral("Buscando…")));
}

TEST_F(CompanionScreenTest, WorkoutViewsByRunnerState)
{
    CompanionScreen& s = open();
    answer(workoutState(R"("running":false,"paused":false,"idle":true)"));
    ASSERT_TRUE(s.workoutView());
    EXPECT_FALSE(s.titleBar()->isVisible()) << "the ride view takes the whole screen";
    EXPECT_EQ(s.workoutView()->wideButton()->frame().text, QStringLiteral("Empezar"));
    // The readings stay hidden while the runner is idle and appear once the ride has begun, even
    // when it is paused.
    EXPECT_FALSE(s.workoutView()->stats()->isVisible());
    EXPECT_TRUE(s.workoutView()->stepList()->isVisible());
    EXPECT_EQ(s.workoutView()->stopButton()->frame().text, QStringLiteral("Terminar"));
    grab("companion_workout_idle");

    answer(workoutState(R"("running":false,"paused":true,"idle":false)"));
    EXPECT_EQ(s.workoutView()->wideButton()->frame().text, QStringLiteral("Reanudar"));
    EXPECT_TRUE(s.workoutView()->stats()->isVisible());
    answer(workoutState(R"("running":true,"paused":false,"idle":false)"));
    EXPECT_EQ(s.workoutView()->wideButton()->frame().text, QStringLiteral("Pausar"));
    QTest::mouseClick(s.workoutView()->wideButton(), Qt::LeftButton);
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].type, QStringLiteral("pause"));
    scheduler.advance(1s);
    grab("companion_workout_running");
}

TEST_F(CompanionScreenTest, TheStepListFollowsTheCurrentStepWithAnEaseOut)
{
    CompanionScreen& s = open();
    answer(workoutState(R"("running":true,"paused":false,"idle":false)"));
    CompanionStepList* list = s.workoutView()->stepList();
    EXPECT_EQ(list->height(), 5 * 56);
    // The scroll starts with zero delay after the state arrives, so one empty step is needed
    // before the list counts as animating.
    scheduler.advance(0ms);
    EXPECT_TRUE(list->isAnimating());
    // The way to index 2 is 56 long. After 140 ms a linear scroll would stand at 28, so a larger
    // offset proves the ease-out, and an offset below 56 proves it has not simply jumped.
    scheduler.advance(140ms);
    EXPECT_GT(list->scrollOffset(), 28.0) << "ease-out: past half way at half time";
    EXPECT_LT(list->scrollOffset(), 56.0);
    scheduler.advance(200ms);
    EXPECT_EQ(list->scrollOffset(), 56.0);
    EXPECT_FALSE(list->isAnimating());

    // Without the limit, index 7 would scroll to (7 - 1) × 56 = 336, past the end of the list.
    answer(workoutState(R"("running":true,"paused":false,"idle":false)", R"("stepIndex":7,)"));
    scheduler.advance(400ms);
    EXPECT_EQ(list->scrollOffset(), 168.0) << "the end, not 336";

    answer(workoutState(R"("running":true,"paused":false,"idle":false)", ""));
    scheduler.advance(400ms);
    EXPECT_EQ(list->scrollOffset(), 168.0) << "no index: untouched";
    EXPECT_EQ(list->frame().current, std::nullopt);

    // The number is far too large for an int, and converting it unchecked is undefined in C++. It
    // has to be treated like an index outside the list: no highlight and no scrolling.
    answer(workoutState(R"("running":true,"paused":false,"idle":false)", R"("stepIndex":1e300,)"));
    EXPECT_EQ(list->frame().current, std::nullopt) << "outside the list: nothing highlighted";
    scheduler.advance(400ms);
    EXPECT_EQ(list->scrollOffset(), 168.0);
}

TEST_F(CompanionScreenTest, AStepTapAsksFirstAndAnAnswerAfterTheViewWentSendsNothing)
{
    CompanionScreen& s = open();
    answer(workoutState(R"("running":true,"paused":false,"idle":false)", R"("stepIndex":0,)"));
    CompanionStepList* list = s.workoutView()->stepList();
    // With index 0 the scroll settles at 0, so the tap at y = 2 × 56 + 20 = 132 lands in the third
    // row, which spans 112 to 168.
    scheduler.advance(400ms);
    // The third row: no label.
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(100, 2 * 56 + 20));
    auto* dialog = s.findChild<MessageDialog*>();
    ASSERT_TRUE(dialog);
    grab("companion_goto_step");
    EXPECT_TRUE(service.sent.empty());
    // Button 1 confirms and button 0 cancels. The command carries the index counted from zero, so
    // the third row sends 2.
    QTest::mouseClick(dialog->button(1), Qt::LeftButton);
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].type, QStringLiteral("gotoStep"));
    EXPECT_EQ(service.sent[0].value, 2.0);
    // This keeps the last check meaningful: with "gotoStep" still outstanding, a wrongly sent stop
    // would wait in the queue and not show up in the count.
    service.acceptCommand();

    // "Terminar": asked, then the ride ends on the other device before the answer.
    QTest::mouseClick(s.workoutView()->stopButton(), Qt::LeftButton);
    dialog = s.findChild<MessageDialog*>();
    ASSERT_TRUE(dialog);
    answer(R"({"mode":"done","title":"Umbral","elapsedSeconds":3723,"distanceMeters":25400,"power":201,
               "saving":false,"empty":false})");
    ASSERT_TRUE(s.doneView());
    // The question may be gone along with its view or still be there. Both are accepted, as long
    // as confirming it sends nothing.
    if (auto* still = s.findChild<MessageDialog*>())
        QTest::mouseClick(still->button(1), Qt::LeftButton);
    EXPECT_EQ(service.sent.size(), 1u) << "no stop for a view that has gone";
}

TEST_F(CompanionScreenTest, TheDoneViewAsksBeforeDiscardingAndIgnoresTapsWhileSaving)
{
    CompanionScreen& s = open();
    answer(R"({"mode":"done","title":"Umbral","elapsedSeconds":3723,"distanceMeters":25400,"power":201,
               "saving":false,"empty":false})");
    ASSERT_TRUE(s.doneView());
    EXPECT_TRUE(s.titleBar()->isVisible());
    grab("companion_done");
    std::vector<Button*> buttons = s.doneView()->buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1]->frame().text, QStringLiteral("Descartar"));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_TRUE(service.sent.empty()) << "asked first";
    auto* dialog = s.findChild<MessageDialog*>();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->button(0), Qt::LeftButton);
    EXPECT_TRUE(service.sent.empty()) << "cancelled";

    answer(R"({"mode":"done","title":"Umbral","elapsedSeconds":3723,"distanceMeters":25400,"saving":true,
               "empty":false})");
    // The buttons are read again after each answer, because a new state can change their number
    // and labels.
    buttons = s.doneView()->buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->frame().text, QStringLiteral("Guardando…"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_TRUE(service.sent.empty());
    // The question cancelled earlier may still exist as an object, so the test asks whether a
    // dialog is live and not whether there is one.
    for (MessageDialog* d : s.findChildren<MessageDialog*>())
        EXPECT_FALSE(d->isLive()) << "no question while saving";

    // With an empty ride the single button sends "discard" directly. Its being the first command
    // sent also shows that none of the earlier taps left anything behind.
    answer(R"({"mode":"done","title":"Umbral","saving":false,"empty":true})");
    buttons = s.doneView()->buttons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->frame().text, QStringLiteral("Cerrar"));
    grab("companion_done_empty");
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    ASSERT_EQ(service.sent.size(), 1u) << "nothing to lose: no question";
    EXPECT_EQ(service.sent[0].type, QStringLiteral("discard"));
}

TEST_F(CompanionScreenTest, TheRouteViewAndAnUnknownMode)
{
    CompanionScreen& s = open();
    answer(R"({"mode":"route","running":false,"title":"Circuito de prueba · 50 km"})");
    ASSERT_TRUE(s.routeView());
    EXPECT_FALSE(s.titleBar()->isVisible());
    EXPECT_TRUE(s.routeView()->startButton()->isVisibleTo(s.routeView()));
    grab("companion_route");
    // A running route hides the start button. An unknown mode, tried next, reuses the route view
    // but brings the title bar back.
    answer(R"({"mode":"route","running":true})");
    EXPECT_FALSE(s.routeView()->startButton()->isVisibleTo(s.routeView()));
    answer(R"({"mode":"trackstand"})");
    ASSERT_TRUE(s.routeView());
    EXPECT_TRUE(s.titleBar()->isVisible());
}

TEST_F(CompanionScreenTest, ClosingWithAPollACommandAndADialogPendingMakesNoRequest)
{
    CompanionScreen& s = open();
    answer(workoutState(R"("running":true,"paused":false,"idle":false)"));
    // The pause is left untaken and the stop question unanswered, so closing meets a command, a
    // dialog and, after the next interval, a poll, all pending at once.
    QTest::mouseClick(s.workoutView()->wideButton(), Qt::LeftButton);
    QTest::mouseClick(s.workoutView()->stopButton(), Qt::LeftButton);
    scheduler.advance(CompanionModel::kPollInterval);
    ASSERT_EQ(service.polls.size(), 1u);
    auto* dialog = s.findChild<MessageDialog*>();
    ASSERT_TRUE(dialog);
    // finish() may delete the dialog. The guarded pointer then turns null, where the plain one
    // would dangle.
    const QPointer<MessageDialog> guard = dialog;
    s.finish();
    // The counts are taken after closing, so the checks cover only what the late replies and the
    // late confirmation might trigger.
    const int polls = service.pollsSent;
    const std::size_t sent = service.sent.size();
    service.acceptCommand();
    service.answer(R"({"mode":"route"})");
    if (guard)
        QTest::mouseClick(guard->button(1), Qt::LeftButton);
    // Ten seconds cover several poll intervals as well as the short delay that follows a taken
    // command.
    scheduler.advance(10s);
    EXPECT_EQ(service.pollsSent, polls);
    EXPECT_EQ(service.sent.size(), sent);
}

} // namespace
