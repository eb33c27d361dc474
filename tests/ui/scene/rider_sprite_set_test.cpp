#include "render_output.h"
#include "ui/scene/rider_sprite_set.h"
#include "ui/scene/sprite_pictures.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrovel {
namespace {

// Thirty frames 28 x 36, each a flat colour of its own with a transparent band down its left side.
class RiderFrames {
public:
    RiderFrames()
    {
        for (int i = 0; i < RiderSpriteSet::kFrameCount; ++i) {
            QImage frame(28, 36, QImage::Format_ARGB32);
            frame.fill(Qt::transparent);
            QPainter(&frame).fillRect(6, 0, 22, 36, QColor(8 * i, 120, 200 - 4 * i));
            frame.save(m_dir.filePath(QStringLiteral("cyclist_%1.png").arg(i + 1, 4, 10, QLatin1Char('0'))));
        }
    }

    void install(RiderSpriteSet& set)
    {
        if (m_decoded.empty()) {
            for (const SpriteDecodeRequest& request :
                 RiderSpriteSet::requests(m_dir.filePath(QStringLiteral("cyclist_"))))
                m_decoded.push_back(decodeSpritePictures(request));
        }
        set.install(m_decoded);
    }

private:
    QTemporaryDir m_dir;
    std::vector<SpritePictures> m_decoded;
};

QImage drawn(const RiderSpriteSet& set, QSize canvas, const QRectF& box, double phase)
{
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 30, 40));
    QPainter p(&image);
    set.paint(p, box, phase);
    return image;
}

// Past the budget the sizes drawn least recently are let go, and the next sizes scale their frames into the pixels
// those held, which draw exactly what fresh memory would.
TEST(RiderSpriteSet, SizesLetGoHandTheirPixelsToTheNextSizes)
{
    RiderFrames frames;
    RiderSpriteSet set;
    frames.install(set);
    ASSERT_TRUE(set.loaded());
    const QSize canvas(1400, 2200);
    const struct Case {
        double height;
        double phase;
    } cases[] = {{2100, 0.0}, {2090, 0.5}, {2080, 0.0}, {2070, 0.9}, {2060, 0.3},
                 {2050, 0.0}, {2040, 0.7}, {2030, 0.0}, {2020, 0.4}, {2010, 0.0}};
    for (const Case& c : cases) {
        const QRectF box(10.3, 20.6, c.height * 0.62, c.height);
        const QImage image = drawn(set, canvas, box, c.phase);
        RiderSpriteSet fresh;
        frames.install(fresh);
        EXPECT_EQ(test::maxDifference(image, drawn(fresh, canvas, box, c.phase)), 0) << c.height;
        EXPECT_EQ(fresh.reusedBuffers(), 0);
        // The kept sizes stay within the budget, give or take the one just made.
        EXPECT_LE(set.scaledBytes(), RiderSpriteSet::kScaledBudgetBytes + 4 * canvas.width() * canvas.height());
        EXPECT_LE(set.spareBytes(), RiderSpriteSet::kSpareBudgetBytes);
    }
    EXPECT_EQ(set.scaledFrames(), int(std::size(cases)));
    EXPECT_GE(set.reusedBuffers(), 2);

    // A size still kept is copied, not scaled again.
    drawn(set, canvas, QRectF(10.3, 20.6, 2010 * 0.62, 2010), 0.0);
    EXPECT_EQ(set.scaledFrames(), int(std::size(cases)));
}

} // namespace
} // namespace kestrovel
