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
    storeAccount(kEmail, true);
    AppRootOptions options = rootOptions();
    options.overrides.makeSignedInScreen = nullptr;
    AppRoot& r = makeRoot(std::move(options));
    r.resize(1280, 800);
    ASSERT_TRUE(waitForKind(RootScreenKind::SignedIn));
    auto* hub = qobject_cast<HomeScreen*>(r.navigator().root());
    ASSERT_TRUE(hub);
    // The start-up sync brings the service's profile into the store.
    ASSERT_TRUE(waitUntil([&] { return hub->model().profile().has_value(); }));

    Q_EMIT hub->destinations()->destinationTapped(HomeDestination::Settings);
    auto* settings = qobject_cast<SettingsScreen*>(r.navigator().top());
    ASSERT_TRUE(settings);
    ASSERT_TRUE(waitUntil([&] { return !settings->model().isLoading(); }));
    EXPECT_TRUE(settings->model().profile().has_value());
    saveRender(r.grab().toImage(), QStringLiteral("app_settings"));
    ASSERT_TRUE(r.navigator().back());
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return r.navigator().depth() == 0;
    }));

    Q_EMIT hub->destinations()->destinationTapped(HomeDestination::Friends);
    auto* friends = qobject_cast<FriendsScreen*>(r.navigator().top());
    ASSERT_TRUE(friends);
    EXPECT_TRUE(friends->model().isRefreshing());
    ASSERT_TRUE(waitUntil([&] { return standin.countOf("GET", "/api/friends") == 1; }));
    ASSERT_TRUE(r.navigator().back());
    ASSERT_TRUE(waitUntil([&] {
        scheduler.advance(100ms);
        return r.navigator().depth() == 0;
    }));

    QTest::mouseClick(hub->profileChip(), Qt::LeftButton);
    auto* profile = qobject_cast<ProfileScreen*>(r.navigator().top());
    ASSERT_TRUE(profile);
    ASSERT_TRUE(waitUntil([&] { return !profile->model().isLoading(); }));
    EXPECT_EQ(profile->nameRow()->value(), QStringLiteral("Bea"));
    saveRender(r.grab().toImage(), QStringLiteral("app_profile"));
}

} // namespace
