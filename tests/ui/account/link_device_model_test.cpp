/*
 * Checks the texts of the device-linking page through the model's static functions, with no model
 * object, clock or service involved. Tables of inputs cover the countdown and the address, and a
 * single check covers the line built around the address.
 */
#include "ui/account/link_device_model.h"

#include <gtest/gtest.h>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

TEST(LinkDeviceModelTest, TheCountdownReadsWholeMinutesAndTwoDigitSeconds)
{
    struct Case {
        Micros remaining;
        const char* text;
    };
    // Fractions of a second are cut, not rounded: 245.999 s is 4 minutes and 5 seconds. Below one
    // full second the wording changes, and minutes run past 59, so 3605 s reads 60:05.
    const Case cases[] = {
        {300s, "Vence en 5:00"},
        {245s, "Vence en 4:05"},
        {245s + 999ms, "Vence en 4:05"},
        {60s, "Vence en 1:00"},
        {59s + 999'999us, "Vence en 0:59"},
        {1s, "Vence en 0:01"},
        {999'999us, "Venciendo…"},
        {1us, "Venciendo…"},
        {0s, "Venciendo…"},
        {3600s + 5s, "Vence en 60:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remaining.count());
        EXPECT_EQ(LinkDeviceModel::countdownText(c.remaining), QString::fromUtf8(c.text));
    }
}

TEST(LinkDeviceModelTest, TheLinkingAddressIsShownWithoutItsScheme)
{
    struct Case {
        const char* page;
        const char* shown;
    };
    // Port and path stay. Text without a scheme, or empty, comes back unchanged.
    const Case cases[] = {
        {"https://kestrovel.app/vincular", "kestrovel.app/vincular"},
        {"http://127.0.0.1:8787/vincular", "127.0.0.1:8787/vincular"},
        {"kestrovel.app/vincular", "kestrovel.app/vincular"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(LinkDeviceModel::withoutScheme(QString::fromUtf8(c.page)), QString::fromUtf8(c.shown));
    }
    EXPECT_EQ(LinkDeviceModel::addressLine(QStringLiteral("kestrovel.app/vincular")),
              QStringLiteral("o entrá a kestrovel.app/vincular y escribí"));
}

} // namespace
