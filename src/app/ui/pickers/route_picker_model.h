#pragma once

#include "backend/catalog_routes.h"
#include "domain/course_route.h"
#include "platform/file_panel.h"
#include "routes/picked_route.h"
#include "ui/scene/circuit_profile.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace kestrovel {

class AccountController;
class L10n;

// One card of the route picker, top to bottom.
struct RoutePickerCard {
    enum class Kind { Circuit3d, Catalogue, DemoCircuit, ImportGpx };

    Kind kind = Kind::DemoCircuit;
    // Outside text for a catalogue route: shown as plain text.
    QString title;
    // Below the title: the fixed line of a built-in route, a catalogue route's description (maybe empty), the
    // import hint.
    QString line;
    // "50.0 km  ·  ↑ 1234 m"; empty for the import card.
    QString figures;
    // The elevation drawing of a built-in route; none for the others.
    std::optional<CourseRoute> profile;
    // The catalogue id of a catalogue card.
    QString catalogueId;
    // Its download or the file import is running.
    bool busy = false;
    // Whether a tap does anything now.
    bool enabled = true;

    bool operator==(const RoutePickerCard&) const = default;
};

// The logic of the route picker: the 3D circuit once its model has loaded, the service's catalogue, the test
// circuit and the GPX import; one catalogue download and one file choice at a time. Notifies changed() after every
// change, chosen() once with the rider's route and failed() with the snack bar's text. After dispose() nothing
// that arrives changes it or notifies. Lives on the UI thread; everything in Services must outlive it.
class RoutePickerModel : public QObject {
    Q_OBJECT
public:
    // Answers the 3D circuit's model once it has loaded, or nothing when it never will.
    using CircuitSource = std::function<QCoro::Task<std::optional<CircuitProfile>>()>;

    struct Services {
        AccountController& accounts;
        FilePanel& files;
        // The texts of the rider's language.
        const L10n& texts;
        // Null: no 3D circuit card.
        CircuitSource circuit;
    };

    // What the file panel offers.
    static const FileTypeGroup kGpxFiles;

    explicit RoutePickerModel(Services services, QObject* parent = nullptr);
    ~RoutePickerModel() override;

    // The circuit read from the app's assets, for a caller that holds no loaded model; nothing when it cannot be
    // read.
    static CircuitSource circuitFromAssets();

    // Asks for the circuit model and the catalogue; both arrive in any order, each adding its cards.
    void start();
    // Ends the visit: results still on their way are dropped.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    void chooseCircuit3d();
    void chooseDemoCircuit();
    // Downloads and imports a catalogue route. Nothing when signed out, while another download runs or for an id
    // not in the catalogue.
    void openCatalogue(const QString& id);
    // Lets the rider choose a GPX file on a panel modal to `panelOwner`'s window, and imports it off the UI thread.
    // Nothing while a panel is open or a file is being imported. Destroying `panelOwner` closes the panel.
    void importGpx(QWidget* panelOwner);

    const CourseRoute& demoCircuit() const { return m_demo; }
    const std::optional<CourseRoute>& circuit3d() const { return m_circuit3d; }
    const std::vector<CatalogRouteInfo>& catalogue() const { return m_catalogue; }
    const std::optional<QString>& downloadingId() const { return m_downloading; }
    bool isImporting() const { return m_importing; }

    QString title() const;
    // The catalogue's heading as written; none without a catalogue.
    std::optional<QString> catalogueHeading() const;
    std::vector<RoutePickerCard> cards() const;

    // "12.3 km  ·  ↑ 456 m", with "  ·  circuito · repite" for a loop; the ascent rounded to whole metres.
    QString figuresLine(double distanceMeters, double ascentMeters, bool loop) const;
    // The text after "No se pudo leer el GPX: " for a failure of an import or a download.
    static QString failureText(std::exception_ptr failure);

Q_SIGNALS:
    void changed();
    void chosen(const kestrovel::PickedRoute& route);
    void failed(const QString& message);

private:
    QCoro::Task<> fetchCatalogue();
    QCoro::Task<> loadCircuit();
    QCoro::Task<> download(CatalogRouteInfo route, QString token);
    QCoro::Task<> chooseFile(QPointer<QWidget> panelOwner);
    void choose(PickedRoute route);
    void fail(std::exception_ptr failure);
    // Whether a result that arrives now still counts.
    static bool isLive(const QPointer<RoutePickerModel>& model) { return model && !model->m_disposed; }

    AccountController& m_accounts;
    FilePanel& m_files;
    const L10n& m_texts;
    CircuitSource m_circuitSource;
    CourseRoute m_demo;
    std::optional<CourseRoute> m_circuit3d;
    std::vector<CatalogRouteInfo> m_catalogue;
    std::optional<QString> m_downloading;
    bool m_importing = false;
    bool m_disposed = false;
};

} // namespace kestrovel
