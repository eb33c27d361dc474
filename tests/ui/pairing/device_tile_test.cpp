/*
 * Checks how device tiles and their signal bars are painted, and what a tap on a tile reports.
 * Widgets are drawn into an image and single pixels are compared with colours worked out from the
 * theme, within a small tolerance for blending. The tile layout function and the bar constants
 * place most of the probes, so they follow a change of measurements while a wrong colour or fill
 * rule still fails. The list tests feed devices through setDevices and then look at the tiles it
 * keeps.
 */
#include "ui/pairing/device_list.h"
#include "ui/pairing/device_tile.h"
#include "ui/pairing/pairing_model.h"
#include "ui/pairing/signal_bars.h"

#include "render_output.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

DiscoveredDevice device(const QString& id, const QString& name, int rssi)
{
    return {.id = id, .name = name, .rssi = rssi, .kinds = BleDeviceKind::Trainer};
}

// Pixels in `box` that differ from `background`.
int countInked(const QImage& image, const QRectF& box, const QColor& background)
{
    int count = 0;
    // The fractional box is widened to whole pixels and cut to the image, since pixelColor() is
    // only valid inside it; a box wholly outside yields 0.
    const QRect pixels = box.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += test::near(image.pixelColor(x, y), background, 8) ? 0 : 1;
    return count;
}

class DeviceTileTest : public ::testing::Test {
protected:
    const Theme& theme = test::appFontsTheme();
};

TEST_F(DeviceTileTest, BarsAreFullUpToTheLevelAndFadedAbove)
{
    const QColor color = theme.onSurfaceVariant;
    for (int level = 0; level <= 4; ++level) {
        const QImage image = test::renderImage(
            {20, 15},
            [&](QPainter& p) {
                // The origin is the bottom left of the group: bars stand on y = 14, so the probes
                // at 12.5 fall low inside even a short bar.
                paintSignalBars(p, {.origin = {1, 14}, .level = level, .color = color});
            },
            theme.card);
        QColor faded = color;
        faded.setAlphaF(kSignalBarFadedOpacity);
        for (int i = 0; i < 4; ++i) {
            const QPointF inBar(1 + i * (kSignalBarWidth + kSignalBarGap) + 1.5, 12.5);
            // Level 2 lights bars 0 and 1 and fades 2 and 3. A faded bar is translucent, so its
            // expected colour is blended over the card.
            const QColor expected = i < level ? color : test::over(faded, theme.card);
            EXPECT_TRUE(test::near(test::probe(image, inBar), expected, 2)) << "level " << level << ", bar " << i;
            // Each bar stands as high as its own height, and no higher.
            const QPointF above(inBar.x(), 14 - kSignalBarHeights[i] - 0.5);
            EXPECT_TRUE(test::near(test::probe(image, above), theme.card, 1)) << "level " << level << ", bar " << i;
        }
    }
}

TEST_F(DeviceTileTest, AListRendersTheChosenTileInThePrimaryContainerWithOneCheckMark)
{
    DeviceList list(Icon::Bike, theme);
    list.resize(420, 10);
    list.setDevices({device("a", "Cerca", -55), device("b", "Lejos", -70)}, QStringLiteral("b"), {});
    list.resize(420, list.height());
    list.show();
    ASSERT_EQ(list.tiles().size(), 2);
    QImage image(list.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(theme.pageBackground);
    list.render(&image);
    test::saveRender(image, QStringLiteral("pairing_device_list"));

    int checkMarks = 0;
    for (DeviceTile* tile : list.tiles()) {
        SCOPED_TRACE(tile->deviceName().toStdString());
        const DeviceTileFrame frame = tile->frame();
        const QPointF offset = tile->pos();
        // An unselected tile is also laid out as if selected, which gives the place where its
        // check mark would be, so that the place can be shown to be empty.
        DeviceTileFrame asSelected = frame;
        asSelected.selected = true;
        const DeviceTileLayout layout = deviceTileLayout(asSelected, theme);
        const QColor card = frame.selected ? theme.primaryContainer : theme.card;
        // On the chosen tile the muted colour is itself translucent and has to be blended over the
        // card before it is compared with a pixel.
        const QColor muted = frame.selected ? withOpacity(theme.onPrimaryContainer, 0.72) : theme.onSurfaceVariant;
        const QColor mutedOnCard = test::over(muted, card);
        EXPECT_TRUE(test::near(test::probe(image, offset + QPointF(layout.card.left() + 6, layout.card.center().y())),
                               card, 2));
        // -55 gives level 4 and -70 gives level 3, so the chosen tile is the one with a faded bar.
        const int level = PairingModel::signalLevel(frame.rssi);
        for (int i = 0; i < 4; ++i) {
            const QPointF inBar = offset + layout.bars.bottomLeft()
                                + QPointF(i * (kSignalBarWidth + kSignalBarGap) + 1.5, -2.0);
            QColor faded = muted;
            // Fading multiplies the alpha that is already there: on the chosen tile the 0.72 is
            // scaled, not replaced.
            faded.setAlphaF(muted.alphaF() * kSignalBarFadedOpacity);
            const QColor expected = i < level ? mutedOnCard : test::over(faded, card);
            EXPECT_TRUE(test::near(test::probe(image, inBar), expected, 3)) << "bar " << i;
        }
        // The layout is in tile coordinates, while the image covers the whole list.
        const int inked = countInked(image, layout.check.translated(offset), card);
        // Up to 10 differing pixels are taken as stray edges; a drawn mark has to change more.
        if (inked > 10)
            ++checkMarks;
        EXPECT_EQ(inked > 10, frame.selected);
    }
    EXPECT_EQ(checkMarks, 1);
}

TEST_F(DeviceTileTest, NamesAreDrawnAsTheyCameAndTapsAnswerWithTheLatestReading)
{
    DeviceList list(Icon::Heart, theme);
    list.resize(420, 10);
    // Tags in the name reveal any step that treats it as rich text.
    const QString markup = QStringLiteral("<i>Banda</i>");
    list.setDevices({device("a", markup, -60)}, {}, {});
    list.show();
    DeviceTile* tile = list.tile(QStringLiteral("a"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->deviceName(), markup);
    EXPECT_EQ(tile->accessibleName(), markup);

    list.setDevices({device("a", markup, -48)}, {}, {});
    // The same id keeps the same tile, so the pointer is still valid for the click below.
    EXPECT_EQ(list.tile(QStringLiteral("a")), tile);
    QSignalSpy taps(&list, &DeviceList::tapped);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_EQ(taps.count(), 1);
    // The signal carries the record of the second setDevices call, not the -60 the tile was
    // created with.
    EXPECT_EQ(taps.first().first().value<DiscoveredDevice>().rssi, -48);
}

} // namespace
