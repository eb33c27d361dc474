/*
 * Fetches the shared routes for the signed-in account and parses them into a list. No answer and a
 * misshapen answer end differently: the first gives an empty list, the second throws out of the
 * parse through the awaiting fetch.
 */
#include "backend/catalog_routes.h"

#include "backend/signed_in_fetch.h"
#include "core/json_read.h"

namespace kestrovel {

QCoro::Task<std::vector<CatalogRouteInfo>> CatalogRoutes::fetch()
{
    const auto answer = co_await fetchSignedIn(m_signedIn, &BackendClient::catalogRoutes,
                                               QString::fromUtf8("Catalogue"));
    if (!answer)
        co_return std::vector<CatalogRouteInfo>{};
    co_return fromJson(*answer);
}

std::vector<CatalogRouteInfo> CatalogRoutes::fromJson(const ParsedJson& answer)
{
    std::vector<CatalogRouteInfo> routes;
    const ParsedJson* list = optionalArray(answer, "routes");
    if (!list)
        return routes;
    for (const ParsedJson& entry : *list) {
        if (!entry.is_object())
            throw JsonTypeError("a route of the catalogue is not an object");
        // Both texts are read before the test, so a wrong type in either fails the whole list,
        // while a missing or empty one costs only its own entry.
        const auto id = optionalText(entry, "id");
        const auto name = optionalText(entry, "name");
        if (!id || id->isEmpty() || !name || name->isEmpty())
            continue;
        routes.push_back(CatalogRouteInfo{
            .id = *id,
            .name = *name,
            .description = optionalText(entry, "description"),
            .distanceMeters = optionalNumber(entry, "distanceMeters").value_or(0.0),
            .ascentMeters = optionalNumber(entry, "ascentMeters").value_or(0.0),
        });
    }
    return routes;
}

} // namespace kestrovel
