/*
 * Checks that two display widgets run their paint callback when the value or size changes and
 * otherwise reuse the picture they kept. Each test sets a size and a value, renders the widget
 * through screenOf, then compares pixels and draw counts. The trimmed variant is also checked for
 * keeping its picture in the right place, and paintedBounds for finding the drawn area.
 */
#include "ui/kit/frame_display.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

// Each call is one repaint into a fresh transparent image, so a pixel found there was drawn by
// this render and not left from an earlier one.
QImage screenOf(QWidget& widget)
{
    QImage screen(widget.size(), QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::transparent);
    widget.render(&screen);
    return screen;
}

TEST(FrameDisplay, ThePictureIsDrawnAgainOnlyForANewValueOrSize)
{
    int painted = 0;
    FrameDisplay<int> display([&](QPainter& p, QSizeF area, const int& width) {
        ++painted;
        p.fillRect(QRectF(0, 0, width, area.height()), Qt::red);
    });
    display.resize(40, 20);
    // The value is the width of the red bar: 10 covers columns 0 to 9, so column 5 is red and
    // column 15 stays clear until the value becomes 20.
    display.setFrame(10);
    QImage screen = screenOf(display);
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(display.pictureDraws(), 1);
    EXPECT_EQ(screen.pixel(5, 10), QColor(Qt::red).rgba());
    EXPECT_EQ(screen.pixelColor(15, 10).alpha(), 0);

    // The same value again: the kept picture is blended, not painted.
    display.setFrame(10);
    screen = screenOf(display);
    EXPECT_EQ(painted, 1);

    display.setFrame(20);
    screen = screenOf(display);
    EXPECT_EQ(painted, 2);
    EXPECT_EQ(screen.pixel(15, 10), QColor(Qt::red).rgba());

    // The value is still 20, but the callback draws to the area it is given, so the kept picture
    // no longer fits and a third draw is due.
    display.resize(60, 20);
    screenOf(display);
    EXPECT_EQ(painted, 3);
    EXPECT_EQ(display.pictureDraws(), 3);
}

TEST(TrimmedDisplay, PaintedBoundsHoldEverythingDrawn)
{
    QImage image(50, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    EXPECT_TRUE(paintedBounds(image).isEmpty());
    // An alpha of 1 out of 255 is the faintest mark possible and must still count. The two pixels
    // give the left and bottom edges (7, 30) and the right and top edges (20, 3).
    image.setPixelColor(7, 30, QColor(0, 0, 0, 1));
    image.setPixelColor(20, 3, Qt::white);
    EXPECT_EQ(paintedBounds(image), QRect(QPoint(7, 3), QPoint(20, 30)));
}

TEST(TrimmedDisplay, KeepsOnlyThePaintedPartAndDrawsItWhereItWas)
{
    // With the value 10 the rectangle covers columns 10 to 13 and rows 5 to 7, so column 11 is
    // blue while 9 and 14 on either side are clear. A trimmed picture drawn at the wrong offset
    // would fail here.
    TrimmedDisplay<int> display([](QPainter& p, QSizeF, const int& x) { p.fillRect(QRectF(x, 5, 4, 3), Qt::blue); });
    display.resize(40, 20);
    EXPECT_EQ(screenOf(display).pixelColor(12, 6).alpha(), 0) << "nothing before a value";
    display.setFrame(10);
    const QImage screen = screenOf(display);
    EXPECT_EQ(display.pictureDraws(), 1);
    EXPECT_EQ(screen.pixel(11, 6), QColor(Qt::blue).rgba());
    EXPECT_EQ(screen.pixelColor(9, 6).alpha(), 0);
    EXPECT_EQ(screen.pixelColor(14, 6).alpha(), 0);
    screenOf(display);
    EXPECT_EQ(display.pictureDraws(), 1);
}

} // namespace
