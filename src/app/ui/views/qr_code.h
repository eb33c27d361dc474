#pragma once

#include <QByteArray>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace kestrovel {

// The modules of one QR symbol, row by row; true is a dark module.
struct QrMatrix {
    int size = 0;
    std::vector<bool> modules;

    bool dark(int x, int y) const { return modules[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
    bool operator==(const QrMatrix&) const = default;
};

// `data` as 8-bit bytes at error-correction level L, the smallest version that holds it. Nothing when libqrencode
// refuses: empty data, or more than a version 40 symbol carries (2,953 bytes at level L).
std::optional<QrMatrix> encodeQr(const QByteArray& data);

// Where the symbol goes in a square view: modules of a whole number of device pixels, the symbol centred with at
// least the quiet margin around it. Device pixels, from the view's top left corner.
struct QrLayout {
    int origin = 0;
    int moduleSize = 0;

    bool operator==(const QrLayout&) const = default;
};
QrLayout qrLayout(int matrixSize, qreal side, qreal margin, qreal devicePixelRatio);

struct QrCodeFrame {
    // A square, its top left corner on a whole device pixel.
    QRectF bounds;
    qreal margin = 10.0;
    qreal cornerRadius = 12.0;
    qreal devicePixelRatio = 1.0;
    // No symbol: only the white card.
    const QrMatrix* matrix = nullptr;
};

// The white card with rounded corners and, when there is one, the symbol in black on it.
void paintQrCode(QPainter& painter, const QrCodeFrame& frame);

// A fixed square QR code of a text. The text is encoded when it changes, never while painting; a text that cannot be
// encoded shows the bare card.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSide = 220.0;
    static constexpr qreal kMargin = 10.0;

    explicit QrCodeView(QWidget* parent = nullptr);

    void setData(const QByteArray& data);
    const QByteArray& data() const { return m_data; }
    const std::optional<QrMatrix>& matrix() const { return m_matrix; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray m_data;
    std::optional<QrMatrix> m_matrix;
};

} // namespace kestrovel
