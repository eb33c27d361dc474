/*
 * Tests the end-of-ride page at three levels: the content computed from a recorded session, the
 * widget that shows it, and the painting of the star row. Sessions, workouts and star ratings are
 * generated here, turned into a CompletionContent and handed to a CompletionView whose three
 * callbacks count their calls. Animation time comes from a fake clock and scheduler, so the badge
 * moves just when a test advances them. Layout is checked at several window sizes, and some states
 * are also saved as images.
 */
#include "fake_clock.h"
#include "fake_motion_preference.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "ui/kit/button.h"
#include "ui/workout_ride/completion_view.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// Builds a ride with one sample per second, from second 1 to `seconds`, with constant readings and
// 8 m covered per second. A nullopt reading is stored as a gap in each sample, which is not the
// same as zero watts. The FTP of 200 makes 200 W exactly threshold power.
RecordedSession rideOf(int seconds, std::optional<int> power, std::optional<int> heartRate)
{
    RecordedSession session{.id = QStringLiteral("r1"), .duration = std::chrono::seconds(seconds)};
    for (int i = 1; i <= seconds; ++i) {
        session.samples.push_back(RecordedSample{
            .elapsed = std::chrono::seconds(i), .power = power, .heartRate = heartRate, .distanceMeters = 8.0 * i});
    }
    session.ftpWatts = 200;
    return session;
}

// The steps are identical one-minute blocks, since the tests here depend on their number and on
// the workout name and not on their shape.
Workout workoutOf(int steps)
{
    Workout workout{.name = QStringLiteral("Umbral 3x8")};
    for (int i = 0; i < steps; ++i)
        workout.intervals.push_back(WorkoutInterval{.duration = 60s, .startFtp = 0.8, .endFtp = 0.8});
    return workout;
}

// Reduces the chips to their captions in display order, so one comparison covers both which chips
// exist and how they are ordered.
std::vector<QString> captions(const std::vector<StatChip>& chips)
{
    std::vector<QString> out;
    for (const StatChip& chip : chips)
        out.push_back(chip.caption);
    return out;
}

TEST(CompletionContentTest, ChipsFollowTheFiguresTheRideHas)
{
    const QString duration = QStringLiteral("Duración");
    const QString avg = QStringLiteral("Potencia media");
    const QString np = QStringLiteral("NP");
    const QString tss = QStringLiteral("TSS");
    const QString energy = QStringLiteral("Energía");
    const QString pulse = QStringLiteral("Pulso medio");
    struct Case {
        const char* name;
        RecordedSession session;
        std::vector<QString> expected;
    };
    // Two conditions decide the list. Average power needs power readings, while NP and TSS appear
    // with power or from 60 samples on, even if the ride has no power at all. Duration and energy
    // are there in all four rides, and pulse follows the heart rate.
    const Case cases[] = {
        {"under 60 without power", rideOf(30, std::nullopt, std::nullopt), {duration, energy}},
        {"under 60 without power, with pulse", rideOf(30, std::nullopt, 120), {duration, energy, pulse}},
        {"60 or more without power", rideOf(60, std::nullopt, std::nullopt), {duration, np, tss, energy}},
        {"with power", rideOf(90, 200, 140), {duration, avg, np, tss, energy, pulse}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<StatChip> chips = completionChips(c.session);
        EXPECT_EQ(captions(chips), c.expected);
        // Without power the derived figures must read as zeros and not as blanks. Duration and
        // pulse have no fixed expectation in this loop: they fall through to their own value and
        // so compare equal.
        for (const StatChip& chip : chips) {
            if (c.session.avgPower())
                continue;
            const QString expected = chip.caption == energy ? QStringLiteral("0 kJ")
                                   : chip.caption == np     ? QStringLiteral("0 W")
                                   : chip.caption == tss    ? QStringLiteral("0")
                                                            : chip.value;
            EXPECT_EQ(chip.value, expected) << chip.caption.toStdString();
        }
    }
    // The six chips come in the order duration, average, NP, TSS, energy, pulse. 90 s at 200 W is
    // 18000 J, hence "18 kJ" at index 4.
    const std::vector<StatChip> full = completionChips(rideOf(90, 200, 140));
    EXPECT_EQ(full[0].value, QStringLiteral("01:30"));
    EXPECT_EQ(full[1].value, QStringLiteral("200 W"));
    EXPECT_EQ(full[4].value, QStringLiteral("18 kJ"));
    EXPECT_EQ(full[5].value, QStringLiteral("140 bpm"));
    // Under 60 samples with power NP is the average.
    const std::vector<StatChip> shortRide = completionChips(rideOf(20, 150, std::nullopt));
    EXPECT_EQ(shortRide[1].value, shortRide[2].value);
}

TEST(CompletionContentTest, TheStarTallyCountsRatedStepsOnly)
{
    SegmentScorer scorer;
    // Gold sits at 0, 1, 3, 6 and 9, grey at 2, 5 and 8, empty at 4 and 7. The tally over 12 steps
    // must therefore add up to 10, because an Empty star is a rating and a missing one is not.
    const SegmentStar stars[] = {SegmentStar::Gold,  SegmentStar::Gold, SegmentStar::Grey, SegmentStar::Gold,
                                 SegmentStar::Empty, SegmentStar::Grey, SegmentStar::Gold, SegmentStar::Empty,
                                 SegmentStar::Grey,  SegmentStar::Gold};
    for (int i = 0; i < 10; ++i)
        scorer.setStar(i, stars[i]);
    // Steps 10 and 11 were never rated.
    EXPECT_EQ(starTally(scorer, 12), (StarTally{.gold = 5, .grey = 3, .empty = 2}));
    // Twelve steps without a rating count as nothing to show, not as twelve empty stars.
    EXPECT_TRUE(starTally(SegmentScorer{}, 12).isEmpty());
}

TEST(CompletionContentTest, ARideWithoutSamplesHasNoDataTexts)
{
    SegmentScorer scorer;
    // The gold star is set on purpose: a session without samples must drop it from the content,
    // while the ride with samples further down shows the same star.
    scorer.setStar(0, SegmentStar::Gold);
    const CompletionContent empty = completionContent(RecordedSession{}, scorer, workoutOf(3), false);
    EXPECT_FALSE(empty.hasData);
    EXPECT_EQ(empty.title, QStringLiteral("Sin datos"));
    EXPECT_EQ(empty.detail, QStringLiteral("No se grabó ningún dato de esta sesión."));
    EXPECT_TRUE(empty.chips.empty());
    EXPECT_TRUE(empty.stars.isEmpty());

    // With data the detail line carries the workout's name; without data the same field explained
    // what was missing. The last argument comes out as the saving flag.
    const CompletionContent full = completionContent(rideOf(90, 200, 140), scorer, workoutOf(3), true);
    EXPECT_TRUE(full.hasData);
    EXPECT_EQ(full.title, QStringLiteral("¡Felicitaciones!"));
    EXPECT_EQ(full.subtitle, QStringLiteral("Completaste tu entrenamiento"));
    EXPECT_EQ(full.detail, QStringLiteral("Umbral 3x8"));
    EXPECT_EQ(full.stars.gold, 1);
    EXPECT_TRUE(full.saving);
}

// Members are destroyed in reverse order of declaration, so the view goes before the clock,
// scheduler and motion preference it was given. Keep it declared after them. The counters belong
// to the fixture and keep adding up when make() is called more than once in a test.
class CompletionViewTest : public ::testing::Test {
protected:
    // Replaces any earlier view. The new one is fully built before the old one is destroyed, so
    // for a moment both are attached to the same scheduler.
    void make(CompletionContent content)
    {
        view = std::make_unique<CompletionView>(CompletionView::Options{.clock = clock,
                                                                        .scheduler = scheduler,
                                                                        .motion = motion,
                                                                        .onSave = [this] { ++saves; },
                                                                        .onExport = [this] { ++exports; },
                                                                        .onDiscard = [this] { ++discards; },
                                                                        .theme = test::appFontsTheme()},
                                                std::move(content));
        view->resize(1280, 800);
        view->show();
    }
    // A long ride with all the chips and all three star groups: 4354 s is 1:12:34, and the twelve
    // steps hold 5 gold, 3 grey and 2 empty stars, leaving two unrated. This gives the layout
    // tests a full page to fit.
    CompletionContent withData(bool saving = false)
    {
        SegmentScorer scorer;
        const SegmentStar stars[] = {SegmentStar::Gold,  SegmentStar::Gold, SegmentStar::Gold, SegmentStar::Gold,
                                     SegmentStar::Gold,  SegmentStar::Grey, SegmentStar::Grey, SegmentStar::Grey,
                                     SegmentStar::Empty, SegmentStar::Empty};
        for (int i = 0; i < 10; ++i)
            scorer.setStar(i, stars[i]);
        return completionContent(rideOf(3600 + 754, 212, 148), scorer, workoutOf(12), saving);
    }
    // Sends the click to the widget itself, so it works for rows that are scrolled out of the
    // window too.
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    FakeClock clock;
    FakeScheduler scheduler{clock};
    FakeMotionPreference motion;
    std::unique_ptr<CompletionView> view;
    int saves = 0;
    int exports = 0;
    int discards = 0;
};

TEST_F(CompletionViewTest, TheBadgePopsInOver620MsWithAnOvershoot)
{
    make(withData());
    EXPECT_EQ(view->badgeProgress(), 0.0);
    double peak = 0.0;
    // 40 steps of 16 ms make 640 ms, just past the 620 ms of the animation. The peak is collected
    // on the way because the overshoot is gone by the time the badge settles.
    for (int i = 0; i < 40; ++i) {
        scheduler.advance(16ms);
        peak = std::max(peak, view->badgeProgress());
    }
    EXPECT_GT(peak, 1.0) << "the overshoot enlarges it briefly";
    // Exact equality is intended: the animation has to land on 1.0 and not merely near it, or the
    // badge would stay slightly off size.
    EXPECT_EQ(view->badgeProgress(), 1.0);
    EXPECT_EQ(scheduler.pendingCount(), 0) << "the ticker stops once settled";
}

TEST_F(CompletionViewTest, UnderReducedMotionTheBadgeIsThereAtOnce)
{
    // Set before the view is made, since the badge must be complete and no timer pending without
    // any time having passed.
    motion.setReducedMotion(true);
    make(withData());
    EXPECT_EQ(view->badgeProgress(), 1.0);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(CompletionViewTest, TheActionsAndTheSavingState)
{
    make(withData());
    // Visibility is asked relative to the view, so the answer does not depend on whether the
    // window itself is on screen.
    EXPECT_TRUE(view->saveButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->closeButton()->isVisibleTo(view.get()));
    EXPECT_GE(view->saveButton()->width(), 240);
    EXPECT_GE(view->saveButton()->height(), 50);
    EXPECT_GE(view->exportButton()->width(), 240);
    click(view->saveButton());
    click(view->exportButton());
    click(view->discardButton());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(discards, 1);

    // The content is swapped on the same view, as happens when a save begins while the page is
    // open.
    view->setContent(withData(true));
    EXPECT_TRUE(view->saveButton()->isBusy());
    EXPECT_EQ(view->saveButton()->frame().text, QStringLiteral("Guardando…"));
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->exportButton()->isEnabled());
    EXPECT_FALSE(view->discardButton()->isEnabled());
    // Clicks on the disabled buttons must not reach the callbacks, so the sum stays at the 3 from
    // the first round. A callback firing here would mean a second save or a discard during a save.
    click(view->saveButton());
    click(view->exportButton());
    click(view->discardButton());
    EXPECT_EQ(saves + exports + discards, 3);
    // 700 ms is longer than the badge animation, so the saved image shows the settled page and
    // does not vary from run to run.
    scheduler.advance(700ms);
    test::saveRender(view->grab().toImage(), QStringLiteral("completion_saving"));

    // A failed save: all three enabled again.
    view->setContent(withData(false));
    EXPECT_TRUE(view->saveButton()->isEnabled());
    EXPECT_TRUE(view->exportButton()->isEnabled());
    EXPECT_TRUE(view->discardButton()->isEnabled());
    EXPECT_EQ(view->saveButton()->frame().text, QStringLiteral("Guardar workout"));
    test::saveRender(view->grab().toImage(), QStringLiteral("completion_with_data"));
}

TEST_F(CompletionViewTest, WithoutDataOnlyCerrarIsOffered)
{
    make(completionContent(RecordedSession{}, SegmentScorer{}, workoutOf(3), false));
    EXPECT_TRUE(view->closeButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->saveButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->exportButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->discardButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->stats()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->starRow()->isVisibleTo(view.get()));
    EXPECT_GE(view->closeButton()->width(), 200);
    EXPECT_GE(view->closeButton()->height(), 48);
    // The close button has no callback of its own: leaving a ride without data goes through
    // onDiscard.
    click(view->closeButton());
    EXPECT_EQ(discards, 1);
    scheduler.advance(700ms);
    test::saveRender(view->grab().toImage(), QStringLiteral("completion_no_data"));
}

TEST_F(CompletionViewTest, FromTheSmallestWindowUpNoRowOverlapsAnotherAndEachCanBeReached)
{
    struct Case {
        QSize window;
        bool scrolls;
    };
    // At 600 px height the page is taller than the window and must scroll; at 800 px it must fit
    // without a scroll bar.
    for (const Case& c : {Case{{960, 600}, true}, Case{{1280, 600}, true}, Case{{1280, 800}, false}}) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        make(withData());
        view->resize(c.window);
        // Delivers the layout requests queued by the resize. Without this the rows could still
        // have the geometry of the earlier size when they are measured.
        QCoreApplication::sendPostedEvents();
        scheduler.advance(700ms);
        // Positions are taken in the coordinates of the scrolled content, not of the window, so
        // rows below the visible part can be compared as well.
        QWidget* content = view->scrollArea()->widget();
        // Listed from top to bottom as they appear on the page; the order check below relies on
        // it.
        const std::vector<std::pair<const char*, QWidget*>> rows{
            {"badge", view->badge()},        {"title", view->titleLabel()},    {"subtitle", view->subtitleLabel()},
            {"detail", view->detailLabel()}, {"chips", view->stats()},         {"stars", view->starRow()},
            {"save", view->saveButton()},    {"export", view->exportButton()}, {"discard", view->discardButton()},
        };
        std::vector<QRect> boxes;
        for (const auto& [name, row] : rows) {
            ASSERT_TRUE(row->isVisibleTo(view.get())) << name;
            const QRect box(row->mapTo(content, QPoint(0, 0)), row->size());
            EXPECT_GE(box.height(), row->minimumSizeHint().height()) << name << " is squeezed";
            EXPECT_TRUE(content->rect().contains(box)) << name << " lies outside what scrolls into view";
            EXPECT_LE(box.right(), view->width()) << name;
            boxes.push_back(box);
        }
        // The height the chips need depends on how they wrap at the current width, so it is
        // computed for the width the row really got.
        EXPECT_GE(view->stats()->height(),
                  int(statChipsHeight(view->content().chips, view->stats()->width(), test::appFontsTheme())))
            << "the star tally would cover the last row of chips";
        // Compares each row with all rows before it, which covers the 36 pairs of nine rows once.
        // The second check also catches a row placed in the wrong order without overlapping.
        for (std::size_t i = 1; i < boxes.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(boxes[i].intersects(boxes[j])) << rows[i].first << " overlaps " << rows[j].first;
            EXPECT_GE(boxes[i].top(), boxes[i - 1].bottom()) << rows[i].first << " is above " << rows[i - 1].first;
        }
        // QRect::bottom() is the last pixel row inside the rectangle, so a difference of 10 means
        // nine free rows between badge and title.
        EXPECT_GE(boxes[1].top() - boxes[0].bottom(), 10) << "the title keeps its gap under the badge";
        // A maximum above zero means there is something to scroll to.
        EXPECT_EQ(view->scrollArea()->verticalScrollBar()->maximum() > 0, c.scrolls);
        test::saveRender(view->grab().toImage(),
                         QStringLiteral("completion_%1x%2").arg(c.window.width()).arg(c.window.height()));
    }
}

TEST(CompletionPaintTest, TheStarRowDrawsOnlyTheGroupsThatHaveStars)
{
    const Theme theme = test::appFontsTheme();
    // A tally of zeros must leave the image untouched, with no placeholder stars or zero counts.
    const QImage none = test::renderImage(
        QSizeF(300, 24), [&](QPainter& p) { paintStarTally(p, QRectF(0, 0, 300, 24), StarTally{}, theme); });
    EXPECT_TRUE(test::isBlank(none));
    const QImage gold = test::renderImage(
        QSizeF(300, 24), [&](QPainter& p) { paintStarTally(p, QRectF(0, 0, 300, 24), StarTally{.gold = 5}, theme); });
    EXPECT_FALSE(test::isBlank(gold));
}

} // namespace
