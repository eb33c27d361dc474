/*
 * Checks how the base URL of the service chooses the name under which keychain items are kept, so
 * that a test or staging server cannot read or overwrite the items of the real one. A table covers
 * the mapping itself, and two tests tie it to the default address and to the environment setting.
 */
#include "config.h"
#include "qt_keychain_storage.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

struct Case {
    const char* baseUrl;
    const char* service;
};

// The service's own address, however it is written, keeps the real keychain items; any other address gets items of
// its own under the same keys.
TEST(KeychainServiceFor, KeepsEveryOtherServiceApart)
{
    const Case cases[] = {
        {"https://api.kestrovel.app", "kestrovel"},
        {"https://API.Kestrovel.app", "kestrovel"},
        {"https://api.kestrovel.app:443", "kestrovel"},
        {"  https://api.kestrovel.app ", "kestrovel"},
        {"http://127.0.0.1:8787", "kestrovel@127.0.0.1"},
        {"http://127.0.0.1:40123", "kestrovel@127.0.0.1"},
        {"http://localhost:8787", "kestrovel@localhost"},
        {"http://[::1]:8787", "kestrovel@::1"},
        {"https://staging.kestrovel.app", "kestrovel@staging.kestrovel.app"},
        {"https://api.kestrovel.app:8443", "kestrovel@api.kestrovel.app:8443"},
        {"http://api.kestrovel.app", "kestrovel@api.kestrovel.app"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keychainServiceFor(QString::fromLatin1(c.baseUrl)), QString::fromLatin1(c.service)) << c.baseUrl;
}

TEST(KeychainServiceFor, TheDefaultAddressUsesTheDefaultKeychain)
{
    EXPECT_EQ(keychainServiceFor(config::defaultBaseUrl()), QtKeychainStorage().service());
}

TEST(KeychainServiceFor, FollowsTheBaseUrlSetting)
{
    const QByteArray previous = qgetenv(config::kBaseUrlVariable);
    qputenv(config::kBaseUrlVariable, "http://127.0.0.1:9911");
    // The name is worked out while the variable is set. The second storage is made after it is
    // removed, so the setting must be read afresh on each call.
    const QtKeychainStorage standin(keychainServiceFor(config::baseUrl()));
    qunsetenv(config::kBaseUrlVariable);
    const QtKeychainStorage real(keychainServiceFor(config::baseUrl()));
    // Restored before the checks. If the variable was not set at first, the removal above has
    // already brought that state back.
    if (!previous.isNull())
        qputenv(config::kBaseUrlVariable, previous);

    EXPECT_EQ(standin.service(), QStringLiteral("kestrovel@127.0.0.1"));
    EXPECT_EQ(real.service(), QStringLiteral("kestrovel"));
}

} // namespace
