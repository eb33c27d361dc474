#pragma once

#include "backend/signed_in_client.h"
#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace kestrovel {

// One route of the service's catalogue.
struct CatalogRouteInfo {
    QString id;
    QString name;
    std::optional<QString> description;
    double distanceMeters = 0.0;
    double ascentMeters = 0.0;

    // The route's world for presence and the companion: "gpx-" followed by the id.
    QString worldId() const { return QStringLiteral("gpx-") + id; }

    bool operator==(const CatalogRouteInfo&) const = default;
};

// Reader of the catalogue of shared routes. Stores nothing; lives on the UI thread.
class CatalogRoutes {
public:
    // The account controller behind `signedIn` must outlive every fetch.
    explicit CatalogRoutes(SignedInClient signedIn) : m_signedIn(signedIn) { }

    // Signed out, or the request failing in any way: an empty list. An answer of the wrong shape fails the fetch
    // (JsonTypeError), so the caller keeps what it showed.
    QCoro::Task<std::vector<CatalogRouteInfo>> fetch();

    // `routes` is an optional list of objects; an entry without an id or a name (absent or empty) is skipped;
    // absent distances are 0. Entries keep the answer's order. A member of the wrong type is a JsonTypeError.
    static std::vector<CatalogRouteInfo> fromJson(const ParsedJson& answer);

private:
    SignedInClient m_signedIn;
};

} // namespace kestrovel
