/*
 * Checks the picker's model directly, with no window and no signed-in account. The tests read what
 * a card would show: its figures, its texts in two languages and the wording of a failure. Where a
 * model is needed it is built from the fixture's accounts and panel, a language and an empty
 * circuit source. The last test then drives a catalogue request and expects it to stop inside the
 * model.
 */
#include "backend/account_controller.h"
#include "backend/backend_exception.h"
#include "fake_file_panel.h"
#include "fake_keychain.h"
#include "fake_scheduler.h"
#include "l10n/l10n.h"
#include "routes/gpx_importer.h"
#include "ui/pickers/route_picker_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestrovel;

namespace {

// A model that never reaches a service: signed out, its client pointed at nothing.
class RoutePickerModelTest : public ::testing::Test {
protected:
    FakeClock clock;
    // Members are built in the order they are declared, so the clock must stay above the
    // scheduler, and the scheduler and keychain above the accounts that take them.
    FakeScheduler scheduler{clock};
    FakeKeychain keychain;
    AccountController accounts{keychain, scheduler,
                               AccountController::Settings{QStringLiteral("http://127.0.0.1:9"), QString()}};
    FakeFilePanel panel;
};

TEST_F(RoutePickerModelTest, TheFiguresLineGivesKilometresWholeMetresOfAscentAndTheLoop)
{
    struct Case {
        double distance;
        double ascent;
        bool loop;
        const char* line;
    };
    // Distance is rounded to a tenth of a kilometre: 12345 m gives 12.3 and 12355 m gives 12.4.
    // Ascent is rounded to the metre, with 40.5 going up to 41 and 40.49 down to 40. The circuit
    // words are added only when the loop flag is set.
    const Case cases[] = {
        {8000.0, 420.0, false, "8.0 km  ·  ↑ 420 m"},
        {12345.0, 40.5, false, "12.3 km  ·  ↑ 41 m"},
        {12355.0, 40.49, false, "12.4 km  ·  ↑ 40 m"},
        {0.0, 0.0, false, "0.0 km  ·  ↑ 0 m"},
        {50000.0, 1234.4, true, "50.0 km  ·  ↑ 1234 m  ·  circuito · repite"},
    };
    const RoutePickerModel model({accounts, panel, lookupL10n(u"es"), {}});
    for (const auto& c : cases)
        EXPECT_EQ(model.figuresLine(c.distance, c.ascent, c.loop), QString::fromUtf8(c.line)) << c.line;

    const CourseRoute demo = buildDemoCircuit();
    const auto cards = model.cards();
    ASSERT_EQ(cards.size(), 2u);
    // The card states a round 50000 m, while its ascent is summed from the route itself.
    EXPECT_EQ(cards[0].figures, model.figuresLine(50000.0, totalAscentMeters(demo), true));
    EXPECT_EQ(cards[0].profile, demo);
}

TEST_F(RoutePickerModelTest, TextsFollowTheLanguage)
{
    struct Case {
        const char* language;
        const char* title;
        const char* import;
        const char* hint;
    };
    const Case cases[] = {
        {"es", "Elegí un recorrido", "Importar GPX",
         "Importá un archivo GPX y pedaleá la ruta con su altimetría real: el rodillo endurece en las subidas y afloja "
         "en las bajadas."},
        {"en", "Choose a route", "Import GPX",
         "Import a GPX file and ride the route with its real elevation: the trainer stiffens on the climbs and eases "
         "on the descents."},
    };
    for (const auto& c : cases) {
        const RoutePickerModel model({accounts, panel, lookupL10n(QString::fromUtf8(c.language)), {}});
        EXPECT_EQ(model.title(), QString::fromUtf8(c.title));
        const auto cards = model.cards();
        ASSERT_EQ(cards.back().kind, RoutePickerCard::Kind::ImportGpx);
        EXPECT_EQ(cards.back().title, QString::fromUtf8(c.import));
        EXPECT_EQ(cards.back().line, QString::fromUtf8(c.hint));
        // Without a catalogue the heading is absent rather than an empty text, so a page can leave
        // out the label altogether.
        EXPECT_EQ(model.catalogueHeading(), std::nullopt) << "no catalogue yet";
    }
}

TEST_F(RoutePickerModelTest, AFailureReadsAsTheImportersMessageTheServicesTextOrItsOwnDescription)
{
    struct Case {
        const char* name;
        std::exception_ptr failure;
        QString text;
    };
    // Four of the failures keep their own text. The oversized download is the exception: it is
    // given the importer's size message.
    const Case cases[] = {
        {"the importer's format error", std::make_exception_ptr(GpxFormatError(QStringLiteral("Sin puntos."))),
         QStringLiteral("Sin puntos.")},
        {"the service's refusal", std::make_exception_ptr(BackendException(QStringLiteral("Ruta borrada"), 404)),
         QStringLiteral("Ruta borrada")},
        {"a download over the limit", std::make_exception_ptr(AnswerTooLarge(GpxImporter::kMaxBytes, 200)),
         GpxImporter::tooLargeMessage()},
        {"a network failure", std::make_exception_ptr(NetworkError(QNetworkReply::TimeoutError, "Sin respuesta")),
         QStringLiteral("Sin respuesta")},
        {"any other failure", std::make_exception_ptr(std::runtime_error("otra cosa")), QStringLiteral("otra cosa")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoutePickerModel::failureText(c.failure), c.text) << c.name;
    // Only the prefix follows the language; the importer's message is put in unchanged.
    EXPECT_EQ(lookupL10n(u"en").gpxReadError(GpxImporter::tooLargeMessage()),
              QStringLiteral("Couldn't read the GPX: El archivo GPX pesa más de 64 MiB."));
}

TEST_F(RoutePickerModelTest, SignedOutACatalogueRouteDownloadsNothing)
{
    RoutePickerModel model({accounts, panel, lookupL10n(u"es"), {}});
    model.start();
    model.openCatalogue(QStringLiteral("vuelta-al-lago"));
    // Both checks run straight after the call, with no waiting, so the refusal has to happen
    // before a download is marked or a request is sent.
    EXPECT_EQ(model.downloadingId(), std::nullopt);
    EXPECT_EQ(accounts.client().requestsInFlight(), 0);
}

} // namespace
