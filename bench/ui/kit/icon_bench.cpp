#include "ui/kit/icon.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace kestrovel;

namespace {

// The icons of a ride's readout cluster, 22 px each, as one frame draws them.
void BM_PaintReadoutIcons(benchmark::State& state)
{
    QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
    const Icon icons[] = {Icon::Bolt, Icon::Speed, Icon::Heart, Icon::Cadence, Icon::Timer};
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 5; ++i)
            paintIcon(p, icons[i], QRectF(10 + i * 60, 9, 22, 22), Qt::white);
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_PaintReadoutIcons);

// The same glyphs drawn straight with the icon font, without paintIcon's check that the font is there.
void BM_DrawGlyphsDirectly(benchmark::State& state)
{
    QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
    const Icon icons[] = {Icon::Bolt, Icon::Speed, Icon::Heart, Icon::Cadence, Icon::Timer};
    const QFont font = iconFont(22);
    for (auto _ : state) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font);
        p.setPen(Qt::white);
        for (int i = 0; i < 5; ++i) {
            const char32_t codepoint = iconCodepoint(icons[i]);
            p.drawText(QRectF(10 + i * 60, 9, 22, 22), Qt::AlignCenter, QString::fromUcs4(&codepoint, 1));
        }
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_DrawGlyphsDirectly);

} // namespace
