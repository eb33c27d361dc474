// The kit's buttons and progress ring repaint in under 0.5 ms: a row with every button style (reusing the buttons'
// pictures, and with every picture drawn anew), and a ring on its own, each painted into one 1920 x 1080 image. Only
// the widget's own area is cleared each time, as a window's backing store clears the region it repaints.

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/button.h"
#include "ui/kit/fonts.h"
#include "ui/kit/progress_ring.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace kestrovel;

namespace {

constexpr QSize kFrame{1920, 1080};

QImage frameImage()
{
    QImage image(kFrame, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void clear(QImage& image, const QRect& area, const QColor& color)
{
    const QRgb value = qPremultiply(color.rgba());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + area.left(), line + area.right() + 1, value);
    }
}

// Filled, tonal, outlined and text buttons, a disabled one and a busy one, laid out across a full-width row. With
// `relabel` every frame changes every label, so no button can reuse its picture.
void paintButtonRow(benchmark::State& state, bool relabel)
{
    SystemClock clock;
    QtScheduler scheduler;
    const Theme theme = appTheme(loadAppFonts(defaultFontsDir()));
    QWidget row;
    row.resize(kFrame.width(), 64);
    auto* layout = new QHBoxLayout(&row);
    const ButtonStyle styles[] = {ButtonStyle::Filled, ButtonStyle::Tonal, ButtonStyle::Outlined, ButtonStyle::Text};
    for (const ButtonStyle style : styles) {
        layout->addWidget(new Button(
            clock, scheduler,
            {.style = style, .text = QStringLiteral("Guardar workout"), .icon = buttonIcon(Icon::Check)}, theme));
    }
    auto* disabled = new Button(clock, scheduler, {.text = QStringLiteral("Empezar")}, theme);
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    auto* busy = new Button(clock, scheduler, {.style = ButtonStyle::Tonal, .text = QStringLiteral("Entrar")}, theme);
    layout->addWidget(busy);
    layout->addStretch();
    row.setAttribute(Qt::WA_DontShowOnScreen);
    row.show();
    busy->setBusy(true);

    QImage image = frameImage();
    const QPoint middle(0, (kFrame.height() - row.height()) / 2);
    const QString labels[] = {QStringLiteral("Guardar workout"), QStringLiteral("Guardando...")};
    const QList<Button*> buttons = row.findChildren<Button*>();
    int frame = 0;
    for (auto _ : state) {
        if (relabel) {
            ++frame;
            for (Button* button : buttons)
                button->setText(labels[frame % 2]);
        }
        clear(image, QRect(middle, row.size()), theme.pageBackground);
        row.render(&image, middle, {}, QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
void buttonRow(benchmark::State& state)
{
    paintButtonRow(state, false);
}
BENCHMARK(buttonRow)->Unit(benchmark::kMicrosecond);

void buttonRowRelabelled(benchmark::State& state)
{
    paintButtonRow(state, true);
}
BENCHMARK(buttonRowRelabelled)->Unit(benchmark::kMicrosecond);

void progressRing(benchmark::State& state)
{
    SystemClock clock;
    QtScheduler scheduler;
    ProgressRing ring(clock, scheduler, {.diameter = 22.0});
    ring.setAttribute(Qt::WA_DontShowOnScreen);
    ring.show();
    QImage image = frameImage();
    const QPoint middle((kFrame.width() - ring.width()) / 2, (kFrame.height() - ring.height()) / 2);
    for (auto _ : state) {
        clear(image, QRect(middle, ring.size()), Qt::transparent);
        ring.render(&image, middle);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(progressRing)->Unit(benchmark::kMicrosecond);

} // namespace
