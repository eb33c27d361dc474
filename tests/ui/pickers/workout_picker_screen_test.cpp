/*
 * Drives the workout picker through a real navigator on a fake clock and scheduler, checking what
 * it shows, how its cards are drawn and what it answers. The fixture shows the navigator's window
 * and sets the date. Its open() pushes a picker, keeps the pending answer in result and flushes
 * layout, so that positions can be read straight away. A test then clicks, presses a key or
 * finishes the screen, and reads the answer once result reports done. Colours are checked by
 * probing single pixels of a grabbed or rendered image.
 */
#include "coro_helpers.h"
#include "core/local_time.h"
#include "domain/workout_catalog.h"
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "ui/kit/button.h"
#include "ui/kit/navigator.h"
#include "ui/pickers/workout_card.h"
#include "ui/pickers/workout_picker_screen.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace kestrovel;
using namespace std::chrono;

namespace {

// Builds a workout of 10 + 20 + 10 = 40 minutes whose hard middle block spans minutes 10 to 30, so
// the centre of its graph shows 0.95 of FTP. Without a day, neither the day nor the instant is
// set, which makes the entry undated.
PlannedWorkout planned(const QString& id, const QString& name, std::optional<QDate> day, QString source)
{
    PlannedWorkout p{.id = id,
                     .workout = Workout{.name = name,
                                        .intervals = {{.duration = minutes{10}, .startFtp = 0.5, .endFtp = 0.7},
                                                      {.duration = minutes{20}, .startFtp = 0.95, .endFtp = 0.95},
                                                      {.duration = minutes{10}, .startFtp = 0.5, .endFtp = 0.5}}},
                     .source = std::move(source)};
    if (day) {
        p.scheduledDay = day;
        // The instant is midnight UTC, the same on any machine, while the fixture's clock is set
        // from a local time. The calendar day itself travels in scheduledDay.
        p.scheduledFor = fromDateTime(QDateTime(*day, QTime(0, 0), QTimeZone::utc()));
    }
    return p;
}

class WorkoutPickerScreenTest : public ::testing::Test {
protected:
    WorkoutPickerScreenTest()
    {
        // The date decides which entries of plan() are past: 16 December is one day behind it and
        // 19 December two days ahead. Moving it means checking the expected "vencido" subtitle and
        // opacities again.
        clock.setWall(fromDateTime(QDateTime(QDate(2026, 12, 17), QTime(10, 0))));
        navigator->setRoot(new QWidget);
        navigator->resize(900, 1000);
        // Qt puts off the layout of hidden widgets, so without showing the window the positions
        // and sizes read by the tests would not be settled.
        navigator->show();
    }

    // Pushes a picker and lays it out as the event loop would before its first paint.
    WorkoutPickerScreen* open(std::vector<PlannedWorkout> plan, const QString& lang)
    {
        auto* screen = new WorkoutPickerScreen({.ftp = 250,
                                                .planned = std::move(plan),
                                                .lang = lang,
                                                .clock = clock,
                                                .scheduler = scheduler,
                                                .theme = theme});
        // Replaces the tracked answer of the picker opened before, so a test that opens several
        // must check one answer before it opens the next.
        result = test::track(navigator->push<Workout>(screen));
        // Delivers layout requests alone, to any receiver, and leaves other posted events queued.
        // It repeats because laying out one widget can ask for another layout of its parent or
        // children.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return screen;
    }

    // One past, one upcoming and one undated entry, in the order in which the tests index the
    // first three cards. The markup in the second name is there to show that names are displayed
    // as written.
    static std::vector<PlannedWorkout> plan()
    {
        return {planned(QStringLiteral("a"), QStringLiteral("Umbral del martes"), QDate(2026, 12, 16),
                        QStringLiteral("intervals_icu")),
                planned(QStringLiteral("b"), QStringLiteral("Fondo <b>largo</b>"), QDate(2026, 12, 19),
                        QStringLiteral("manual")),
                planned(QStringLiteral("c"), QStringLiteral("Sin fecha"), std::nullopt, QStringLiteral("manual"))};
    }

    const Theme& theme = test::appFontsTheme();
    // Order matters here: the scheduler is built on the clock, and members are destroyed in
    // reverse, so the navigator goes before the clock and scheduler that its screens were given.
    FakeClock clock;
    FakeScheduler scheduler{clock};
    std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
    test::TaskResult<std::optional<Workout>> result;
};

// Runs the four cases one after another in the same navigator. With a plan the first caption is
// the plan's; without one the list starts at the recovery category.
TEST_F(WorkoutPickerScreenTest, ShowsTheCaptionsOfItsLanguage)
{
    struct Case {
        const char* name;
        QString lang;
        bool withPlan;
        QString firstCaption;
        QString title;
    };
    const Case cases[] = {
        {"spanish, a plan", QStringLiteral("es"), true, QStringLiteral("TU PLAN"),
         QStringLiteral("Elegí un entrenamiento")},
        {"english, a plan", QStringLiteral("en"), true, QStringLiteral("YOUR PLAN"),
         QStringLiteral("Choose a workout")},
        {"spanish, no plan", QStringLiteral("es"), false, QStringLiteral("RECUPERACIÓN"),
         QStringLiteral("Elegí un entrenamiento")},
        {"english, no plan", QStringLiteral("en"), false, QStringLiteral("RECOVERY"),
         QStringLiteral("Choose a workout")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkoutPickerScreen* screen = open(c.withPlan ? plan() : std::vector<PlannedWorkout>{}, c.lang);
        ASSERT_FALSE(screen->captions().empty());
        EXPECT_EQ(screen->captions().front()->text(), c.firstCaption);
        const size_t categories = allWorkoutCategories().size();
        // A plan adds two captions and three cards, one for each entry of plan(). Without it the
        // counts are exactly those of the categories and the catalogue.
        EXPECT_EQ(screen->captions().size(), categories + (c.withPlan ? 2 : 0));
        EXPECT_EQ(screen->cards().size(), workoutCatalog().size() + (c.withPlan ? 3 : 0));
        bool titled = false;
        for (QLabel* label : screen->findChildren<QLabel*>()) {
            // A QLabel left on automatic detection would render "Fondo <b>largo</b>" in bold, so
            // the format is checked on every label and not just on the title.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            titled = titled || label->text() == c.title;
        }
        EXPECT_TRUE(titled);
        // The first caption stands above the first card.
        EXPECT_LT(screen->captions().front()->mapTo(screen, QPoint()).y(),
                  screen->cards().front()->mapTo(screen, QPoint()).y());

        const QImage image = screen->grab().toImage();
        test::saveRender(image, QStringLiteral("pickers_workout_picker_%1_%2")
                                    .arg(c.lang, c.withPlan ? QStringLiteral("plan") : QStringLiteral("library")));
        // Ends this picker before the next case pushes its own and overwrites result.
        screen->finish();
        ASSERT_TRUE(result.done());
    }
}

TEST_F(WorkoutPickerScreenTest, APastPlannedWorkoutIsFadedMarkedAndStillChosen)
{
    WorkoutPickerScreen* screen = open(plan(), QStringLiteral("es"));
    ASSERT_GE(screen->cards().size(), 3u);
    WorkoutCard* past = screen->cards()[0];
    WorkoutCard* upcoming = screen->cards()[1];
    WorkoutCard* undated = screen->cards()[2];
    EXPECT_EQ(past->opacity(), WorkoutCard::kFadedOpacity);
    EXPECT_EQ(upcoming->opacity(), 1.0);
    EXPECT_EQ(undated->opacity(), 1.0);
    EXPECT_EQ(past->data().subtitle, kOutsideCalendarName + QStringLiteral(" · 16/12 (vencido)"));
    EXPECT_EQ(undated->data().subtitle, QStringLiteral("a mano"));

    // The faded card lies over the page at 0.6: its plain card colour, away from any text, shows it.
    const QImage image = screen->grab().toImage();
    // Takes the pixel 4 px in from the card's left edge at half its height, mapped to the screen's
    // coordinates because the image is a grab of the whole screen.
    const auto cardColourAt = [&](WorkoutCard* card) {
        return test::probe(image, QPointF(card->mapTo(screen, QPoint(4, card->height() / 2))));
    };
    // The expected colour is computed the way the fade is seen: the card colour at the faded
    // opacity, blended over the page background. The tolerance of 3 a channel absorbs rounding.
    const QColor faded = test::over(withOpacity(theme.card, WorkoutCard::kFadedOpacity), theme.pageBackground);
    EXPECT_TRUE(test::near(cardColourAt(past), faded, 3)) << cardColourAt(past).name().toStdString();
    EXPECT_TRUE(test::near(cardColourAt(upcoming), theme.card, 3));

    // Fading is only a matter of looks: the past card must still take a click and answer with its
    // workout.
    QTest::mouseClick(past, Qt::LeftButton);
    ASSERT_TRUE(result.done());
    ASSERT_TRUE(result.value().has_value());
    // The first plan was moved into the picker, so a fresh, equal one is built for the comparison.
    EXPECT_EQ(*result.value(), plan()[0].workout);
}

TEST_F(WorkoutPickerScreenTest, ABuiltInCardAnswersItsWorkoutInTheLanguageAndBackAnswersNothing)
{
    WorkoutPickerScreen* screen = open({}, QStringLiteral("en"));
    WorkoutCard* card = screen->cards().back();
    // Finds the workout expected on the last card. Cards follow the category order, then the
    // catalogue order within a category, so the last match of the nested loops is the one. It
    // relies on at least one workout belonging to a listed category.
    const CatalogWorkout& expected = [] {
        const CatalogWorkout* last = nullptr;
        for (const WorkoutCategory category : allWorkoutCategories())
            for (const CatalogWorkout& w : workoutCatalog())
                if (w.category == category)
                    last = &w;
        return *last;
    }();
    EXPECT_EQ(card->accessibleName(), expected.nameFor(u"en"));
    // Far down the list: scroll to it as a rider would.
    screen->scrollArea()->ensureWidgetVisible(card);
    QTest::keyClick(card, Qt::Key_Space);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), expected.toWorkout(u"en"));

    WorkoutPickerScreen* byEnter = open({}, QStringLiteral("es"));
    // Copied before the key press, so the comparison does not read from a card whose screen has
    // already answered.
    const Workout first = byEnter->cards().front()->data().workout;
    QTest::keyClick(byEnter->cards().front(), Qt::Key_Return);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), first);

    WorkoutPickerScreen* again = open({}, QStringLiteral("es"));
    // Shows that result now tracks the new picker and not the answer left by the one before.
    ASSERT_FALSE(result.done());
    QTest::mouseClick(again->backButton(), Qt::LeftButton);
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), std::nullopt);
}

TEST_F(WorkoutPickerScreenTest, CardsDrawTheGraph56PxHighAndKeepTheirPicture)
{
    WorkoutPickerScreen* screen = open(plan(), QStringLiteral("es"));
    WorkoutCard* card = screen->cards()[1];
    // Computed from the same data, width and theme as the card, so the graph rectangle is in the
    // card's own coordinates and can be probed in its rendering.
    const WorkoutCardGeometry g = workoutCardGeometry(card->data(), card->width(), theme);
    EXPECT_EQ(g.graph.height(), WorkoutCard::kGraphHeight);
    EXPECT_EQ(card->height(), int(g.height));
    EXPECT_EQ(card->data().title, QStringLiteral("Fondo <b>largo</b>")) << "a name from the service, as written";

    QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
    card->render(&image);
    // The 20 min at 0.95 sit in the threshold zone's amber, in the middle of the graph.
    const QColor middle = test::probe(image, g.graph.center() + QPointF(0, g.graph.height() / 2 - 3));
    EXPECT_TRUE(test::near(middle, QColor::fromRgb(0xFFD166), 40)) << middle.name().toStdString();
    // Counted after a first render, when the picture already exists, so any increase would come
    // from the second one.
    const int draws = card->pictureDraws();
    card->render(&image);
    EXPECT_EQ(card->pictureDraws(), draws) << "a repaint at the same size reuses the picture";
    test::saveRender(image, QStringLiteral("pickers_workout_card"));
    screen->finish();
}

} // namespace
