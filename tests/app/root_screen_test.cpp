/*
 * Checks the choice of root screen against a table of inputs, in which a failed store outranks
 * starting up, starting up outranks the account, and the account's e-mail flag decides last.
 */
#include "app/root_screen.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(RootScreenKindTest, FirstMatchWins)
{
    const Account verified{.id = QStringLiteral("u1"),
                           .email = QStringLiteral("ana@example.com"),
                           .token = QStringLiteral("t"),
                           .emailVerified = true};
    // Differs from verified only in the e-mail flag, so that flag alone separates VerifyPending
    // from SignedIn.
    const Account unverified = verified.copyWith(false);
    struct Case {
        const char* label;
        bool ready;
        bool storeFailed;
        std::optional<Account> account;
        RootScreenKind expected;
    };
    // The third row has ready false, storeFailed true and a verified account: it would also fit
    // Splash, and StoreError must win.
    const Case cases[] = {
        {"starting", false, false, std::nullopt, RootScreenKind::Splash},
        {"starting with an account", false, false, verified, RootScreenKind::Splash},
        {"store failed while starting", false, true, verified, RootScreenKind::StoreError},
        {"store failed once ready", true, true, verified, RootScreenKind::StoreError},
        {"nobody signed in", true, false, std::nullopt, RootScreenKind::Account},
        {"e-mail not confirmed", true, false, unverified, RootScreenKind::VerifyPending},
        {"signed in", true, false, verified, RootScreenKind::SignedIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(rootScreenKind(c.ready, c.storeFailed, c.account), c.expected);
    }
}

} // namespace
