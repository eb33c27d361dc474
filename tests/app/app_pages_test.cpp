/*
 * Taps settings, friends and the profile on the real hub in turn and checks that the matching page
 * lands on top of the navigator and starts its load, going back to the root screen between pages.
 */
#include "app/app_root.h"
#include "app_fixture.h"
#include "ui/friends/friends_screen.h"
#include "ui/hub/home_screen.h"
#include "ui/hub/home_widgets.h"
#include "ui/kit/navigator.h"
#include "ui/settings/profile_screen.h"
#include "ui/settings/settings_screen.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace kestrovel::test;
using namespace std::chrono_literals;

namespace {

const QString kEmail = QStringLiteral("bea@example.com");

using AppPagesTest = AppFixture;

TEST_F(AppPagesTest, TheHubOpensSettingsFriendsAndTheProfile)
{
    HomeScreen* hub = openRealHub(kEmail);
    ASSERT_TRUE(hub);
    AppRoot& r = *root;

    Q_EMIT hub->destinations()->destinationTapped(HomeDestination::Settings);
    auto* settings = qobject_cast<SettingsScreen*>(r.navigator().top());
    ASSERT_TRUE(settings);
    // The page is on the navigator before its data is there, so the profile is looked at only once
    // loading has ended.
    ASSERT_TRUE(waitUntil([&] { return !settings->model().isLoading(); }));
    EXPECT_TRUE(settings->model().profile().has_value());
    saveRender(r.grab().toImage(), QStringLiteral("app_settings"));
    ASSERT_TRUE(backToRootScreen());

    Q_EMIT hub->destinations()->destinationTapped(HomeDestination::Friends);
    auto* friends = qobject_cast<FriendsScreen*>(r.navigator().top());
    ASSERT_TRUE(friends);
    // Checked straight after the tap, before a wait has let the event loop run: the refresh must
    // begin with the opening of the page itself, and the request reaches the service only later.
    EXPECT_TRUE(friends->model().isRefreshing());
    ASSERT_TRUE(waitUntil([&] { return standin.countOf("GET", "/api/friends") == 1; }));
    ASSERT_TRUE(backToRootScreen());

    QTest::mouseClick(hub->profileChip(), Qt::LeftButton);
    auto* profile = qobject_cast<ProfileScreen*>(r.navigator().top());
    ASSERT_TRUE(profile);
    ASSERT_TRUE(waitUntil([&] { return !profile->model().isLoading(); }));
    EXPECT_EQ(profile->nameRow()->value(), QStringLiteral("Bea"));
    saveRender(r.grab().toImage(), QStringLiteral("app_profile"));
}

} // namespace
