/*
 * Checks that SignedInClient is a live view of the AccountController: copies taken while signed
 * out show the account and token once signIn() has run and lose the token after logout, without
 * being made again.
 */
#include "backend/signed_in_client.h"

#include "signed_in_fixture.h"

using namespace kestrovel;

namespace {

using SignedInClientTest = test::SignedInFixture;

TEST_F(SignedInClientTest, EveryCopyFollowsSignInAndSignOut)
{
    const SignedInClient view(*accounts);
    const SignedInClient copy = view;
    for (const SignedInClient& each : {view, copy}) {
        EXPECT_FALSE(each.isSignedIn());
        EXPECT_FALSE(each.account());
        EXPECT_EQ(each.token(), std::nullopt);
        // Comparing addresses proves that the view hands out the controller's own client.
        EXPECT_EQ(&each.client(), &accounts->client());
    }

    const QString token = signIn();
    for (const SignedInClient& each : {view, copy}) {
        EXPECT_TRUE(each.isSignedIn());
        EXPECT_EQ(each.account(), accounts->account());
        EXPECT_EQ(each.token(), token);
    }

    run(accounts->logout());
    for (const SignedInClient& each : {view, copy}) {
        EXPECT_FALSE(each.isSignedIn());
        EXPECT_EQ(each.token(), std::nullopt);
    }
}

} // namespace
