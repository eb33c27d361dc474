/*
 * Checks that a Bluetooth UUID written in four digits, eight digits or full length, in either
 * letter case and with or without braces, equals the matching constant.
 */
#include "trainer/ble/ble_uuids.h"

#include <gtest/gtest.h>

using namespace kestrovel;

TEST(BleUuidsTest, ShortAndFullFormsAreEqual)
{
    struct Case {
        const char* text;
        const QUuid& uuid;
    };
    const Case cases[] = {
        {"1826", BleUuids::fitnessMachineService()},
        {"00001826-0000-1000-8000-00805f9b34fb", BleUuids::fitnessMachineService()},
        {"{00001826-0000-1000-8000-00805F9B34FB}", BleUuids::fitnessMachineService()},
        {"00002ad2", BleUuids::indoorBikeData()},
        {"2AD9", BleUuids::fitnessMachineControlPoint()},
        {"2acc", BleUuids::fitnessMachineFeature()},
        {"180D", BleUuids::heartRateService()},
        {"2A37", BleUuids::heartRateMeasurement()},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(BleUuids::same(QString::fromLatin1(c.text), c.uuid)) << c.text;

    EXPECT_EQ(BleUuids::fitnessMachineService().toString(QUuid::WithoutBraces),
              QStringLiteral("00001826-0000-1000-8000-00805f9b34fb"));
    // One digit away from the real 1826, so a comparison that is too loose fails here.
    EXPECT_FALSE(BleUuids::same(QStringLiteral("1827"), BleUuids::fitnessMachineService()));
    // Text that is no UUID gives a null value.
    EXPECT_TRUE(BleUuids::fromText(QStringLiteral("xyz")).isNull());
}
