/*
 * Gathers the routes a rider can pick and reports the pick. The demo circuit is ready at
 * construction; start() launches the loads of the 3D circuit and the catalogue, which each signal
 * changed() when something has arrived, and cards() builds the list anew from whatever is there.
 * Catalogue downloads and GPX imports run as coroutines behind their own busy marks; a picked
 * route leaves through choose(), a failed download or import through fail(). As the picker may
 * close during a wait, the coroutines test isLive() before they touch the model again.
 */
#include "ui/pickers/route_picker_model.h"

#include "backend/account_controller.h"
#include "backend/backend_client.h"
#include "backend/backend_exception.h"
#include "backend/signed_in_client.h"
#include "core/log.h"
#include "core/numbers.h"
#include "l10n/l10n.h"
#include "routes/gpx_background_import.h"
#include "routes/gpx_importer.h"

#include <QWidget>

#include <algorithm>
#include <utility>

namespace kestrovel {

namespace {

const QString kSeparator = QStringLiteral("  ·  ");

} // namespace

const FileTypeGroup RoutePickerModel::kGpxFiles{
    .label = QStringLiteral("GPX"),
    .suffixes = {QStringLiteral("gpx")},
    .typeIdentifiers = {QStringLiteral("public.xml"), QStringLiteral("public.data")},
};

RoutePickerModel::RoutePickerModel(Services services, QObject* parent) :
    QObject(parent),
    m_accounts(services.accounts),
    m_files(services.files),
    m_texts(services.texts),
    m_circuitSource(std::move(services.circuit)),
    m_demo(buildDemoCircuit())
{ }

RoutePickerModel::~RoutePickerModel() = default;

RoutePickerModel::CircuitSource RoutePickerModel::circuitFromAssets()
{
    return []() -> QCoro::Task<std::optional<CircuitProfile>> {
        // A failed load is logged and becomes nullopt, which loadCircuit() treats as no circuit:
        // its card is simply left out.
        try {
            // Named, not a temporary: GCC 12 can destroy a temporary inside a co_await expression twice.
            QCoro::Task<CircuitProfile> loading = CircuitProfile::load();
            co_return co_await std::move(loading);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("The circuit model did not load: ") + QString::fromUtf8(e.what()));
        }
        co_return std::nullopt;
    };
}

void RoutePickerModel::start()
{
    if (m_circuitSource)
        loadCircuit();
    fetchCatalogue();
}

void RoutePickerModel::dispose()
{
    // Running coroutines are not cancelled; they finish on their own and their results are
    // dropped.
    m_disposed = true;
}

QCoro::Task<> RoutePickerModel::loadCircuit()
{
    QPointer<RoutePickerModel> self = this;
    std::optional<CircuitProfile> model;
    // A copy in this frame: a source that is a lambda keeps its captures while its task runs, even when the model
    // has gone by then.
    const CircuitSource source = m_circuitSource;
    try {
        // Named, not a temporary: GCC 12 can destroy a temporary inside a co_await expression twice.
        QCoro::Task<std::optional<CircuitProfile>> loading = source();
        model = co_await std::move(loading);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("The circuit model did not load: ") + QString::fromUtf8(e.what()));
    }
    if (!isLive(self) || !model)
        co_return;
    m_circuit3d = model->asRoute();
    Q_EMIT changed();
}

QCoro::Task<> RoutePickerModel::fetchCatalogue()
{
    QPointer<RoutePickerModel> self = this;
    std::vector<CatalogRouteInfo> routes;
    try {
        CatalogRoutes reader{SignedInClient(m_accounts)};
        routes = co_await reader.fetch();
    } catch (const std::exception& e) {
        // An answer of the wrong shape: the picker has nothing to keep, so it shows no catalogue.
        logLine(QStringLiteral("The route catalogue could not be read: ") + QString::fromUtf8(e.what()));
    }
    // An empty catalogue and a failed read end alike: m_catalogue stays as it was and nothing is
    // signalled.
    if (!isLive(self) || routes.empty())
        co_return;
    m_catalogue = std::move(routes);
    Q_EMIT changed();
}

void RoutePickerModel::chooseCircuit3d()
{
    if (m_circuit3d)
        choose(PickedRoute{.route = *m_circuit3d, .worldId = kCircuit3dWorldId});
}

void RoutePickerModel::chooseDemoCircuit()
{
    choose(PickedRoute{.route = m_demo, .worldId = kDemoCircuitWorldId});
}

void RoutePickerModel::openCatalogue(const QString& id)
{
    // One download at a time: the id in m_downloading marks the running one and blocks the rest,
    // which cards() also shows by disabling the catalogue cards.
    if (m_disposed || m_downloading)
        return;
    const auto route = std::find_if(m_catalogue.begin(), m_catalogue.end(),
                                    [&](const CatalogRouteInfo& r) { return r.id == id; });
    const std::optional<QString> token = SignedInClient(m_accounts).token();
    if (route == m_catalogue.end() || !token)
        return;
    // Set before download() is called, because a QCoro task runs at once up to its first
    // suspension: if it finished without suspending, a later assignment would leave the picker
    // marked as downloading for good.
    m_downloading = id;
    Q_EMIT changed();
    download(*route, *token);
}

// Route and token are taken by value, so they live on in the coroutine's frame after
// openCatalogue() has returned and its token is gone.
QCoro::Task<> RoutePickerModel::download(CatalogRouteInfo route, QString token)
{
    QPointer<RoutePickerModel> self = this;
    std::exception_ptr failure;
    std::optional<CourseRoute> imported;
    try {
        QCoro::Task<QString> fetching = m_accounts.client().catalogRouteGpx(token, route.id);
        QString document = co_await std::move(fetching);
        // Checked between the two steps, so a closed picker costs no parsing.
        if (!isLive(self))
            co_return;
        QCoro::Task<CourseRoute> parsing = parseGpxTextInBackground(GpxImporter(), std::move(document), route.name);
        imported = co_await std::move(parsing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isLive(self))
        co_return;
    // The mark is cleared first, on success and failure alike, so the cards can be tapped again
    // whatever follows.
    m_downloading.reset();
    Q_EMIT changed();
    if (imported)
        choose(PickedRoute{.route = std::move(*imported), .worldId = route.worldId()});
    else
        fail(failure);
}

void RoutePickerModel::importGpx(QWidget* panelOwner)
{
    if (m_disposed || m_importing)
        return;
    // Raised before chooseFile() for the same reason as the mark in openCatalogue().
    m_importing = true;
    Q_EMIT changed();
    chooseFile(panelOwner);
}

QCoro::Task<> RoutePickerModel::chooseFile(QPointer<QWidget> panelOwner)
{
    QPointer<RoutePickerModel> self = this;
    std::exception_ptr failure;
    std::optional<CourseRoute> imported;
    // Tells a dismissed panel from a failure: both leave no route, but only the failure is
    // reported.
    bool cancelled = false;
    try {
        QCoro::Task<std::optional<QString>> choosing = m_files.openFile(kGpxFiles, panelOwner.data());
        const std::optional<QString> path = co_await std::move(choosing);
        // A choice that comes after the picker closed is dropped here.
        if (!isLive(self))
            co_return;
        if (path) {
            QCoro::Task<CourseRoute> parsing = parseGpxFileInBackground(GpxImporter(), *path);
            imported = co_await std::move(parsing);
        } else {
            cancelled = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isLive(self))
        co_return;
    m_importing = false;
    Q_EMIT changed();
    if (imported)
        choose(PickedRoute{.route = std::move(*imported), .worldId = std::nullopt});
    else if (!cancelled)
        fail(failure);
}

void RoutePickerModel::choose(PickedRoute route)
{
    // Tested here too because the coroutines signal changed() just before choosing, and a listener
    // may have disposed the model in answer.
    if (m_disposed)
        return;
    Q_EMIT chosen(route);
}

void RoutePickerModel::fail(std::exception_ptr failure)
{
    Q_EMIT failed(m_texts.gpxReadError(failureText(failure)));
}

QString RoutePickerModel::failureText(std::exception_ptr failure)
{
    // C++ takes the first handler that matches, so the specific types stand above std::exception,
    // which would otherwise catch those derived from it. A null failure throws nothing and falls
    // through to the last line.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const GpxFormatError& e) {
        return e.message();
    } catch (const AnswerTooLarge&) {
        // The download stopped at the importer's own limit: the rider reads the same reason as for a large file.
        return GpxImporter::tooLargeMessage();
    } catch (const BackendException& e) {
        return e.error();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) { }
    return QStringLiteral("error desconocido");
}

QString RoutePickerModel::title() const
{
    return m_texts.chooseRoute();
}

std::optional<QString> RoutePickerModel::catalogueHeading() const
{
    // Without routes there is no heading. Any language other than en gets the Spanish one.
    if (m_catalogue.empty())
        return std::nullopt;
    return m_texts.languageCode() == QLatin1String("en") ? QStringLiteral("Kestrovel routes")
                                                         : QStringLiteral("Recorridos Kestrovel");
}

QString RoutePickerModel::figuresLine(double distanceMeters, double ascentMeters, bool loop) const
{
    // The distance keeps one decimal and the climb is in whole metres: 12345 m and 249.5 m become
    // "12.3" and "↑ 250 m".
    QString line = m_texts.distanceKm(QString::number(distanceMeters / 1000.0, 'f', 1)) + kSeparator
                 + QStringLiteral("↑ %1 m").arg(qint64(roundHalfAway(ascentMeters)));
    if (loop)
        line += kSeparator + QStringLiteral("circuito · repite");
    return line;
}

std::vector<RoutePickerCard> RoutePickerModel::cards() const
{
    using Kind = RoutePickerCard::Kind;
    const auto routeCard = [&](Kind kind, const CourseRoute& route, const QString& line) {
        return RoutePickerCard{
            .kind = kind,
            .title = route.name,
            .line = line,
            .figures = figuresLine(route.totalDistanceMeters(), totalAscentMeters(route), route.loop),
            .profile = route,
        };
    };

    std::vector<RoutePickerCard> cards;
    // The order is fixed: the circuit when loaded, the catalogue, the demo, the import. The last
    // two are added unconditionally, so the list is never empty.
    if (m_circuit3d)
        cards.push_back(routeCard(Kind::Circuit3d, *m_circuit3d, QStringLiteral("El mundo y la pendiente coinciden")));
    for (const CatalogRouteInfo& route : m_catalogue) {
        // These cards use the catalogue's own figures and set no profile: the course itself comes
        // with download(). While no download runs, m_downloading is empty and equals no id, so
        // none of them is busy.
        cards.push_back(RoutePickerCard{
            .kind = Kind::Catalogue,
            .title = route.name,
            .line = route.description.value_or(QString()),
            .figures = figuresLine(route.distanceMeters, route.ascentMeters, false),
            .catalogueId = route.id,
            .busy = m_downloading == route.id,
            .enabled = !m_downloading,
        });
    }
    cards.push_back(routeCard(Kind::DemoCircuit, m_demo, QStringLiteral("Circuito de prueba · se repite")));
    cards.push_back(RoutePickerCard{
        .kind = Kind::ImportGpx,
        .title = m_texts.importGpx(),
        .line = m_texts.importGpxHint(),
        .busy = m_importing,
        .enabled = !m_importing,
    });
    return cards;
}

} // namespace kestrovel
