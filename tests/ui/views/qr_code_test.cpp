/*
 * Checks the QR code from its data to its pixels. The expected modules come from calling
 * libqrencode directly, and the matrix, the layout and the rendered card are each held against
 * them or against plain arithmetic. A symbol is made of whole device pixels, so the picture is
 * compared exactly, with no tolerance, at more than one pixel ratio. Data that cannot be encoded
 * gives no matrix, and the card is then drawn blank.
 */
#include "render_output.h"
#include "ui/views/qr_code.h"

#include <qrencode.h>

#include <gtest/gtest.h>

#include <QPainter>

#include <memory>

using namespace kestrovel;

namespace {

// libqrencode's own answer for `data`, to check ours against.
std::unique_ptr<QRcode, decltype(&QRcode_free)> referenceCode(const QByteArray& data)
{
    // Version 0 lets the library pick the smallest symbol that fits, at error correction level L.
    // The result is null when it refuses the data, so callers check it before use. The pointer
    // frees the symbol with the library's own function.
    return {
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_L),
        &QRcode_free};
}

// From one byte to 600, so that small symbols with large modules and dense ones with small modules
// are both drawn. The view test uses the second entry.
const QByteArray kAddresses[] = {
    QByteArrayLiteral("h"),
    QByteArrayLiteral("https://kestrovel.app/vincular?code=QX7K-4PLD"),
    QByteArrayLiteral("http://127.0.0.1:40123/vincular?code=ABCD-EFGH&device=Taller%20de%20Ana"),
    QByteArray(600, 'k'),
};

// A null matrix is allowed and stands for a card without a symbol. The pixel ratio goes both to
// the frame and to the image; if they differed, the modules would no longer match the device
// pixels.
QImage renderCard(const QrMatrix* matrix, qreal pixelRatio)
{
    const qreal side = QrCodeView::kSide;
    return test::renderImage(
        QSizeF(side, side),
        [&](QPainter& painter) {
            paintQrCode(painter, QrCodeFrame{.bounds = QRectF(0, 0, side, side),
                                             .margin = QrCodeView::kMargin,
                                             .devicePixelRatio = pixelRatio,
                                             .matrix = matrix});
        },
        Qt::transparent, pixelRatio);
}

bool anyDark(const QImage& image)
{
    // The alpha has to be checked too: a transparent pixel has a grey value of 0, so the rounded
    // corners would count as dark by their colour alone.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128 && qAlpha(image.pixel(x, y)) > 128)
                return true;
    return false;
}

TEST(QrCodeTest, TheMatrixIsLibqrencodesAtLevelLWithTheVersionChosenByTheData)
{
    for (const QByteArray& data : kAddresses) {
        SCOPED_TRACE(data.left(60).toStdString());
        const auto matrix = encodeQr(data);
        const auto reference = referenceCode(data);
        // Both are checked before they are read, and the sizes before the loop, so that one index
        // is valid in both matrices.
        ASSERT_TRUE(matrix);
        ASSERT_TRUE(reference);
        ASSERT_EQ(matrix->size, reference->width);
        // The library keeps one byte per module, and only its lowest bit says whether the module
        // is dark; the others have to be masked off.
        for (int i = 0; i < reference->width * reference->width; ++i)
            ASSERT_EQ(matrix->modules[std::size_t(i)], (reference->data[i] & 1) != 0) << "module " << i;
    }
    // A symbol of version v is 17 + 4 * v modules wide: 21 for version 1 and 177 for version 40,
    // the largest there is.
    EXPECT_EQ(encodeQr("h")->size, 21) << "version 1 for one byte";
    EXPECT_EQ(encodeQr(QByteArray(2953, 'k'))->size, 177) << "version 40 holds 2,953 bytes at level L";
}

TEST(QrCodeTest, NothingForDataLibqrencodeRefuses)
{
    EXPECT_FALSE(encodeQr(QByteArray()));
    // One byte more than the largest symbol holds at this level.
    EXPECT_FALSE(encodeQr(QByteArray(2954, 'k')));
}

TEST(QrCodeTest, ModulesAreWholeDevicePixelsCentredWithinTheMargin)
{
    struct Case {
        int matrixSize;
        qreal pixelRatio;
        QrLayout layout;
    };
    // The size of a module is rounded down to a whole pixel. At a ratio of 2 the side is 440
    // device pixels, and 29 modules of 13 px take 377; 14 px would take 406 and run into the
    // margin.
    const Case cases[] = {
        {21, 1.0, {.origin = 5 + 5, .moduleSize = 9}},   // 189 px: 31 px left over, 15 before
        {29, 1.0, {.origin = 9 + 3, .moduleSize = 6}},   // 174 px
        {177, 1.0, {.origin = 21, .moduleSize = 1}},     // 177 px
        {29, 2.0, {.origin = 17 + 3, .moduleSize = 13}}, // 377 of 440 device px
        {33, 1.5, {.origin = 15 + 2, .moduleSize = 9}},  // 297 of 330 device px
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.matrixSize << " at " << c.pixelRatio);
        const QrLayout layout = qrLayout(c.matrixSize, QrCodeView::kSide, QrCodeView::kMargin, c.pixelRatio);
        const int sidePixels = int(QrCodeView::kSide * c.pixelRatio);
        EXPECT_EQ(layout.moduleSize, c.layout.moduleSize);
        // What is left over is halved, and an odd pixel goes to the far side: (220 - 9 * 21) / 2 =
        // 15 before the symbol and 16 after it.
        EXPECT_EQ(layout.origin, (sidePixels - layout.moduleSize * c.matrixSize) / 2);
        // Rounding the modules down can only widen the white border, never make it narrower than
        // the margin.
        EXPECT_GE(layout.origin, int(QrCodeView::kMargin * c.pixelRatio));
    }
}

TEST(QrCodeTest, EveryModuleCentreShowsLibqrencodesModuleAndTheMarginStaysWhite)
{
    for (const qreal pixelRatio : {1.0, 2.0}) {
        for (const QByteArray& data : kAddresses) {
            SCOPED_TRACE(testing::Message() << data.left(60).toStdString() << " at " << pixelRatio);
            const auto matrix = encodeQr(data);
            const auto reference = referenceCode(data);
            ASSERT_TRUE(matrix && reference);
            const QImage image = renderCard(&*matrix, pixelRatio);
            const QrLayout layout = qrLayout(matrix->size, QrCodeView::kSide, QrCodeView::kMargin, pixelRatio);
            const int width = reference->width;
            // Device pixels: a module's centre, and its corners one pixel in, so a module off by one shows.
            for (int y = 0; y < width; ++y) {
                for (int x = 0; x < width; ++x) {
                    // The modules are stored row by row, so y selects the row.
                    const bool dark = (reference->data[y * width + x] & 1) != 0;
                    const int left = layout.origin + x * layout.moduleSize;
                    const int top = layout.origin + y * layout.moduleSize;
                    // With 21 modules at a ratio of 1, the third module of a row starts at 15 + 2
                    // * 9 = 33 and ends at 33 + 8 = 41, so the probes fall on 33, 37 and 41.
                    const int last = layout.moduleSize - 1;
                    for (const QPoint at : {QPoint(left + layout.moduleSize / 2, top + layout.moduleSize / 2),
                                            QPoint(left, top), QPoint(left + last, top + last)}) {
                        const QRgb pixel = image.pixel(at);
                        // Only pure black and white pass, so a smoothed edge between modules would
                        // fail as well.
                        ASSERT_EQ(pixel, dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                            << "module " << x << "," << y << " at " << at.x() << "," << at.y();
                    }
                }
            }
            // The quiet zone: from the margin's inner edge to the symbol, all white.
            const int inner = int(QrCodeView::kMargin * pixelRatio);
            // One past the last pixel of the symbol: 15 + 21 * 9 = 204 in the example above.
            const int symbolEnd = layout.origin + width * layout.moduleSize;
            // The outermost strip, as wide as the margin, is left out, as the rounded corners of
            // the card lie there.
            for (int y = inner; y < image.height() - inner; ++y) {
                for (int x = inner; x < image.width() - inner; ++x) {
                    const bool inSymbol = x >= layout.origin && x < symbolEnd && y >= layout.origin && y < symbolEnd;
                    if (!inSymbol) {
                        ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
                    }
                }
            }
            // Keeps one picture per symbol width, and leaves out the long text.
            if (pixelRatio == 1.0 && data.size() < 100)
                test::saveRender(image, QStringLiteral("views_qr_code_%1").arg(width));
        }
    }
}

TEST(QrCodeTest, WithoutASymbolOnlyTheWhiteCardIsDrawn)
{
    const QImage image = renderCard(nullptr, 1.0);
    EXPECT_FALSE(anyDark(image));
    // The middle of the card, where a symbol would be, is opaque white and not just free of dark
    // pixels.
    EXPECT_EQ(image.pixel(110, 110), qRgb(255, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corners";
    test::saveRender(image, QStringLiteral("views_qr_code_none"));
}

TEST(QrCodeTest, TheViewShowsNoSymbolForEmptyOrOverlongDataAndEncodesEachTextOnce)
{
    QrCodeView view;
    EXPECT_EQ(view.size(), QSize(220, 220));
    // Both cases must clear the matrix without an error: no data, and 3,000 bytes where at most
    // 2,953 fit.
    for (const QByteArray& data : {QByteArray(), QByteArray(3000, 'k')}) {
        view.setData(data);
        EXPECT_FALSE(view.matrix());
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
        EXPECT_FALSE(anyDark(image));
        EXPECT_EQ(image.pixel(110, 110), qRgb(255, 255, 255));
    }
    view.setData(kAddresses[1]);
    ASSERT_TRUE(view.matrix());
    const QrMatrix* encoded = &*view.matrix();
    view.setData(kAddresses[1]);
    EXPECT_EQ(&*view.matrix(), encoded);
    // The view must hold the same modules as a direct call, even after the two refused texts and
    // after the same text was set twice.
    EXPECT_EQ(*view.matrix(), *encodeQr(kAddresses[1]));
}

} // namespace
