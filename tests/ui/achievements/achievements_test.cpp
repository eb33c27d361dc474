/*
 * Checks the medal cards at three levels: the state computed for each card, the grid that places
 * them, and the page that redraws as data changes. The first two are plain calls with made-up
 * statistics. The page tests write rides, stored tiers and service totals to a real fixture
 * database, then call settle() so that the changed lists and the single recomputation behind them
 * reach the board before it is read or rendered.
 */
#include "backend/medal_sync.h"
#include "exchange_fixture.h"
#include "loopback_wait.h"
#include "navigator_window.h"
#include "render_output.h"
#include "ui/achievements/achievements_screen.h"
#include "ui/achievements/medal_board.h"
#include "ui/kit/navigator.h"
#include "ui/kit/title_bar.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

const Theme kTheme;

// The reference points into the given vector, which has to outlive its use. A missing id throws,
// which GoogleTest reports as a failure of the running test.
const MedalCardState& cardOf(const std::vector<MedalCardState>& cards, const QString& id)
{
    for (const MedalCardState& card : cards) {
        if (card.medalId == id)
            return card;
    }
    throw std::runtime_error("no such card");
}

// QHash::value() gives 0 for an id that is not stored, so a medal without a stored tier starts
// from level 0.
std::vector<MedalCardState> cardsFor(const RiderStats& stats, const QHash<QString, int>& stored, QStringView lang)
{
    std::vector<MedalCardState> out;
    for (const Medal& medal : medals())
        out.push_back(medalCardState(medal, stats, stored.value(medal.id), lang, kTheme));
    return out;
}

TEST(MedalCards, TheBoardsEdgeCases)
{
    struct Case {
        const char* label;
        RiderStats stats;
        QHash<QString, int> stored;
        const char* lang;
        const char* medal;
        int level;
        const char* tierLabel;
        const char* progress;
    };
    const Case cases[] = {
        {"nothing yet", {}, {}, "es", "distance", 0, "Bloqueado", "0 km / 100 km"},
        {"nothing yet, English", {}, {}, "en", "distance", 0, "Locked", "0 km / 100 km"},
        {"a stored tier raises the shown value",
         {.distanceKm = 300},
         {{"distance", 2}},
         "es",
         "distance",
         2,
         "Nivel 2",
         "500 km / 1000 km"},
        {"beyond the table", {.distanceKm = 12'000}, {}, "es", "distance", 5, "Nivel 5", "12000 km / 20000 km"},
        {"just short of a tier rounds down",
         {.distanceKm = 99.84},
         {},
         "en",
         "distance",
         0,
         "Locked",
         "99 km / 100 km"},
        {"a tier reached exactly", {.distanceKm = 100}, {}, "es", "distance", 1, "Nivel 1", "100 km / 500 km"},
        {"short of the next tier", {.distanceKm = 499.5}, {}, "es", "distance", 1, "Nivel 1", "499 km / 500 km"},
        {"English level", {.distanceKm = 12'000}, {}, "en", "distance", 5, "Level 5", "12000 km / 20000 km"},
    };
    // The higher of earned and stored tier wins: 300 km alone is tier 1, but a stored tier 2 lifts
    // the shown value to that tier's 500 km, out of 1000 for the next. Kilometres are cut, not
    // rounded, so 99.84 reads 99 and the card stays locked, while exactly 100 reaches tier 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto cards = cardsFor(c.stats, c.stored, QString::fromLatin1(c.lang));
        ASSERT_EQ(cards.size(), 8u);
        const MedalCardState& card = cardOf(cards, QString::fromLatin1(c.medal));
        EXPECT_EQ(card.level, c.level);
        EXPECT_EQ(card.locked, c.level < 1);
        EXPECT_EQ(card.tierLabel, QString::fromUtf8(c.tierLabel));
        EXPECT_EQ(card.progressText, QString::fromUtf8(c.progress));
        if (card.locked) {
            EXPECT_EQ(card.color, QColor::fromRgba(0xFF3A3F47));
            EXPECT_EQ(card.borderColor, kTheme.outlineVariant);
            EXPECT_EQ(card.textColor, kTheme.onSurfaceVariant);
            EXPECT_EQ(card.nameColor, kTheme.onSurfaceVariant);
        } else {
            EXPECT_EQ(card.borderColor, withOpacity(card.color, 0.45));
            EXPECT_EQ(card.textColor, card.color);
        }
    }
    for (const MedalCardState& card : cardsFor({}, {}, u"es")) {
        EXPECT_TRUE(card.locked) << card.medalId.toStdString();
        EXPECT_EQ(card.progress, 0.0);
    }
    // Progress is the share of the next target counted from zero: 300 / 500 = 0.6, not (300 - 100)
    // / (500 - 100) = 0.5 from the tier already reached.
    EXPECT_EQ(cardOf(cardsFor({.distanceKm = 300}, {}, u"es"), QStringLiteral("distance")).progress, 0.6);
}

TEST(MedalCards, HeaderTextsInBothLanguages)
{
    EXPECT_EQ(unlockedCountText(3, 8, u"en"), QStringLiteral("3 of 8 medals unlocked"));
    EXPECT_EQ(unlockedCountText(3, 8, u"es"), QStringLiteral("3 de 8 medallas desbloqueadas"));
    EXPECT_EQ(achievementsHeading(u"en"), QStringLiteral("Your medals"));
    EXPECT_EQ(achievementsHeading(u"es"), QStringLiteral("Tus medallas"));
    EXPECT_EQ(achievementsTitle(u"en"), QStringLiteral("Achievements"));
    EXPECT_EQ(achievementsTitle(u"es"), QStringLiteral("Logros"));
    EXPECT_EQ(medalLang(u"en"), QStringLiteral("en"));
    EXPECT_EQ(medalLang(u"es"), QStringLiteral("es"));
    // A language other than the two supported here falls back to Spanish.
    EXPECT_EQ(medalLang(u"fr"), QStringLiteral("es"));
}

TEST(MedalBoardLayout, CardsOfAtMostTwoHundredInTheirRatio)
{
    struct Case {
        double width;
        int columns;
    };
    // The column count is the smallest that keeps cards within 200. With 16 px kept free on each
    // side, 440 leaves 408, and two cards of (408 - 12) / 2 = 198 fit. 460 leaves 428, where two
    // would be 208 wide, so it takes three.
    const Case cases[] = {{360.0, 2}, {440.0, 2}, {460.0, 3}, {880.0, 5}, {1920.0, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const MedalBoardLayout layout = MedalBoardLayout::forWidth(c.width);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_LE(layout.card.width(), 200.0);
        EXPECT_DOUBLE_EQ(layout.card.height(), layout.card.width() * 248.0 / 200.0);
        EXPECT_DOUBLE_EQ(layout.cardRect(1).left() - layout.cardRect(0).right(), 12.0);
        EXPECT_DOUBLE_EQ(layout.cardRect(0).left(), 16.0);
    }
}

class AchievementsScreenTest : public ExchangeFixture {
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        profileId = createProfile();
        medalSync = std::make_unique<MedalSync>(*medals, *profiles, *sessions, signedInClient(), clock);
        window = std::make_unique<QWidget>();
        window->resize(920, 900);
        navigator = new Navigator;
        test::holdNavigator(*window, navigator);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AchievementsScreen* open(const QString& lang = QStringLiteral("es"))
    {
        screen = new AchievementsScreen(
            {.sessions = *sessions, .medals = *medals, .medalSync = *medalSync, .clock = clock, .scheduler = scheduler},
            profileId, lang, theme);
        pushed = track(navigator->push(screen));
        settle();
        return screen;
    }

    // Lets the watched lists arrive, then the board's one recomputation.
    void settle()
    {
        // The order matters: the query gives the changed lists time to arrive, their arrival
        // schedules the recomputation, and advancing by 0 ms runs it. Only then is there a new
        // layout to carry out.
        run(db->select({QStringLiteral("SELECT 1")}));
        scheduler.advance(0ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    QImage render() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        window->render(&image);
        return image;
    }

    RecordedSession rideOf(int n, int minutes, double metersPerSecond)
    {
        // The number, padded to 12 digits, completes a UUID, and each ride starts n days back, so
        // different n give different ids and days. There is one sample per second with the
        // distance so far, so the last one holds the total: 60 minutes at 120000 / 3600 m/s end at
        // 120 km.
        RecordedSession ride{.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')),
                             .startedAt = clock.now() - std::chrono::days{n},
                             .duration = std::chrono::minutes{minutes},
                             .workoutName = QStringLiteral("Salida"),
                             .ftpWatts = 250};
        for (int i = 1; i <= minutes * 60; ++i)
            ride.samples.push_back(
                {.elapsed = std::chrono::seconds{i}, .power = 200, .distanceMeters = metersPerSecond * i});
        return ride;
    }

    const Theme& theme = appFontsTheme();
    QString profileId;
    std::unique_ptr<MedalSync> medalSync;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    AchievementsScreen* screen = nullptr;
    TaskResult<void> pushed;
};

TEST_F(AchievementsScreenTest, ANewRiderSeesEightLockedCardsWithOutlineBorders)
{
    open();
    MedalBoard* board = screen->board();
    EXPECT_EQ(screen->titleBar()->titleLabel()->text(), QStringLiteral("Logros"));
    EXPECT_EQ(board->header().heading, QStringLiteral("Tus medallas"));
    EXPECT_EQ(board->header().count, QStringLiteral("0 de 8 medallas desbloqueadas"));
    ASSERT_EQ(board->cards().size(), 8u);
    for (const MedalCardState& card : board->cards())
        EXPECT_TRUE(card.locked);
    EXPECT_EQ(cardOf(board->cards(), QStringLiteral("distance")).progressText, QStringLiteral("0 km / 100 km"));

    const QImage image = render();
    saveRender(image, QStringLiteral("achievements_locked"));
    const QPoint origin = board->mapTo(window.get(), QPoint(0, 0));
    const QRectF first = board->boardLayout().cardRect(0).translated(origin);
    // Half a pixel inside the card's edge lies on its border line; the tolerance of 6 allows for
    // smoothing of the edge.
    EXPECT_TRUE(near(probe(image, {first.left() + 0.5, first.center().y()}), theme.outlineVariant, 6));
    EXPECT_TRUE(near(probe(image, {first.center().x(), first.top() + 0.5}), theme.outlineVariant, 6));
    EXPECT_EQ(screen->scrollArea()->widget(), board) << "the board scrolls";
}

TEST_F(AchievementsScreenTest, SavedRidesStoredTiersAndServiceTotalsRedrawTheOpenBoard)
{
    open(QStringLiteral("en"));
    MedalBoard* board = screen->board();
    EXPECT_EQ(board->header().count, QStringLiteral("0 of 8 medals unlocked"));

    // 120 km in one ride: the distance medal at tier 1, the ride counted.
    save(rideOf(1, 60, 120'000.0 / 3600.0), profileId);
    settle();
    const MedalCardState& distance = cardOf(board->cards(), QStringLiteral("distance"));
    EXPECT_EQ(distance.level, 1);
    EXPECT_EQ(distance.tierLabel, QStringLiteral("Level 1"));
    EXPECT_EQ(distance.progressText, QStringLiteral("120 km / 500 km"));
    const int afterRide = screen->model().unlockedCount();
    EXPECT_GE(afterRide, 1);

    const QImage image = render();
    saveRender(image, QStringLiteral("achievements_board"));
    const QPoint origin = board->mapTo(window.get(), QPoint(0, 0));
    int index = 0;
    // Ends because cardOf() has found the distance card above and would have thrown otherwise. The
    // index is needed since the layout knows cards by position, not by id.
    while (board->cards()[std::size_t(index)].medalId != QLatin1String("distance"))
        ++index;
    const QRectF box = board->boardLayout().cardRect(index).translated(origin);
    const QColor border = probe(image, {box.left() + 0.5, box.center().y()});
    // The border is 45 % opaque, so the pixel shows a blend with the page behind it and has to be
    // compared with that blend, not with the card's plain colour.
    EXPECT_TRUE(near(border, over(withOpacity(distance.color, 0.45), theme.pageBackground), 8))
        << border.name(QColor::HexArgb).toStdString();

    // A tier stored during a ride.
    run(medals->unlock(MedalGrant{.medalId = QStringLiteral("streak"), .tier = 3, .unlockedAt = clock.now()},
                       profileId));
    settle();
    EXPECT_EQ(cardOf(board->cards(), QStringLiteral("streak")).level, 3);
    EXPECT_EQ(screen->model().unlockedCount(), afterRide + 1);

    // The service's lifetime totals: more rides than this computer has.
    signIn();
    // The two totals pull in different directions: 250 rides exceed the one saved here and are
    // taken over, while 50 km fall short of the local 120 and must not lower it.
    standin.setStats(QStringLiteral("ana@example.com"), Json{{"sessions", 250}, {"distanceKm", 50.0}});
    run(medalSync->sync());
    settle();
    EXPECT_EQ(screen->model().stats().sessions, 250);
    EXPECT_DOUBLE_EQ(screen->model().stats().distanceKm, 120.0) << "never below the local total";
    EXPECT_GE(cardOf(board->cards(), QStringLiteral("sessions")).level, 1);
}

TEST_F(AchievementsScreenTest, SeveralChangesTogetherAreWorkedOutOnce)
{
    open();
    // Opening the page has already caused computations, so the test counts from here.
    const int before = screen->model().statsComputations();
    save(rideOf(1, 10, 8.0), profileId);
    save(rideOf(2, 10, 8.0), profileId);
    save(rideOf(3, 10, 8.0), profileId);
    // Lets the three changes arrive without moving the scheduler, so the recomputation they asked
    // for is still waiting. Calling settle() here would run it and hide whether the changes were
    // gathered into one.
    run(db->select({QStringLiteral("SELECT 1")}));
    EXPECT_EQ(screen->model().statsComputations(), before) << "nothing until the scheduler's next turn";
    scheduler.advance(0ms);
    EXPECT_EQ(screen->model().statsComputations(), before + 1);
    EXPECT_EQ(screen->model().stats().sessions, 3);
}

} // namespace
