#include "ui/views/qr_code.h"

#include <qrencode.h>

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <memory>

namespace kestrovel {

std::optional<QrMatrix> encodeQr(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    // Version 0 lets the library take the smallest version that fits.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_L),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.modules.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < matrix.modules.size(); ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0;
    return matrix;
}

QrLayout qrLayout(int matrixSize, qreal side, qreal margin, qreal devicePixelRatio)
{
    if (matrixSize <= 0)
        return {};
    const int sidePixels = int(std::floor(side * devicePixelRatio));
    const int room = int(std::floor((side - 2.0 * margin) * devicePixelRatio));
    // A scanner needs every module the same size, so the symbol shrinks to whole pixels rather than stretch.
    const int moduleSize = std::max(1, room / matrixSize);
    return QrLayout{.origin = (sidePixels - moduleSize * matrixSize) / 2, .moduleSize = moduleSize};
}

void paintQrCode(QPainter& painter, const QrCodeFrame& frame)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(frame.bounds, frame.cornerRadius, frame.cornerRadius);
    if (frame.matrix && frame.matrix->size > 0) {
        const QrMatrix& matrix = *frame.matrix;
        const QrLayout layout = qrLayout(matrix.size, frame.bounds.width(), frame.margin, frame.devicePixelRatio);
        // Edges on whole device pixels and no antialiasing: modules meet without seams or grey fringes.
        painter.setRenderHint(QPainter::Antialiasing, false);
        const qreal unit = 1.0 / frame.devicePixelRatio;
        const QPointF topLeft = frame.bounds.topLeft() + QPointF(layout.origin, layout.origin) * unit;
        const qreal module = layout.moduleSize * unit;
        for (int y = 0; y < matrix.size; ++y) {
            int x = 0;
            while (x < matrix.size) {
                if (!matrix.dark(x, y)) {
                    ++x;
                    continue;
                }
                // One rectangle per run of dark modules in a row.
                const int runStart = x;
                while (x < matrix.size && matrix.dark(x, y))
                    ++x;
                painter.fillRect(
                    QRectF(topLeft.x() + runStart * module, topLeft.y() + y * module, (x - runStart) * module, module),
                    Qt::black);
            }
        }
    }
    painter.restore();
}

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
}

void QrCodeView::setData(const QByteArray& data)
{
    // Starts empty with no symbol, so an unchanged text is never encoded again.
    if (data == m_data)
        return;
    m_data = data;
    m_matrix = encodeQr(data);
    update();
}

QSize QrCodeView::sizeHint() const
{
    return QSize(int(kSide), int(kSide));
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintQrCode(painter, QrCodeFrame{
                             .bounds = QRectF(QPointF(0, 0), QSizeF(kSide, kSide)),
                             .margin = kMargin,
                             .devicePixelRatio = devicePixelRatioF(),
                             .matrix = m_matrix ? &*m_matrix : nullptr,
                         });
}

} // namespace kestrovel
