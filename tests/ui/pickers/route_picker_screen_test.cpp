/*
 * Drives the whole picker page inside a real window, against a local service, a fake file panel
 * and fake time. A test sets up what the service or the panel will answer, opens the page through
 * the navigator, taps cards, and then reads either the route the page closed with or the snack bar
 * it showed. Pushing the page yields a tracked result that finishes when the page closes, empty if
 * the rider went back. Closing and deleting are separate steps, since deletion waits for the
 * posted events to be sent, and several tests look at the moment between them.
 */
#include "backend/backend_client.h"
#include "core/completion.h"
#include "fake_file_panel.h"
#include "l10n/l10n.h"
#include "navigator_window.h"
#include "render_output.h"
#include "routes/gpx_importer.h"
#include "signed_in_fixture.h"
#include "ui/kit/navigator.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/pickers/route_picker_screen.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;
using namespace std::chrono_literals;
using Kind = RoutePickerCard::Kind;

namespace {

const QByteArray kRoutes = "/api/routes";
const QByteArray kLakeGpx = "/api/routes/vuelta-al-lago/gpx";
const QByteArray kHillGpx = "/api/routes/subida-al-cerro/gpx";

// A track of `points` points 100 m apart along the equator, climbing 2 m a point, named `name`.
QByteArray trackGpx(const QString& name, int points)
{
    // The name goes into the XML as it is, so callers must pass text without markup characters or
    // ampersands.
    QByteArray gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"><trk><name>" + name.toUtf8()
                   + "</name><trkseg>";
    // With 40 points there are 39 steps, so the track is about 3900 m long and climbs from 100 m
    // to 178 m. One point gives no distance at all.
    for (int i = 0; i < points; ++i) {
        gpx += "<trkpt lat=\"0\" lon=\"" + QByteArray::number(i * 0.000899322, 'f', 9) + "\"><ele>"
             + QByteArray::number(100 + 2 * i) + "</ele></trkpt>";
    }
    return gpx + "</trkseg></trk></gpx>";
}

class RoutePickerTest : public test::SignedInFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the snack bar host below takes its scheduler.
        SignedInFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(720, 1100);
        navigator = new Navigator;
        test::holdNavigator(*window, navigator);
        snackBars = new SnackBarHost(window.get(), scheduler, theme);
        window->show();
        ASSERT_TRUE(files.isValid());
    }

    void TearDown() override
    {
        // The window goes while the accounts, scheduler and panel its pages use still exist.
        // Deletions that were only posted are then run by hand, as no event loop is left running
        // to do it.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Pushes the picker and waits until its catalogue has been asked for and answered.
    void open(RoutePickerModel::CircuitSource circuit = {}, const QString& language = QStringLiteral("es"))
    {
        // The circuit source is moved into the page, so each call needs its own. The page is built
        // signed in or signed out according to what the test did before calling this.
        screen = new RoutePickerScreen({*accounts, panel, lookupL10n(language), std::move(circuit)},
                                       {clock, scheduler, *snackBars, theme});
        // Keeps the outcome of this push only; opening the page again replaces the earlier result.
        result = test::track(navigator->push<PickedRoute>(screen));
        settle();
    }

    // Lets every answer on its way arrive; pending deletions run, as they would between frames.
    void settle()
    {
        // Returns at once if nothing is in flight, as when signed out. It watches requests alone,
        // so a circuit still loading does not hold it up. A failed assertion here leaves this
        // helper, not the test that called it.
        ASSERT_TRUE(test::waitUntil([&] { return accounts->client().requestsInFlight() == 0; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::vector<Kind> kinds() const
    {
        std::vector<Kind> kinds;
        for (const auto* view : screen->cardViews())
            kinds.push_back(view->card().kind);
        return kinds;
    }

    // The fixed cards are found by kind with the empty default id, while catalogue cards need
    // their own id, since several share one kind. A miss is recorded as a failure and gives null,
    // which tap() stops on.
    RoutePickerCardView* cardOf(Kind kind, const QString& catalogueId = {}) const
    {
        for (auto* view : screen->cardViews()) {
            if (view->card().kind == kind && view->card().catalogueId == catalogueId)
                return view;
        }
        ADD_FAILURE() << "no such card";
        return nullptr;
    }

    void tap(RoutePickerCardView* view)
    {
        ASSERT_TRUE(view);
        // Clicks through Qt's mouse events rather than calling the model, so a disabled card is
        // tested as the rider would meet it.
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    }

    // Waits for the picker to close with a route.
    PickedRoute picked()
    {
        EXPECT_TRUE(test::waitDone(result));
        const auto route = result.value();
        EXPECT_TRUE(route) << "closed without a route";
        // If the page closed without a route, the test goes on with an empty one and its later
        // checks fail, instead of reading a missing value.
        return route.value_or(PickedRoute{});
    }

    QString writeFile(const QString& name, const QByteArray& content)
    {
        // Opening for writing empties an existing file, so a name can be used again within a test.
        // The file is closed when this object goes out of scope, before the caller hands the path
        // to the panel.
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    QImage render() const
    {
        // Layouts are brought up to date before painting. Handling one request can post others,
        // hence more than one pass.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        // A new image holds undefined pixels, so it is cleared before the window is painted over
        // it.
        image.fill(Qt::transparent);
        window->render(&image);
        return image;
    }

    const Theme& theme = test::appFontsTheme();
    FakeFilePanel panel;
    QTemporaryDir files;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    SnackBarHost* snackBars = nullptr;
    // Becomes null by itself when the page is deleted, which lets the tests tell a closed page
    // from a deleted one.
    QPointer<RoutePickerScreen> screen;
    test::TaskResult<std::optional<PickedRoute>> result;
};

TEST_F(RoutePickerTest, SignedOutItOffersTheTestCircuitAndTheImportWithoutACatalogue)
{
    // The service does have routes here, so their absence from the page comes from being signed
    // out and not from an empty catalogue.
    standin.seedCatalogue();
    open();
    EXPECT_EQ(standin.countOf("GET", kRoutes), 0) << "no request without an account";
    EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Elegí un recorrido"));
    EXPECT_EQ(screen->catalogueHeading(), nullptr);
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::DemoCircuit, Kind::ImportGpx}));

    const RoutePickerCard& demo = cardOf(Kind::DemoCircuit)->card();
    EXPECT_EQ(demo.title, QStringLiteral("Circuito de prueba · 50 km"));
    EXPECT_EQ(demo.line, QStringLiteral("Circuito de prueba · se repite"));
    // Only the two ends of the line are compared, which leaves the amount of ascent to the
    // circuit's own data.
    EXPECT_TRUE(demo.figures.startsWith(QStringLiteral("50.0 km  ·  ↑ "))) << demo.figures.toStdString();
    EXPECT_TRUE(demo.figures.endsWith(QStringLiteral(" m  ·  circuito · repite"))) << demo.figures.toStdString();
    const RoutePickerCard& import = cardOf(Kind::ImportGpx)->card();
    EXPECT_EQ(import.title, QStringLiteral("Importar GPX"));
    EXPECT_EQ(import.line, QStringLiteral("Importá un archivo GPX y pedaleá la ruta con su altimetría real: el rodillo "
                                          "endurece en las subidas y afloja en las bajadas."));
    test::saveRender(render(), QStringLiteral("route_picker_signed_out"));

    tap(cardOf(Kind::DemoCircuit));
    const PickedRoute route = picked();
    EXPECT_EQ(route.worldId, QStringLiteral("circuito-50"));
    EXPECT_EQ(route.route, buildDemoCircuit());
}

TEST_F(RoutePickerTest, TheCircuitCardComesFirstOnceItsModelArrives)
{
    // The source takes a copy of this completion and waits on it, and completing the one held here
    // wakes that wait, because copies share one state.
    Completion<CircuitProfile> circuit;
    open([circuit]() -> QCoro::Task<std::optional<CircuitProfile>> { co_return co_await circuit.wait(); });
    // The page is usable before the circuit arrives: the other cards are already there and nothing
    // marks the gap.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::DemoCircuit, Kind::ImportGpx}));

    auto loaded = test::track(CircuitProfile::load());
    // No waiting here: the load must already have finished by the time it is tracked.
    ASSERT_TRUE(loaded.done());
    circuit.complete(loaded.value());
    settle();
    // The late card goes in front of those already shown instead of at the end.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Circuit3d, Kind::DemoCircuit, Kind::ImportGpx}));
    const RoutePickerCard& card = cardOf(Kind::Circuit3d)->card();
    EXPECT_EQ(card.line, QStringLiteral("El mundo y la pendiente coinciden"));
    EXPECT_TRUE(card.figures.endsWith(QStringLiteral("  ·  circuito · repite"))) << card.figures.toStdString();

    tap(cardOf(Kind::Circuit3d));
    const PickedRoute route = picked();
    EXPECT_EQ(route.worldId, QStringLiteral("circuito-3d"));
    // The route returned is the one derived from the loaded profile, so the world and the
    // gradients come from the same data.
    EXPECT_EQ(route.route, loaded.value().asRoute());
}

TEST_F(RoutePickerTest, ACircuitModelThatNeverLoadsOrComesAfterThePageAddsNothing)
{
    Completion<CircuitProfile> never;
    open([never]() -> QCoro::Task<std::optional<CircuitProfile>> { co_return co_await never.wait(); });
    // Ends the wait without a value; the page must treat that as having no circuit and keep its
    // two cards.
    never.abandon();
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::DemoCircuit, Kind::ImportGpx}));
    navigator->back();
    ASSERT_TRUE(result.done());
    // Going back finishes the result at once, with no route in it.
    EXPECT_FALSE(result.value());

    Completion<CircuitProfile> late;
    open([late]() -> QCoro::Task<std::optional<CircuitProfile>> { co_return co_await late.wait(); });
    navigator->back();
    // The page has been closed but its deletion is still pending, so the pointer holds while the
    // model is already disposed. A circuit that arrives in this gap must be ignored.
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->model().isDisposed());
    auto loaded = test::track(CircuitProfile::load());
    late.complete(loaded.value());
    EXPECT_FALSE(screen->model().circuit3d()) << "closed, not yet deleted";

    // The model arriving after the page was deleted as well.
    Completion<CircuitProfile> later;
    open([later]() -> QCoro::Task<std::optional<CircuitProfile>> { co_return co_await later.wait(); });
    navigator->back();
    // Runs the pending deletion, so the page and its model are gone before the circuit is
    // completed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen);
    // Nothing is left to inspect afterwards; the case passes if the waiting code does not touch
    // the deleted page.
    later.complete(loaded.value());
}

TEST_F(RoutePickerTest, TheCatalogueShowsUnderItsHeadingAndATapReturnsItsRouteWithItsWorld)
{
    // The token is kept to compare with the header of the download at the end.
    const QString token = signIn();
    standin.seedCatalogue();
    struct Case {
        QString language;
        QString heading;
    };
    for (const Case& c : {Case{"es", "RECORRIDOS KESTROVEL"}, Case{"en", "KESTROVEL ROUTES"}}) {
        open({}, c.language);
        ASSERT_TRUE(screen->catalogueHeading());
        EXPECT_EQ(screen->catalogueHeading()->text(), c.heading);
        // The format is fixed as plain so that the label never guesses from the text whether it is
        // markup.
        EXPECT_EQ(screen->catalogueHeading()->textFormat(), Qt::PlainText);
        EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Catalogue, Kind::Catalogue, Kind::DemoCircuit, Kind::ImportGpx}));
        navigator->back();
    }

    open();
    // In Qt a widget added to a parent already on screen stays hidden until it is shown. The
    // heading and the cards come with the answer, after the page is up, so each is checked for
    // that.
    EXPECT_TRUE(screen->catalogueHeading()->isVisibleTo(screen));
    for (const auto* view : screen->cardViews())
        EXPECT_TRUE(view->isVisibleTo(screen)) << "a card that arrives shows at once";
    const RoutePickerCard& hill = cardOf(Kind::Catalogue, QStringLiteral("subida-al-cerro"))->card();
    EXPECT_EQ(hill.title, QStringLiteral("Subida al cerro"));
    EXPECT_EQ(hill.line, QStringLiteral("Una trepada larga y constante."));
    EXPECT_EQ(hill.figures, QStringLiteral("8.0 km  ·  ↑ 420 m"));
    test::saveRender(render(), QStringLiteral("route_picker_catalogue"));

    tap(cardOf(Kind::Catalogue, QStringLiteral("subida-al-cerro")));
    const PickedRoute route = picked();
    // The world is named after the catalogue id with a prefix: subida-al-cerro becomes
    // gpx-subida-al-cerro.
    EXPECT_EQ(route.worldId, QStringLiteral("gpx-subida-al-cerro"));
    EXPECT_EQ(route.route.name, QStringLiteral("Subida al cerro"));
    EXPECT_FALSE(route.route.loop);
    // A length over a kilometre shows that the points of the document were really read, not just
    // its name.
    EXPECT_GT(route.route.totalDistanceMeters(), 1000.0);
    const auto downloads = standin.requestsTo("GET", kHillGpx);
    // One tap makes exactly one request, and that request must carry the account's token.
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].header("authorization"), "Bearer " + token.toUtf8());
}

TEST_F(RoutePickerTest, WhileOneRouteDownloadsTheOtherCatalogueCardsTakeNoTaps)
{
    signIn();
    standin.seedCatalogue();
    // The delay is counted in fake time, so the download stays held until the test moves the
    // scheduler on by five seconds.
    standin.addFault("GET", kLakeGpx, standin::Fault{.delay = 5s});
    open();
    tap(cardOf(Kind::Catalogue, QStringLiteral("vuelta-al-lago")));
    // Waits until the service has the request, so the checks below look at a download truly under
    // way.
    ASSERT_TRUE(test::waitUntil([&] { return standin.countOf("GET", kLakeGpx) == 1; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The views are looked up after the pending deletions have run, so neither pointer can be of a
    // view that was waiting to be deleted.
    RoutePickerCardView* lake = cardOf(Kind::Catalogue, QStringLiteral("vuelta-al-lago"));
    RoutePickerCardView* hill = cardOf(Kind::Catalogue, QStringLiteral("subida-al-cerro"));
    ASSERT_TRUE(lake && hill);
    EXPECT_TRUE(lake->card().busy);
    EXPECT_TRUE(lake->findChild<ProgressRing*>());
    EXPECT_FALSE(hill->card().enabled);
    EXPECT_FALSE(hill->findChild<ProgressRing*>());
    // The test circuit needs no download, so it can still be chosen in the meantime.
    EXPECT_TRUE(cardOf(Kind::DemoCircuit)->card().enabled);
    // The ring well into its turn, the download still held.
    scheduler.advance(400ms);
    test::saveRender(render(), QStringLiteral("route_picker_downloading"));

    tap(hill);
    tap(lake);
    // Calling the model directly goes round the disabled card, so the rule of one download at a
    // time must hold in the model as well as in the view.
    screen->model().openCatalogue(QStringLiteral("subida-al-cerro"));
    EXPECT_EQ(standin.countOf("GET", kHillGpx), 0);
    EXPECT_EQ(standin.countOf("GET", kLakeGpx), 1);
    EXPECT_FALSE(result.done());

    // The 400 ms already spent and these 4600 ms add up to the five seconds of the delay, which
    // lets the answer out.
    scheduler.advance(5s - 400ms);
    const PickedRoute route = picked();
    EXPECT_EQ(route.worldId, QStringLiteral("gpx-vuelta-al-lago"));
    EXPECT_EQ(route.route.name, QStringLiteral("Vuelta al lago"));
}

TEST_F(RoutePickerTest, AFailedDownloadShowsTheSnackBarAndThePageCanBeUsedAgain)
{
    signIn();
    standin.seedCatalogue();
    // One byte over the limit is the smallest answer that must be refused.
    const qint64 tooLarge = BackendClient::kMaxGpxAnswerBytes + 1;
    struct Case {
        const char* name;
        standin::Fault fault;
        QString snackBar;
    };
    // All four end in the same prefix followed by a reason: the service's own text if it sent one,
    // the status number if not, or the importer's message. The oversized document also stalls, so
    // its message has to come without waiting for the full body.
    const Case cases[] = {
        {"the service's refusal", standin::Fault{.status = 500, .body = R"({"error":"Ruta no disponible"})"},
         QStringLiteral("No se pudo leer el GPX: Ruta no disponible")},
        {"a failure without text", standin::Fault{.status = 500, .body = QByteArray()},
         QStringLiteral("No se pudo leer el GPX: Error 500")},
        {"a document over the importer's limit, stopped before it is read whole",
         standin::Fault{.body = QByteArray(tooLarge, ' '), .trickle = standin::Trickle{.stallAfter = 0}},
         QStringLiteral("No se pudo leer el GPX: El archivo GPX pesa más de 64 MiB.")},
        {"a document without elevations", standin::Fault{.body = "<gpx><trk><trkseg/></trk></gpx>"},
         QStringLiteral(
             "No se pudo leer el GPX: El GPX no tiene suficientes puntos con altitud para armar un perfil.")},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the wait below would be met at once by the message of the previous case.
        snackBars->clearSnackBars();
        standin.addFault("GET", kLakeGpx, c.fault);
        tap(cardOf(Kind::Catalogue, QStringLiteral("vuelta-al-lago")));
        ASSERT_TRUE(test::waitUntil([&] { return snackBars->currentText().has_value(); }));
        EXPECT_EQ(snackBars->currentText(), c.snackBar);
        // A failure must leave the page open with no download marked, or the cards would stay
        // blocked.
        ASSERT_TRUE(screen && screen->isLive());
        EXPECT_FALSE(screen->model().downloadingId());
        // Lets replaced views go before the card is looked up, so the enabled state read is the
        // current one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(cardOf(Kind::Catalogue, QStringLiteral("subida-al-cerro"))->card().enabled);
    }
    EXPECT_FALSE(result.done());

    // Each fault was used up by its own tap above, so this one gets the real document and the same
    // card now works.
    tap(cardOf(Kind::Catalogue, QStringLiteral("vuelta-al-lago")));
    EXPECT_EQ(picked().worldId, QStringLiteral("gpx-vuelta-al-lago"));
}

TEST_F(RoutePickerTest, ACatalogueAnswerOfTheWrongShapeIsAnEmptyCatalogue)
{
    signIn();
    standin.seedCatalogue();
    // The first body has a number where the list belongs; the second has a list whose entry is not
    // an object.
    for (const QByteArray& body : {QByteArray(R"({"routes": 5})"), QByteArray(R"({"routes": [7]})")}) {
        standin.addFault("GET", kRoutes, standin::Fault{.body = body});
        // Set before opening, because the page asks for the catalogue as it opens.
        open();
        EXPECT_EQ(screen->catalogueHeading(), nullptr) << body.toStdString();
        EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::DemoCircuit, Kind::ImportGpx}));
        EXPECT_FALSE(snackBars->currentText()) << "silently";
        navigator->back();
    }
}

TEST_F(RoutePickerTest, AChosenFileIsImportedWithoutAWorld)
{
    // The answer is queued before the tap, so the panel can reply as soon as it is asked. The name
    // expected below comes from inside the document, not from the file's name.
    panel.queueAnswer(writeFile(QStringLiteral("ruta.gpx"), trackGpx(QStringLiteral("Paseo del río"), 40)));
    open();
    tap(cardOf(Kind::ImportGpx));
    const PickedRoute route = picked();
    EXPECT_EQ(route.worldId, std::nullopt);
    EXPECT_EQ(route.route.name, QStringLiteral("Paseo del río"));
    EXPECT_FALSE(route.route.loop);
    ASSERT_EQ(panel.requests().size(), 1u);
    EXPECT_EQ(panel.requests()[0].types, RoutePickerModel::kGpxFiles);
    EXPECT_EQ(panel.requests()[0].types.label, QStringLiteral("GPX"));
    EXPECT_EQ(panel.requests()[0].types.suffixes, QStringList{QStringLiteral("gpx")});
    EXPECT_EQ(panel.requests()[0].types.typeIdentifiers,
              (QStringList{QStringLiteral("public.xml"), QStringLiteral("public.data")}));
    // The page may already be deleted once its route is back; the owner recorded with the request
    // is then expected to be null too.
    EXPECT_EQ(panel.requests()[0].page, screen ? screen->panelOwner() : nullptr);
}

TEST_F(RoutePickerTest, ABrokenFileShowsTheImportersMessageAndCancellingDoesNothing)
{
    struct Case {
        const char* name;
        QByteArray content;
        QString snackBar;
    };
    // One point has an altitude but makes no profile, so it gets the message for too few points.
    // The byte 0xff never occurs in valid UTF-8, so the other file is refused as text.
    const Case cases[] = {
        {"one point", trackGpx(QStringLiteral("Corta"), 1),
         QStringLiteral(
             "No se pudo leer el GPX: El GPX no tiene suficientes puntos con altitud para armar un perfil.")},
        {"not UTF-8", QByteArray("<gpx>\xff</gpx>"),
         QStringLiteral("No se pudo leer el GPX: El GPX no es texto UTF-8 válido.")},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        snackBars->clearSnackBars();
        panel.queueAnswer(writeFile(QStringLiteral("rota.gpx"), c.content));
        tap(cardOf(Kind::ImportGpx));
        ASSERT_TRUE(test::waitUntil([&] { return snackBars->currentText().has_value(); }));
        EXPECT_EQ(snackBars->currentText(), c.snackBar);
        EXPECT_FALSE(screen->model().isImporting());
    }

    snackBars->clearSnackBars();
    // An empty answer is the rider closing the panel without choosing.
    panel.queueAnswer(std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tap(cardOf(Kind::ImportGpx));
    // Two broken files and this cancelled choice make three requests. The checks follow the tap
    // directly, so cancelling must leave the importing state at once and without a message.
    EXPECT_EQ(panel.requests().size(), 3u);
    EXPECT_FALSE(snackBars->currentText());
    EXPECT_FALSE(screen->model().isImporting());
    EXPECT_FALSE(result.done());
}

TEST_F(RoutePickerTest, TheFilePanelClosesWithThePageAndALateChoiceIsDropped)
{
    // The file is a good one, so if it is dropped later the reason is the closed page and not its
    // content.
    const QString path = writeFile(QStringLiteral("ruta.gpx"), trackGpx(QStringLiteral("Paseo"), 40));
    struct Case {
        const char* name;
        bool goBack; // else another card wins
    };
    for (const Case& c : {Case{"the rider goes back", true}, Case{"the test circuit is chosen", false}}) {
        SCOPED_TRACE(c.name);
        open();
        // The panel keeps its requests across both cases, so the count is compared with the one
        // before the tap: from 0 to 1, then from 1 to 2.
        const size_t before = panel.requests().size();
        tap(cardOf(Kind::ImportGpx));
        ASSERT_EQ(panel.openCount(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tap(cardOf(Kind::ImportGpx));
        // The second attempt is made through the card and then straight on the model; neither may
        // open another panel.
        screen->model().importGpx(screen->panelOwner());
        EXPECT_EQ(panel.openCount(), 1) << "one panel at a time";
        EXPECT_EQ(panel.requests().size(), before + 1);

        if (c.goBack)
            navigator->back();
        else
            tap(cardOf(Kind::DemoCircuit));
        ASSERT_TRUE(result.done());
        EXPECT_EQ(panel.openCount(), 0) << "closed at once, before the page is deleted";
        // The panel reports that nobody took the choice, because closing the page had already
        // closed it.
        EXPECT_FALSE(panel.answer(path));
        EXPECT_EQ(result.value() ? result.value()->worldId : std::nullopt,
                  c.goBack ? std::nullopt : std::optional(QStringLiteral("circuito-50")));
    }
}

TEST_F(RoutePickerTest, OutsideTextsShowAsPlainText)
{
    signIn();
    standin.addRoute(standin::CatalogRoute{.id = "html",
                                           .name = "<b>Ruta</b> <img src=\"x\">",
                                           .description = "<i>cursiva</i> &amp;",
                                           .distanceMeters = 1000.0,
                                           .gpx = trackGpx(QStringLiteral("x"), 20)});
    // The error text has markup as well, to follow it through to the snack bar.
    standin.addFault("GET", "/api/routes/html/gpx",
                     standin::Fault{.status = 500, .body = R"({"error":"<b>caído</b>"})"});
    open();
    RoutePickerCardView* card = cardOf(Kind::Catalogue, QStringLiteral("html"));
    ASSERT_TRUE(card);
    QStringList texts;
    // A label left on Qt's automatic setting would turn such names into formatted text, so every
    // label in the card is checked, whatever it shows.
    for (QLabel* label : card->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>Ruta</b> <img src=\"x\">")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<i>cursiva</i> &amp;")));

    tap(card);
    ASSERT_TRUE(test::waitUntil([&] { return snackBars->currentText().has_value(); }));
    EXPECT_EQ(snackBars->currentText(), QStringLiteral("No se pudo leer el GPX: <b>caído</b>"));
}

} // namespace
