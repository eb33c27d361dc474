/*
 * Renders the caching scroll bar and a plain QScrollBar in the same state and compares the images,
 * allowing a difference of at most 1. The draw counter, read around the renders, tells whether the
 * cached bar painted afresh or reused its picture. Both bars must get the same calls in the same
 * order, or the comparison says nothing.
 */
#include "render_output.h"
#include "ui/kit/cached_scroll_bar.h"
#include "ui/kit/theme.h"

#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

QImage renderBar(QScrollBar& bar)
{
    // A new QImage holds undefined pixels, and DrawChildren alone leaves out the window
    // background, so the fill gives both bars the same ground.
    QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme{}.pageBackground);
    bar.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

TEST(CachedScrollBar, LooksLikeTheStylesOwnInEveryPositionAndDrawsOncePerChange)
{
    struct Case {
        const char* name;
        int maximum;
        int value;
        bool enabled;
    };
    const Case cases[] = {
        {"top", 1000, 0, true},        {"middle", 1000, 420, true},    {"bottom", 1000, 1000, true},
        {"short range", 40, 20, true}, {"disabled", 1000, 300, false},
    };
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        CachedScrollBar cached(orientation);
        QScrollBar plain(orientation);
        const QSize size = orientation == Qt::Vertical ? QSize(14, 600) : QSize(600, 14);
        for (QScrollBar* bar : {static_cast<QScrollBar*>(&cached), &plain}) {
            bar->resize(size);
            bar->setPageStep(300);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(int(orientation));
            for (QScrollBar* bar : {static_cast<QScrollBar*>(&cached), &plain}) {
                // The range goes first because setValue clamps to it: after "short range", a value
                // of 300 set before the range would end up as 40.
                bar->setRange(0, c.maximum);
                bar->setValue(c.value);
                bar->setEnabled(c.enabled);
            }
            // Read after the setters and before any render. Each case differs from the one before
            // in range, value or enabled state, so exactly one new draw is due.
            const int draws = cached.draws();
            const QImage expected = renderBar(plain);
            const QImage first = renderBar(cached);
            EXPECT_EQ(cached.draws(), draws + 1) << "a change draws the bar again";
            EXPECT_LE(test::maxDifference(first, expected), 1);
            EXPECT_EQ(test::maxDifference(renderBar(cached), first), 0);
            EXPECT_EQ(cached.draws(), draws + 1) << "an unchanged bar is not drawn again";
        }
    }
}

TEST(CachedScrollBar, HeldItShowsThePressedPartAsTheStyleDoes)
{
    CachedScrollBar cached(Qt::Vertical);
    QScrollBar plain(Qt::Vertical);
    for (QScrollBar* bar : {static_cast<QScrollBar*>(&cached), &plain}) {
        bar->resize(14, 600);
        bar->setRange(0, 1000);
        bar->setPageStep(300);
        bar->setValue(0);
    }
    // This render also fills the cache, so the count read next already includes the picture at
    // rest.
    const QImage atRest = renderBar(cached);
    const int draws = cached.draws();
    // On the handle, which stays put while held.
    for (QScrollBar* bar : {static_cast<QScrollBar*>(&cached), &plain})
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(7, 40));
    // With value 0 the handle starts at the top and takes about 300 / (1000 + 300) of the groove,
    // up to 138 of 600 pixels, so y = 40 lands on it. If the press missed, the comparisons below
    // would prove nothing.
    ASSERT_TRUE(cached.isSliderDown());
    const QImage held = renderBar(cached);
    EXPECT_LE(test::maxDifference(held, renderBar(plain)), 1);
    EXPECT_GT(test::maxDifference(held, atRest), 0) << "the held handle looks pressed";
    EXPECT_EQ(cached.draws(), draws) << "not from the picture kept at rest";
    for (QScrollBar* bar : {static_cast<QScrollBar*>(&cached), &plain})
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(7, 40));
}

TEST(CachedScrollBar, AScrollAreaTakesThemForBothDirections)
{
    QScrollArea area;
    useCachedScrollBars(area);
    EXPECT_NE(qobject_cast<CachedScrollBar*>(area.verticalScrollBar()), nullptr);
    EXPECT_NE(qobject_cast<CachedScrollBar*>(area.horizontalScrollBar()), nullptr);
}

} // namespace
