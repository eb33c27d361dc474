/*
 * Drives a HistoryModel over rides saved through the real database worker and checks what it lists
 * after paging, refreshing, deleting, failing and closing. A test asks the model for something,
 * calls drain() so that the answers issued before it are in, then reads the rows. Where the state
 * during a load matters, holdWorker() comes before the request and its gate is released before
 * drain(), which would otherwise wait on a blocked worker. Tests that close the database poll with
 * waitUntil() instead. The last test needs no store and checks the texts of a row alone.
 */
#include "history_fixture.h"
#include "ui/history/history_model.h"

#include <QSignalSpy>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

class HistoryModelTest : public HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        profileId = createProfile();
    }

    // Reads the ride rows only: rowCount() may count one more for the end row, which has no ride
    // behind it.
    QStringList shownIds(const HistoryModel& model) const
    {
        QStringList out;
        for (int row = 0; row < model.rideCount(); ++row)
            out.append(model.rideAt(row).id);
        return out;
    }

    // Scrolls to the end as the list would: a page each time the previous one is in.
    void loadAll(HistoryModel& model)
    {
        // The bound turns a model that never becomes exhausted into a failed assertion instead of
        // an endless loop. With pages of 30, even the 95 rides of the largest case need only three
        // more loads after the first.
        for (int guard = 0; guard < 100 && !model.isExhausted(); ++guard) {
            model.contentMoved(0.0);
            drain();
            // A fatal assertion leaves only this helper, so the calling test still runs its own
            // checks afterwards.
            ASSERT_FALSE(model.loadFailed());
        }
        ASSERT_TRUE(model.isExhausted());
    }

    QString profileId;
};

TEST_F(HistoryModelTest, PagesOfThirtyListEachRideOnceNewestFirst)
{
    struct Case {
        int rides;
        int firstPage;
        bool exhaustedAfterFirst;
        HistoryEndRow endAfterFirst;
    };
    // A page shorter than 30 proves the end, so 0 and 29 rides are exhausted at once. Exactly 30
    // fill the page and leave the end unknown until a second load brings nothing, which is why
    // that case still expects a loading end row.
    const Case cases[] = {
        {0, 0, true, HistoryEndRow::None},       {29, 29, true, HistoryEndRow::None},
        {30, 30, false, HistoryEndRow::Loading}, {31, 30, false, HistoryEndRow::Loading},
        {95, 30, false, HistoryEndRow::Loading},
    };
    int seeded = 0;
    // The cases share one profile and let it grow, so they must stay in rising order: going from
    // 31 to 95 saves the 64 rides 31 to 94.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rides);
        // Each case adds rides to reach its count; the older rides come first so the newest stay on top.
        seedRides(profileId, c.rides - seeded, seeded);
        seeded = c.rides;

        HistoryModel model(*sessions, profileId);
        const auto gate = holdWorker();
        model.loadMore();
        EXPECT_TRUE(model.isLoading());
        EXPECT_FALSE(model.showsEmptyView()) << "a first page on its way is no empty history";
        EXPECT_EQ(model.endRow(), HistoryEndRow::Loading);
        gate->release();
        drain();
        EXPECT_FALSE(model.isLoading());
        EXPECT_EQ(model.rideCount(), c.firstPage);
        EXPECT_EQ(model.isExhausted(), c.exhaustedAfterFirst);
        EXPECT_EQ(model.endRow(), c.endAfterFirst);
        // The end row counts in rowCount() but not in rideCount(): 30 rides with a loading row
        // make 31, 29 rides without one make 29.
        EXPECT_EQ(model.rowCount(), c.firstPage + (c.endAfterFirst == HistoryEndRow::None ? 0 : 1));
        EXPECT_EQ(model.showsEmptyView(), c.rides == 0);

        // The limit itself is still too far away: a load starts only with less than this left
        // below.
        model.contentMoved(HistoryModel::kLoadAheadPixels);
        EXPECT_FALSE(model.isLoading()) << "400 px or more below: no load yet";
        loadAll(model);
        EXPECT_EQ(shownIds(model), idsNewestFirst(c.rides - 1));
        EXPECT_EQ(model.endRow(), HistoryEndRow::None) << "every ride is in: no end row";
        EXPECT_EQ(model.rowCount(), c.rides);
    }
}

// The 27 newer rides leave three places on the first page for five rides with the same start, so
// the page ends inside the tie. Rides with equal starts are expected by falling id: 104, 103 and
// 102 close the first page, then 101, 100 and the older 200 follow.
TEST_F(HistoryModelTest, RidesWithOneStartAcrossThePageEndComeOnceEach)
{
    for (int n = 0; n < 27; ++n)
        save(rideOf(rideId(n), dayStart(n + 10)), profileId);
    // Saved in mixed order, so the order of saving cannot produce the expected list by luck.
    for (int n : {103, 100, 104, 101, 102})
        save(rideOf(rideId(n), dayStart(5)), profileId);
    // The highest id has the oldest start and must still come last: the start outranks the id.
    save(rideOf(rideId(200), dayStart(1)), profileId);

    HistoryModel model(*sessions, profileId);
    model.loadMore();
    drain();
    ASSERT_EQ(model.rideCount(), 30);
    loadAll(model);
    QStringList expected = idsNewestFirst(26);
    expected += QStringList{rideId(104), rideId(103), rideId(102), rideId(101), rideId(100), rideId(200)};
    EXPECT_EQ(shownIds(model), expected);
}

TEST_F(HistoryModelTest, ARefreshRebuildsFromTheFirstPageAndDropsTheAnswerOfTheLoadBeforeIt)
{
    seedRides(profileId, 95);
    HistoryModel model(*sessions, profileId);
    model.loadMore();
    drain();
    model.contentMoved(0.0);
    drain();
    ASSERT_EQ(model.rideCount(), 60);

    // Deleted elsewhere, then a page on its way when the rider refreshes.
    run(sessions->remove(rideId(94)));
    const auto gate = holdWorker();
    model.contentMoved(0.0);
    ASSERT_TRUE(model.isLoading());
    const quint64 before = model.generation();
    model.refresh();
    EXPECT_GT(model.generation(), before);
    EXPECT_EQ(model.rideCount(), 0);
    EXPECT_TRUE(model.isRefreshing());
    gate->release();
    drain();
    EXPECT_FALSE(model.isRefreshing());
    // With ride 94 deleted the newest is 93, so a first page of 30 ends at 93 - 29 = 64. More rows
    // would mean that the held page was added to the rebuilt list.
    EXPECT_EQ(shownIds(model), idsNewestFirst(93, 64)) << "the old page's answer is not appended";
    loadAll(model);
    EXPECT_EQ(shownIds(model), idsNewestFirst(93));
}

TEST_F(HistoryModelTest, ADeleteTakesTheRowOutAtOnceAndPagesAroundItNeitherSkipNorRepeat)
{
    seedRides(profileId, 70);
    struct Case {
        const char* label;
        int gone;
        bool loadBeforeDelete; // the next page was asked for before the rider confirmed
    };
    // Both rides lie on the first page: 69 to 40 in the first case, 69 to 39 in the second, where
    // 60 is already gone. Once 45 is out, the next page must begin at 38; starting after the first
    // 30 stored rides would skip it.
    const Case cases[] = {{"page pending across the delete", 60, true},
                          {"page asked right after the delete", 45, false}};
    // The deletes add up in one store, so the expected list lives outside the loop and loses one
    // id per case.
    QStringList expected = idsNewestFirst(69);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HistoryModel model(*sessions, profileId);
        model.loadMore();
        drain();
        ASSERT_EQ(model.rideCount(), 30);

        const QString gone = rideId(c.gone);
        const auto gate = holdWorker();
        if (c.loadBeforeDelete)
            model.contentMoved(0.0);
        model.removeRide(gone);
        EXPECT_EQ(model.rowOf(gone), -1) << "out before the store answers";
        EXPECT_EQ(model.rideCount(), 29);
        if (!c.loadBeforeDelete)
            model.contentMoved(0.0);
        gate->release();
        drain();
        loadAll(model);
        expected.removeOne(gone);
        EXPECT_EQ(shownIds(model), expected);
    }
}

TEST_F(HistoryModelTest, ARefusedDeleteComesBackInPlaceAndSaysSo)
{
    seedRides(profileId, 10);
    HistoryModel model(*sessions, profileId);
    model.loadMore();
    drain();
    ASSERT_EQ(model.rideCount(), 10);
    QSignalSpy refused(&model, &HistoryModel::removeFailed);

    run(db->close());
    model.removeRide(rideId(6));
    // drain() would run its own select on the closed database, so the signal is awaited instead.
    ASSERT_TRUE(waitUntil([&] { return refused.count() == 1; }));
    EXPECT_EQ(shownIds(model), idsNewestFirst(9)) << "back where it was";
}

TEST_F(HistoryModelTest, AFailedPageKeepsTheRowsShowsTheFailureAndRetries)
{
    seedRides(profileId, 40);
    HistoryModel model(*sessions, profileId);
    model.loadMore();
    drain();
    ASSERT_EQ(model.rideCount(), 30);

    run(db->close());
    model.contentMoved(0.0);
    ASSERT_TRUE(waitUntil([&] { return model.loadFailed(); }));
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.rideCount(), 30) << "the rows stay";
    EXPECT_EQ(model.endRow(), HistoryEndRow::Failed);
    EXPECT_FALSE(model.showsEmptyView());

    model.contentMoved(0.0);
    EXPECT_FALSE(model.isLoading()) << "scrolling does not hammer a failing store";
    // The spy is attached after the first failure and so counts only the changes of the retry.
    // loadFailed() is already true before retry(), so the count is what tells a fresh attempt from
    // the old failure.
    QSignalSpy states(&model, &HistoryModel::stateChanged);
    model.retry();
    ASSERT_TRUE(waitUntil([&] { return model.loadFailed(); })) << "the store is still closed";
    EXPECT_GE(states.count(), 2) << "the retry loaded again: loading, then failed";
    EXPECT_EQ(model.rideCount(), 30);
}

TEST_F(HistoryModelTest, AnAnswerAfterCloseChangesNothing)
{
    seedRides(profileId, 5);
    HistoryModel model(*sessions, profileId);
    const auto gate = holdWorker();
    model.loadMore();
    // Attached after loadMore(), so the change to loading is not counted. From close() on no
    // signal may come, neither from the late answer nor from the two calls below.
    QSignalSpy states(&model, &HistoryModel::stateChanged);
    model.close();
    gate->release();
    drain();
    EXPECT_EQ(model.rideCount(), 0);
    model.loadMore();
    model.refresh();
    drain();
    EXPECT_EQ(model.rideCount(), 0);
    EXPECT_EQ(states.count(), 0) << "nothing changes after close";
}

TEST(HistoryRowTexts, NamesFiguresAndDashes)
{
    struct Case {
        SessionSummary ride;
        HistoryRowTexts expected;
    };
    const WallTime start = fromUnixSeconds(1'741'158'240); // 2025-03-05 07:04 UTC
    // 3725 s reads 1:02:05, while 59 s has no hour part and reads 00:59. The second ride sets only
    // its id, start and duration, so its missing figures become dashes and its missing name the
    // title of a free ride.
    const Case cases[] = {
        {{.id = QStringLiteral("a"),
          .startedAt = start,
          .duration = 3725s,
          .workoutName = QStringLiteral("Sweet spot"),
          .avgPower = 210,
          .normalizedPower = 225,
          .tss = 70},
         {QStringLiteral("Sweet spot"), QStringLiteral("5 mar 2025 · 07:04 · 1:02:05"),
          QStringLiteral("210 W  ·  NP 225"), QStringLiteral("TSS 70")}},
        {{.id = QStringLiteral("b"), .startedAt = start, .duration = 59s},
         {QStringLiteral("Rodada libre"), QStringLiteral("5 mar 2025 · 07:04 · 00:59"),
          QStringLiteral("-- W  ·  NP --"), QStringLiteral("TSS --")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(historyRowTexts(c.ride), c.expected) << c.ride.id.toStdString();
}

} // namespace
