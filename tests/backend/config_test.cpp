#include "config.h"
#include "log_capture.h"

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

TEST(Config, OnlySecureOrLocalBaseUrlsAreAccepted)
{
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"https://api.example.com", "https://api.example.com"},
        {"https://api.example.com:8443/", "https://api.example.com:8443"},
        {"  https://api.example.com//  ", "https://api.example.com"},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"http://localhost:8787/", "http://localhost:8787"},
        {"http://[::1]:8787", "http://[::1]:8787"},
        {"http://127.0.0.2:8787", "http://127.0.0.2:8787"},
        {"http://api.example.com", std::nullopt},
        {"http://192.168.1.5:8787", std::nullopt},
        {"http://localhost.example.com", std::nullopt},
        {"ftp://api.example.com", std::nullopt},
        {"https://user:secret@api.example.com", std::nullopt},
        {"https://api.example.com/api", std::nullopt},
        {"https://api.example.com?x=1", std::nullopt},
        {"https://api.example.com#x", std::nullopt},
        {"api.example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(config::acceptedBaseUrl(QString::fromUtf8(text)), expected);
    }
}

TEST(Config, TheEnvironmentSettingOverridesTheBaseUrlWhenAccepted)
{
    qunsetenv(config::kBaseUrlVariable);
    EXPECT_EQ(config::baseUrl(), config::defaultBaseUrl());
    EXPECT_TRUE(config::defaultBaseUrl().startsWith(QStringLiteral("https://")));

    qputenv(config::kBaseUrlVariable, "http://127.0.0.1:8787/");
    EXPECT_EQ(config::baseUrl(), QStringLiteral("http://127.0.0.1:8787"));

    LogCapture log;
    qputenv(config::kBaseUrlVariable, "http://api.example.com");
    EXPECT_EQ(config::baseUrl(), config::defaultBaseUrl()) << "a token never travels in the clear";
    EXPECT_EQ(log.lines().size(), 1);
    qunsetenv(config::kBaseUrlVariable);
}

TEST(Config, PagesOfTheSite)
{
    EXPECT_TRUE(config::linkingPage().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(config::linkingPage().endsWith(QStringLiteral("/vincular")));
    EXPECT_TRUE(config::downloadPage().startsWith(QStringLiteral("https://")));
}

} // namespace
