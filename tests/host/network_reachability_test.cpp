/*
 * Checks how a Qt reachability and medium become a list of connection kinds, and when such a list
 * counts as a connection. The mapping is tested as a plain function, then through live objects,
 * where the outcome depends on the machine. The version and build number compiled into the app are
 * checked too.
 */
#include "build_app_information.h"
#include "qt_network_reachability.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(QtNetworkReachabilityTest, KindsOfEachReachabilityAndMedium)
{
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    const struct Case {
        R reachability;
        M medium;
        QList<ConnectionKind> kinds;
    } cases[] = {
        {R::Disconnected, M::WiFi, {ConnectionKind::None}},    {R::Disconnected, M::Unknown, {ConnectionKind::None}},
        {R::Unknown, M::Unknown, {ConnectionKind::Other}},     {R::Online, M::Ethernet, {ConnectionKind::Ethernet}},
        {R::Online, M::WiFi, {ConnectionKind::Wifi}},          {R::Site, M::Cellular, {ConnectionKind::Mobile}},
        {R::Local, M::Bluetooth, {ConnectionKind::Bluetooth}}, {R::Online, M::Unknown, {ConnectionKind::Other}},
    };
    // Disconnected wins over the medium: WiFi while disconnected gives None, not Wifi. Site and
    // Local count as connected like Online, and an unknown medium gives Other.
    for (const auto& c : cases)
        EXPECT_EQ(connectionKindsOf(c.reachability, c.medium), c.kinds) << int(c.reachability) << " " << int(c.medium);
}

TEST(QtNetworkReachabilityTest, OnlineWithoutChangesWhereNoBackendLoads)
{
    QtNetworkReachability reachability;
    const QList<ConnectionKind> kinds = reachability.currentKinds();
    ASSERT_FALSE(kinds.isEmpty());
    // Without a backend nothing is known, and Other keeps hasConnection() true, so the app does
    // not take itself for offline.
    if (!reachability.hasBackend()) {
        EXPECT_EQ(kinds, QList<ConnectionKind>{ConnectionKind::Other});
    }
    // A second user shares the process's one backend.
    QtNetworkReachability second;
    EXPECT_EQ(second.hasBackend(), reachability.hasBackend());
}

TEST(NetworkReachabilityTest, AnyKindButNoneIsAConnection)
{
    EXPECT_FALSE(hasConnection({ConnectionKind::None}));
    // An empty list is no connection, just like None alone.
    EXPECT_FALSE(hasConnection({}));
    EXPECT_TRUE(hasConnection({ConnectionKind::None, ConnectionKind::Vpn}));
    EXPECT_TRUE(hasConnection({ConnectionKind::Other}));
}

TEST(BuildAppInformationTest, ReportsTheConfiguredVersionAndBuildNumber)
{
    const BuildAppInformation info;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(info.version()).hasMatch())
        << info.version().toStdString();
    EXPECT_FALSE(info.buildNumber().isEmpty());
}

} // namespace
