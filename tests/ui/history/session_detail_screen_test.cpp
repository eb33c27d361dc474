/*
 * Covers the page of one ride from its numbers up: the figures and title worked out from a
 * session, the grid that arranges them, then the whole page in a window over the real database.
 * open() pushes a page that is still reading its ride, so tests wait for isLoading() to end before
 * they check the content. Exports go to the share service handed to the page: HeldShareService
 * keeps the export waiting until answer(), so that the busy state can be seen, and
 * FakeShareService keeps the bytes it was offered.
 */
#include "fake_share_service.h"
#include "history_fixture.h"
#include "render_output.h"
#include "ui/history/figure_grid.h"
#include "ui/history/history_model.h"
#include "ui/history/power_curve.h"
#include "ui/history/session_detail_screen.h"
#include "ui/history/session_figures.h"
#include "ui/kit/button.h"
#include "ui/kit/navigator.h"
#include "ui/kit/snack_bar_host.h"
#include "core/completion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

// A share sheet that stays open until the test lets it answer, so the page can be seen while it exports.
class HeldShareService final : public ShareService {
public:
    // Records the request, then suspends until answer() opens the gate. The outcome is read only
    // after that, so a test may set it at any time before answering. A set failure is thrown and
    // wins over the status.
    QCoro::Task<ShareResult> shareFile(ShareRequest request) override
    {
        requests.push_back(request);
        // Waits on its own copy because answer() puts a fresh gate into m_gate; completing the old
        // one still reaches this copy.
        const Completion<bool> gate = m_gate;
        co_await gate.wait();
        if (failure)
            throw ShareError(failure->toStdString());
        co_return ShareResult{.status = status};
    }
    void answer()
    {
        // The old gate is replaced before it is completed, so a request that starts while the
        // waiter resumes meets a new, closed gate.
        Completion<bool> gate = std::exchange(m_gate, Completion<bool>{});
        gate.complete(true);
    }
    // True while a request waits at the gate, which also shows that the export has got as far as
    // the share sheet.
    bool isOpen() const { return m_gate.isWaiting(); }

    std::vector<ShareRequest> requests;
    ShareStatus status = ShareStatus::Success;
    std::optional<QString> failure;

private:
    Completion<bool> m_gate;
};

// Figures without a unit, such as the duration, TSS and IF, stay bare, with no trailing space.
QStringList valuesOf(const std::vector<SessionFigure>& figures)
{
    QStringList out;
    for (const SessionFigure& f : figures)
        out.append(f.value + (f.unit.isEmpty() ? QString() : QLatin1Char(' ') + f.unit));
    return out;
}

// An hour at exactly FTP gives round figures: IF 1.00, TSS 100 and 250 * 3600 J = 900 kJ. The
// distance ends at 8 * 3600 = 28,800 m. The single pulse of 171 sets the maximum apart from the
// mean, which still rounds to 150.
RecordedSession steadyHour()
{
    RecordedSession ride{.id = QStringLiteral("r"), .duration = 3600s, .ftpWatts = 250};
    for (int i = 1; i <= 3600; ++i) {
        ride.samples.push_back({.elapsed = std::chrono::seconds{i},
                                .power = 250,
                                .cadence = 90,
                                .heartRate = i == 1800 ? 171 : 150,
                                .distanceMeters = 8.0 * i});
    }
    return ride;
}

TEST(SessionFigures, TwelveCellsWithDashesForWhatTheRideLacks)
{
    // Keeps its distance but loses power, cadence, pulse and FTP. Its work then reads 0 kJ, while
    // the mean and the largest power have no value to show and become dashes.
    RecordedSession bare = steadyHour();
    bare.ftpWatts.reset();
    for (RecordedSample& s : bare.samples) {
        s.power.reset();
        s.cadence.reset();
        s.heartRate.reset();
    }
    RecordedSession noFtp = steadyHour();
    noFtp.ftpWatts.reset();
    RecordedSession shortOne = steadyHour();
    shortOne.duration = 59s;
    // The cut also drops the pulse of 171 at second 1800, so the highest pulse of this ride is
    // 150.
    shortOne.samples.resize(59);
    // Only the last sample is changed, and the cell must read 1.23 km: the distance is the one
    // reached at the end, not a sum over the samples.
    shortOne.samples.back().distanceMeters = 1234.5;
    // IF is 250 / 300 = 0.83, and TSS is 59 / 3600 * 0.833 * 0.833 * 100 = 1.14, shown as 1. The
    // work of 250 * 59 = 14,750 J is shown as 15 kJ.
    shortOne.ftpWatts = 300;
    struct Case {
        const char* label;
        RecordedSession ride;
        QStringList expected;
    };
    const Case cases[] = {
        {"an hour at FTP",
         steadyHour(),
         {"1:00:00", "250 W", "250 W", "250 W", "100", "1.00", "90 rpm", "150 bpm", "171 bpm", "28.80 km", "900 kJ",
          "250 W"}},
        {"no power, cadence, pulse or FTP",
         bare,
         // An absent power counts 0 W in the normalized power of a ride this long.
         {"1:00:00", "-- W", "-- W", "0 W", "--", "--", "-- rpm", "-- bpm", "-- bpm", "28.80 km", "0 kJ", "-- W"}},
        {"no FTP: no IF and no TSS",
         noFtp,
         {"1:00:00", "250 W", "250 W", "250 W", "--", "--", "90 rpm", "150 bpm", "171 bpm", "28.80 km", "900 kJ",
          "-- W"}},
        {"under a minute, two decimals",
         shortOne,
         {"00:59", "250 W", "250 W", "250 W", "1", "0.83", "90 rpm", "150 bpm", "150 bpm", "1.23 km", "15 kJ",
          "300 W"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<SessionFigure> figures = sessionFigures(c.ride);
        ASSERT_EQ(figures.size(), 12u);
        EXPECT_EQ(valuesOf(figures), c.expected);
    }
    QStringList captions;
    for (const SessionFigure& f : sessionFigures(steadyHour()))
        captions.append(f.caption);
    EXPECT_EQ(captions, (QStringList{"Duración", "Media", "Máxima", "NP", "TSS", "IF", "Cadencia", "Pulso medio",
                                     "Pulso máx", "Distancia", "Trabajo", "FTP"}));
}

TEST(SessionFigures, AnUnnamedRideIsAWorkoutOnItsPageAndAFreeRideInTheList)
{
    RecordedSession unnamed = steadyHour();
    EXPECT_EQ(sessionTitle(unnamed), QStringLiteral("Entrenamiento"));
    EXPECT_EQ(sessionTitle(std::nullopt), QStringLiteral("Entrenamiento")) << "while it loads";
    EXPECT_EQ(historyRowTexts(SessionSummary{.id = QStringLiteral("r")}).title, QStringLiteral("Rodada libre"));
    unnamed.workoutName = QStringLiteral("Umbral 2x20");
    EXPECT_EQ(sessionTitle(unnamed), QStringLiteral("Umbral 2x20"));
}

TEST(FigureGridLayout, CellsOfAHundredWrapTwelveAndTwentyApart)
{
    struct Case {
        double width;
        int columns;
        int rows;
    };
    // n columns need 112 * n - 12 px: two need 212, so 211 still gives one. 560 holds five, which
    // need 548, but not six, which need 660, and twelve cells then take three rows. 1400 holds all
    // twelve, which need 1332.
    const Case cases[] = {{100.0, 1, 12}, {211.0, 1, 12}, {212.0, 2, 6}, {560.0, 5, 3}, {1400.0, 12, 1}};
    for (const Case& c : cases) {
        const FigureGridLayout layout = FigureGridLayout::forWidth(c.width, 12);
        EXPECT_EQ(layout.columns, c.columns) << c.width;
        EXPECT_EQ(layout.rows, c.rows) << c.width;
    }
    const FigureGridLayout five = FigureGridLayout::forWidth(560.0, 12);
    // With five columns, cell 5 opens the second row, one cell height and a gap of 20 down. Cells
    // stay 100 wide; the 12 px left over at 560 are not shared out among them.
    EXPECT_EQ(five.cell(1).left(), 112.0);
    EXPECT_EQ(five.cell(5).top(), FigureGridLayout::kCellHeight + 20.0);
    EXPECT_EQ(five.cell(5).width(), 100.0);
}

class SessionDetailScreenTest : public HistoryFixture {
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        profileId = createProfile();
        window = std::make_unique<QWidget>();
        window->resize(900, 900);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator;
        layout->addWidget(navigator);
        // A page lies underneath, so that a ride page pushed on top can be closed again with
        // back().
        navigator->setRoot(new QLabel(QStringLiteral("history")));
        snackBars = new SnackBarHost(window.get(), scheduler, theme);
        window->show();
    }
    void TearDown() override
    {
        // The window goes while the store, share service and scheduler given to its pages still
        // live; the deletes its pages posted are then carried out by hand.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Returns without waiting for the ride, so a test can still look at the page while it loads.
    SessionDetailScreen* open(const QString& id, ShareService* withShare)
    {
        auto* page = new SessionDetailScreen({.sessions = *sessions,
                                              .snackBars = *snackBars,
                                              .share = withShare,
                                              .exportDirectory = files.path(),
                                              .clock = clock,
                                              .scheduler = scheduler},
                                             id, theme);
        pushed = track(navigator->push(page));
        return page;
    }

    // Holds one text at most. An empty list stands for silence, so a result can be compared
    // directly with what a case expects to be told.
    QStringList snacks()
    {
        QStringList out;
        if (const auto text = snackBars->currentText())
            out.append(*text);
        return out;
    }

    const Theme& theme = appFontsTheme();
    QString profileId;
    // Exported files are written here and go with the directory when the fixture is destroyed.
    QTemporaryDir files;
    FakeShareService share;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    SnackBarHost* snackBars = nullptr;
    TaskResult<void> pushed;
};

TEST_F(SessionDetailScreenTest, ShowsTheRideWithItsDateChartAndFigures)
{
    RecordedSession ride = rideOf(rideId(1), fromUnixSeconds(1'741'158'240), 600, 240);
    // The tags are part of the name: the label must show them as typed, hence the check for plain
    // text below.
    ride.workoutName = QStringLiteral("Sweet <b>spot</b> con un nombre bastante largo");
    save(ride, profileId);

    SessionDetailScreen* page = open(rideId(1), &share);
    EXPECT_TRUE(page->isLoading());
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Entrenamiento")) << "while loading";
    // With no ride read yet there is nothing to export, so the button appears only once the ride
    // is in.
    EXPECT_FALSE(page->downloadButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));

    ASSERT_TRUE(page->session().has_value());
    EXPECT_EQ(page->titleLabel()->text(), *ride.workoutName);
    EXPECT_EQ(page->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->dateLabel()->text(), QStringLiteral("5 mar 2025 · 07:04"));
    EXPECT_EQ(page->figures()->figures(), sessionFigures(*page->session()));
    ASSERT_TRUE(page->chart()->inputs().samples);
    EXPECT_EQ(page->chart()->inputs().samples->size(), 600u);
    EXPECT_EQ(page->chart()->inputs().ftpWatts, 250);
    EXPECT_EQ(page->chart()->inputs().ftpColor, theme.referenceLine);
    EXPECT_EQ(page->chart()->inputs().baseColor, theme.outlineVariant);
    EXPECT_EQ(page->chart()->height(), 180);
    EXPECT_TRUE(page->downloadButton()->isVisible());
    EXPECT_EQ(page->downloadButton()->toolTip(), QStringLiteral("Descargar .fit"));
    for (RecordedSample& s : ride.samples)
        s.altitudeMeters.reset();
    EXPECT_FALSE(page->session()->samples.front().altitudeMeters) << "a ride read back has no altitudes";

    // The content changed when the ride came in, so pending layouts are sent before the picture is
    // taken.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    window->render(&image);
    saveRender(image, QStringLiteral("history_detail"));
}

TEST_F(SessionDetailScreenTest, ARideThatIsGoneSaysSo)
{
    // No ride with this id was saved, so the load ends without one and the page shows its notice
    // in place of the ride.
    SessionDetailScreen* page = open(rideId(42), &share);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->currentBody(), page->unavailableLabel());
    EXPECT_EQ(page->unavailableLabel()->text(), QStringLiteral("La sesión ya no está disponible"));
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Entrenamiento"));
    EXPECT_FALSE(page->downloadButton()->isVisible());
}

TEST_F(SessionDetailScreenTest, ExportsThroughTheShareSheetAndTellsOnlyOfFailures)
{
    save(rideOf(rideId(1), dayStart(3), 120), profileId);
    HeldShareService held;
    SessionDetailScreen* page = open(rideId(1), &held);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));

    struct Case {
        const char* label;
        ShareStatus status;
        std::optional<QString> failure;
        QStringList told;
    };
    // A dismissed sheet is no failure and stays as quiet as a success. In the last case the status
    // is never read, because the failure is thrown first, and its text follows the fixed opening
    // of the message.
    const Case cases[] = {
        {"saved", ShareStatus::Success, std::nullopt, {}},
        {"dismissed", ShareStatus::Dismissed, std::nullopt, {}},
        {"failed",
         ShareStatus::Success,
         QStringLiteral("Sin destino"),
         {QStringLiteral("No se pudo exportar: Sin destino")}},
    };
    std::size_t offered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes what an earlier case may have left, so the check at the end sees only the
        // message of this one.
        snackBars->clearSnackBars();
        held.status = c.status;
        held.failure = c.failure;
        page->exportFit();
        // exportFit() returns while the export is still under way. The waiting gate marks the
        // moment when the request has been handed over and the page is busy.
        ASSERT_TRUE(waitUntil([&] { return held.isOpen(); }));
        EXPECT_TRUE(page->isExporting());
        EXPECT_TRUE(page->downloadButton()->isBusy()) << "a ring in place of the icon";
        page->exportFit(); // a second tap while busy does nothing
        QTest::mouseClick(page->downloadButton(), Qt::LeftButton);
        held.answer();
        ASSERT_TRUE(waitUntil([&] { return !page->isExporting(); }));
        EXPECT_FALSE(page->downloadButton()->isBusy());
        // Three attempts were made in this case, two of them while busy, yet the count grows by
        // one: the extra taps opened no second sheet.
        ASSERT_EQ(held.requests.size(), ++offered) << "one offer per export";
        EXPECT_TRUE(held.requests.back().fileName.endsWith(QLatin1String(".fit")));
        EXPECT_TRUE(QFileInfo::exists(held.requests.back().filePath));
        EXPECT_EQ(snacks(), c.told);
    }

    // The plain fake writes what it is offered: the file is a FIT file of this ride.
    auto* again = open(rideId(1), &share);
    ASSERT_TRUE(waitUntil([&] { return !again->isLoading(); }));
    again->exportFit();
    ASSERT_TRUE(waitUntil([&] { return share.offers().size() == 1; }));
    // The header of a FIT file carries these four letters at bytes 8 to 11, after its header size,
    // versions and data size.
    EXPECT_EQ(share.offers().front().fileBytes.mid(8, 4), QByteArray(".FIT"));
}

TEST_F(SessionDetailScreenTest, APageClosedDuringItsLoadOrExportIsLeftAlone)
{
    save(rideOf(rideId(1), dayStart(3), 120), profileId);
    SessionDetailScreen* closedWhileLoading = open(rideId(1), &share);
    // Turns null when the page is destroyed, so the check below accepts either outcome: a page
    // that is gone, or one that is still there and still counts as loading.
    QPointer<SessionDetailScreen> first = closedWhileLoading;
    ASSERT_TRUE(navigator->back());
    // The read may finish before the deferred deletes are sent, so its answer can meet a page that
    // is closed but not yet destroyed.
    drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!first || first->isLoading()) << "the answer is not applied to a closed page";

    HeldShareService held;
    // Set to fail because only a failure is told to the rider; after a success the empty snack bar
    // would prove nothing.
    held.failure = QStringLiteral("Sin destino");
    SessionDetailScreen* page = open(rideId(1), &held);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    page->exportFit();
    ASSERT_TRUE(waitUntil([&] { return held.isOpen(); }));
    ASSERT_TRUE(navigator->back());
    // Here the deletes come before the answer, the reverse of the load above, so the export
    // resumes after its page was closed and deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    held.answer();
    drain();
    EXPECT_TRUE(snacks().isEmpty()) << "no snack bar for a page that has gone";
}

} // namespace
