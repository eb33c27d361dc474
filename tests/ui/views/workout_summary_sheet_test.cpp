/*
 * Opens the workout summary sheet on a host widget and checks its figures, its zone bars, its
 * scrolling and the ways it ends. The result of show() is tracked, and it has to count as done
 * once the sheet is dismissed, dragged down or destroyed with its host. The fixture owns the host
 * and looks up the overlay and the sheet among its children at each call. A closed sheet therefore
 * has to be really deleted before another is opened and looked up.
 */
#include "coro_helpers.h"
#include "render_output.h"
#include "ui/kit/overlay.h"
#include "ui/views/workout_summary_sheet.h"
#include "ui/views/workout_graph.h"
#include "ui/views/workout_zone.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>

#include <memory>

using namespace kestrovel;
using namespace std::chrono;

namespace {

// Objects given to deleteLater() go away when their DeferredDelete event is delivered. No event
// loop runs in these tests, so the events are delivered here by hand, for all objects.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Delivers the event directly, so its effect is complete on return. As in Qt's own events, a move
// names no button but has the left one held, and a release names the left one with none held. The
// caller sets the timestamp, so a drag has the same pace however fast the test runs.
void sendMouse(QWidget* target, QEvent::Type type, QPointF at, quint64 timestamp)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QCoreApplication::sendEvent(target, &event);
}

// Equal halves in the lowest and the highest zone, so each of the two bars has to be half full.
Workout twoSteps()
{
    return Workout{.name = QStringLiteral("Dos pasos"),
                   .intervals = {{.duration = seconds{30}, .startFtp = 0.5, .endFtp = 0.5},
                                 {.duration = seconds{30}, .startFtp = 1.2, .endFtp = 1.2}}};
}

class WorkoutSummarySheetTest : public ::testing::Test {
protected:
    WorkoutSummarySheetTest()
    {
        host->setPalette(themePalette(theme));
        host->resize(800, 900);
        host->show();
    }
    // The body of a destructor runs before the members are destroyed, so pending deletions are
    // carried out while the host, if a test has not reset it, still exists.
    ~WorkoutSummarySheetTest() override { flushDeletes(); }

    // Null while no sheet is open, so tests check it before use. The search returns a single match
    // even if several overlays exist.
    Overlay* overlay() const { return host->findChild<Overlay*>(); }
    WorkoutSummarySheet* sheet() const { return host->findChild<WorkoutSummarySheet*>(); }

    const Theme& theme = test::appFontsTheme();
    // Held by pointer so that a test can destroy the host while a sheet is still open.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
};

TEST_F(WorkoutSummarySheetTest, ShowsTheFiguresAndOneFullBarForASingleStep)
{
    auto done = test::track(
        WorkoutSummarySheet::show(host.get(),
                                  Workout{.name = QStringLiteral("Veinte"),
                                          .intervals = {{.duration = minutes{20}, .startFtp = 0.6, .endFtp = 0.6}}},
                                  250, theme));
    ASSERT_NE(sheet(), nullptr);
    std::vector<QString> texts;
    for (QLabel* label : sheet()->findChildren<QLabel*>())
        texts.push_back(label->text());
    // 20 minutes at a steady 0.6 give an IF of 0.60 and a TSS of 1/3 h * 0.6 * 0.6 * 100 = 12.
    // Both follow from the shares alone, so the FTP of 250 does not enter.
    for (const QString& expected :
         {QStringLiteral("Veinte"), QStringLiteral("20:00"), QStringLiteral("0.60"), QStringLiteral("12"),
          QStringLiteral("duración"), QStringLiteral("IF"), QStringLiteral("TSS"), QStringLiteral("TIEMPO POR ZONA"),
          QStringLiteral("Resistencia")})
        EXPECT_NE(std::ranges::find(texts, expected), texts.end()) << expected.toStdString();
    EXPECT_EQ(sheet()->graph()->height(), int(WorkoutSummarySheet::kGraphHeight));
    EXPECT_EQ(sheet()->graph()->inputs().ftp, 250);
    EXPECT_FALSE(sheet()->graph()->inputs().showCursor);
    ASSERT_EQ(sheet()->zoneBars().size(), 1u);

    const QImage image = host->grab().toImage();
    ZoneBar* bar = sheet()->zoneBars().front();
    const QPoint origin = bar->mapTo(host.get(), QPoint());
    const QColor blue = workoutZoneColor(1);
    // All of the time is in one zone, so the bar has its colour from near the left end to near the
    // right end, with no track showing.
    for (const double at : {0.02, 0.5, 0.98})
        EXPECT_TRUE(test::near(test::probe(image, QPointF(origin.x() + bar->width() * at, origin.y() + 4)), blue, 3))
            << at;
    overlay()->dismiss();
    EXPECT_TRUE(done.done());
}

TEST_F(WorkoutSummarySheetTest, TwoHalvesFillHalfOfEachBarHardestFirst)
{
    auto done = test::track(WorkoutSummarySheet::show(host.get(), twoSteps(), 250, theme));
    ASSERT_NE(sheet(), nullptr);
    ASSERT_EQ(sheet()->zoneNames().size(), 2u);
    EXPECT_EQ(sheet()->zoneNames()[0]->text(), QStringLiteral("VO2max"));
    EXPECT_EQ(sheet()->zoneNames()[1]->text(), QStringLiteral("Recuperación"));

    const QImage image = host->grab().toImage();
    test::saveRender(image, QStringLiteral("pickers_workout_summary_sheet"));
    // The unfilled part of a bar is translucent, so the colour expected in the grabbed image is
    // its blend with the sheet's background.
    const QColor track = test::over(withOpacity(theme.onSurface, 0.08), theme.sheetBackground);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ZoneBar* bar = sheet()->zoneBars()[i];
        const QPoint origin = bar->mapTo(host.get(), QPoint());
        const auto at = [&](double share) {
            return test::probe(image, QPointF(origin.x() + bar->width() * share, origin.y() + 4));
        };
        // 30 of 60 seconds fill exactly half: 49 % of the width is still in the zone's colour, and
        // 51 % is already track. The first bar belongs to zone 4, the second to zone 0.
        EXPECT_TRUE(test::near(at(0.49), workoutZoneColor(i == 0 ? 4 : 0), 3)) << at(0.49).name().toStdString();
        EXPECT_TRUE(test::near(at(0.51), track, 3)) << at(0.51).name().toStdString();
    }
    overlay()->dismiss();
    EXPECT_TRUE(done.done());
}

TEST_F(WorkoutSummarySheetTest, ADragDownClosesIt)
{
    auto done = test::track(WorkoutSummarySheet::show(host.get(), twoSteps(), 250, theme));
    Overlay* sheetOverlay = overlay();
    ASSERT_NE(sheetOverlay, nullptr);
    const QRect panel = sheetOverlay->panelGeometry();
    // The middle of the strip at the top of the panel, where the drag has to take hold.
    const QPointF handle(panel.center().x(), panel.top() + Overlay::kHandleAreaHeight / 2);
    sendMouse(sheetOverlay, QEvent::MouseButtonPress, handle, 1);
    sendMouse(sheetOverlay, QEvent::MouseMove, handle + QPointF(0, panel.height() * 0.4), 400);
    // Being pulled down by 40 % of its height while the button is held must not end the sheet yet.
    ASSERT_FALSE(done.done());
    sendMouse(sheetOverlay, QEvent::MouseMove, handle + QPointF(0, panel.height() * 0.7), 800);
    // Released where the last move left it, 70 % of the panel's height down and 200 ms later.
    sendMouse(sheetOverlay, QEvent::MouseButtonRelease, handle + QPointF(0, panel.height() * 0.7), 1000);
    EXPECT_TRUE(done.done());
}

TEST_F(WorkoutSummarySheetTest, ScrollsOnAShortHost)
{
    host->resize(800, 500);
    auto done = test::track(WorkoutSummarySheet::show(host.get(), twoSteps(), 250, theme));
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(overlay()->scrolls());
    // The panel may take up to 9/16 of the host's height, here 281 px; the extra pixel allows for
    // rounding.
    EXPECT_LE(overlay()->panelGeometry().height(), 500 * 9 / 16 + 1);
    overlay()->dismiss();
    EXPECT_TRUE(done.done());
    // Removes the dismissed overlay now, otherwise overlay() could find it in place of the one
    // opened next.
    flushDeletes();

    host->resize(800, 900);
    auto tall = test::track(WorkoutSummarySheet::show(host.get(), twoSteps(), 250, theme));
    EXPECT_FALSE(overlay()->scrolls()) << "all of it fits on a tall host";
    overlay()->dismiss();
    EXPECT_TRUE(tall.done());
}

TEST_F(WorkoutSummarySheetTest, ANameFromTheServiceIsPlainText)
{
    auto done = test::track(WorkoutSummarySheet::show(
        host.get(), Workout{.name = QStringLiteral("<b>Sweet</b> & <i>spot</i>"), .intervals = twoSteps().intervals},
        250, theme));
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->nameLabel()->text(), QStringLiteral("<b>Sweet</b> & <i>spot</i>"));
    // By default a QLabel detects markup and renders it, which would hide the tags and change the
    // look of the name. Every label of the sheet has to be set to plain text.
    for (QLabel* label : sheet()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    overlay()->dismiss();
}

TEST_F(WorkoutSummarySheetTest, EndsWhenItsHostGoesAway)
{
    auto done = test::track(WorkoutSummarySheet::show(host.get(), twoSteps(), 250, theme));
    // The sheet goes down with its parent without being dismissed. Whoever waits for it must still
    // be told that it has ended, or the wait would never finish.
    host.reset();
    EXPECT_TRUE(done.done());
}

} // namespace
