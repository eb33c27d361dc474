#include "backend/catalog_routes.h"
#include "core/json_read.h"
#include "log_capture.h"
#include "signed_in_fixture.h"

using namespace kestrovel;

namespace {

const QByteArray kRoutes = "/api/routes";

class CatalogRoutesTest : public test::SignedInFixture {
protected:
    std::vector<CatalogRouteInfo> fetch() { return run(CatalogRoutes(signedInClient()).fetch()).value(); }
};

TEST_F(CatalogRoutesTest, SignedOutGivesNothingWithoutARequest)
{
    standin.seedCatalogue();
    EXPECT_TRUE(fetch().empty());
    EXPECT_EQ(standin.countOf("GET", kRoutes), 0);
}

TEST_F(CatalogRoutesTest, ReadsTheCatalogueInTheServicesOrder)
{
    const QString token = signIn();
    standin.seedCatalogue();
    const auto routes = fetch();
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0], (CatalogRouteInfo{QStringLiteral("vuelta-al-lago"), QStringLiteral("Vuelta al lago"),
                                           QStringLiteral("Llano y rápido, con viento de costado."), 12000.0, 40.0}));
    EXPECT_EQ(routes[1].id, QStringLiteral("subida-al-cerro"));
    EXPECT_EQ(routes[1].worldId(), QStringLiteral("gpx-subida-al-cerro"));
    EXPECT_EQ(standin.requestsTo("GET", kRoutes).front().header("authorization"), "Bearer " + token.toUtf8());
}

TEST_F(CatalogRoutesTest, SkipsEntriesWithoutIdOrNameAndDefaultsTheFigures)
{
    const Json answer = Json::parse(R"({"routes": [
        {"id": "a", "name": "A", "description": null},
        {"id": "", "name": "Sin id"},
        {"name": "Tampoco"},
        {"id": "b", "name": ""},
        {"id": "c"},
        {"id": "d", "name": "D", "distanceMeters": 1500, "ascentMeters": 12.5, "description": "corta"}
    ]})");
    const auto routes = CatalogRoutes::fromJson(answer);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0], (CatalogRouteInfo{QStringLiteral("a"), QStringLiteral("A"), std::nullopt, 0.0, 0.0}));
    EXPECT_EQ(routes[1],
              (CatalogRouteInfo{QStringLiteral("d"), QStringLiteral("D"), QStringLiteral("corta"), 1500.0, 12.5}));
    EXPECT_TRUE(CatalogRoutes::fromJson(Json::object()).empty());
    EXPECT_TRUE(CatalogRoutes::fromJson(Json::parse(R"({"routes": null})")).empty());
}

TEST_F(CatalogRoutesTest, AnAnswerOfTheWrongShapeFailsTheFetch)
{
    signIn();
    for (const char* body : {
             R"({"routes": {"id": "a"}})",
             R"({"routes": ["a"]})",
             R"({"routes": [{"id": 7, "name": "A"}]})",
             R"({"routes": [{"id": "a", "name": "A", "distanceMeters": "12 km"}]})",
             R"({"routes": [{"id": "a", "name": "A", "description": 3}]})",
         }) {
        SCOPED_TRACE(body);
        standin.addFault("GET", kRoutes, standin::Fault{.body = QByteArray(body)});
        auto result = run(CatalogRoutes(signedInClient()).fetch());
        EXPECT_TRUE(test::thrown<JsonTypeError>(result));
    }
}

TEST_F(CatalogRoutesTest, RequestFailuresGiveAnEmptyCatalogue)
{
    signIn();
    standin.seedCatalogue();
    const standin::Fault faults[] = {
        {.status = 500},
        {.status = 401, .body = QByteArray(R"({"error":"No autorizado"})")},
        {.body = QByteArray("<html>mantenimiento</html>")},
        {.body = QByteArray("[]")},
        // Qt sends a request again once when a reused connection closes without an answer.
        {.drop = true, .times = standin::Fault::kEvery},
    };
    LogCapture log;
    for (const auto& fault : faults) {
        standin.addFault("GET", kRoutes, fault);
        EXPECT_TRUE(fetch().empty());
        standin.clearFaults();
    }
    EXPECT_EQ(fetch().size(), 2u) << "the next fetch reads the catalogue again";
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(accounts->account()->token)) << line.toStdString();
}

} // namespace
