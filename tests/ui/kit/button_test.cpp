/*
 * Tests the button at three levels: the colours picked for a style and state, the pixels painted
 * from a ButtonFrame, and the live widget with its clicks, sizes and busy ring. Painted images are
 * probed at computed spots and compared with theme colours, blended over the page where they are
 * translucent. The widget tests share a fake clock and scheduler, so the busy ring turns only when
 * a test advances time, and its timer can be counted. Several renders are also saved for looking
 * at.
 */
#include "fake_clock.h"
#include "fake_scheduler.h"
#include "render_output.h"
#include "ui/kit/button.h"
#include "ui/kit/fonts.h"
#include "ui/kit/progress_ring.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrovel;
using namespace std::chrono_literals;

namespace {

// A square drawn edge to edge in the icon's box, so probes find it without depending on a font.
void squareIcon(QPainter& painter, const QRectF& box, const QColor& color)
{
    painter.fillRect(box, color);
}

class ButtonTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeScheduler scheduler{clock};
    // Expected colours come from here, while the buttons are not handed a theme, so the pixel
    // checks hold only as long as both use the same colours.
    Theme theme;
};

TEST_F(ButtonTest, ColoursOfEachStyleAndState)
{
    const QColor none = Qt::transparent;
    const QColor greyText = withOpacity(theme.onSurface, 0.38);
    // Used for the disabled fill and also for the disabled outline, which has no colour of its
    // own.
    const QColor greyFill = withOpacity(theme.onSurface, 0.12);
    const struct Case {
        ButtonStyle style;
        ButtonState state;
        // In order: container, content, border and state layer; a part that is not drawn is
        // transparent.
        ButtonColors colors;
    } cases[] = {
        {ButtonStyle::Filled, {}, {theme.primary, theme.onPrimary, none, none}},
        {ButtonStyle::Tonal, {}, {theme.surfaceContainerHighest, theme.onSurface, none, none}},
        {ButtonStyle::Outlined, {}, {none, theme.primary, theme.outline, none}},
        {ButtonStyle::Text, {}, {none, theme.primary, none, none}},
        {ButtonStyle::Filled,
         {.hovered = true},
         {theme.primary, theme.onPrimary, none, withOpacity(theme.onPrimary, 0.08)}},
        {ButtonStyle::Text, {.pressed = true}, {none, theme.primary, none, withOpacity(theme.primary, 0.10)}},
        {ButtonStyle::Outlined,
         {.focused = true},
         {none, theme.primary, theme.outline, withOpacity(theme.primary, 0.10)}},
        {ButtonStyle::Filled, {.hovered = true, .busy = true}, {theme.primary, theme.onPrimary, none, none}},
        {ButtonStyle::Filled, {.enabled = false}, {greyFill, greyText, none, none}},
        {ButtonStyle::Tonal, {.enabled = false, .hovered = true}, {greyFill, greyText, none, none}},
        {ButtonStyle::Outlined, {.enabled = false}, {none, greyText, greyFill, none}},
        {ButtonStyle::Text, {.enabled = false}, {none, greyText, none, none}},
    };
    // The rows also fix which state wins: a busy button shows no hover layer, and neither does a
    // disabled one.
    for (const Case& c : cases) {
        const ButtonColors colors = buttonColors(c.style, c.state, theme);
        EXPECT_EQ(colors.container, c.colors.container) << int(c.style);
        EXPECT_EQ(colors.content, c.colors.content) << int(c.style);
        EXPECT_EQ(colors.border, c.colors.border) << int(c.style);
        EXPECT_EQ(colors.stateLayer, c.colors.stateLayer) << int(c.style);
    }
}

TEST_F(ButtonTest, StylesRenderTheirContainerBorderAndIcon)
{
    const QColor page = theme.pageBackground;
    const struct Case {
        ButtonStyle style;
        ButtonState state;
        const char* name;
        // Expected where a translucent fill or layer has already been blended over the page, since
        // a probe reads the finished pixel.
        QColor middleOfEdge; // inside the pill, left of the icon
        QColor rim;          // on the 1 px rim at the top centre
        QColor icon;
    } cases[] = {
        {ButtonStyle::Filled, {}, "filled", theme.primary, theme.primary, theme.onPrimary},
        {ButtonStyle::Tonal,
         {},
         "tonal",
         theme.surfaceContainerHighest,
         theme.surfaceContainerHighest,
         theme.onSurface},
        {ButtonStyle::Outlined, {}, "outlined", page, theme.outline, theme.primary},
        {ButtonStyle::Text, {}, "text", page, page, theme.primary},
        {ButtonStyle::Filled,
         {.enabled = false},
         "filled_disabled",
         test::over(withOpacity(theme.onSurface, 0.12), page),
         test::over(withOpacity(theme.onSurface, 0.12), page),
         test::over(withOpacity(theme.onSurface, 0.38), test::over(withOpacity(theme.onSurface, 0.12), page))},
        {ButtonStyle::Text,
         {.hovered = true},
         "text_hovered",
         test::over(withOpacity(theme.primary, 0.08), page),
         test::over(withOpacity(theme.primary, 0.08), page),
         theme.primary},
    };
    const QSizeF size(160, 40);
    for (const Case& c : cases) {
        const ButtonFrame frame{.bounds = QRectF(QPointF(0, 0), size),
                                .style = c.style,
                                .text = QStringLiteral("Guardar"),
                                .icon = squareIcon,
                                .state = c.state};
        const QImage image = test::renderImage(
            size, [&](QPainter& p) { paintButton(p, frame, theme); }, page);
        test::saveRender(image, QStringLiteral("kit_button_probe_%1").arg(QLatin1String(c.name)));
        // x = 8 is left of the icon for both paddings, as the content starts at 12 px at the
        // earliest.
        EXPECT_TRUE(test::near(test::probe(image, QPointF(8, 20)), c.middleOfEdge, 3)) << c.name;
        // Half a pixel down is the middle of the top pixel row, where an outlined button shows its
        // border and the filled ones their fill.
        EXPECT_TRUE(test::near(test::probe(image, QPointF(80, 0.5)), c.rim, 3)) << c.name;
        // The pill's rounded corner leaves the page showing.
        EXPECT_TRUE(test::near(test::probe(image, QPointF(1, 1)), page, 3)) << c.name;

        // The icon sits left of centre; find its box from the content width.
        const qreal content = 18.0 + 8.0 + QFontMetricsF(theme.font(14, QFont::Medium)).horizontalAdvance(frame.text);
        // Paddings differ by side when there is an icon: 12 and 16 px for a text button, 16 and 24
        // px for the rest.
        const qreal leading = c.style == ButtonStyle::Text ? 12.0 : 16.0;
        const qreal trailing = c.style == ButtonStyle::Text ? 16.0 : 24.0;
        // The width left over after paddings and content is split evenly, so the content is
        // centred between its uneven paddings.
        const qreal iconLeft = leading + (size.width() - leading - trailing - content) / 2.0;
        // Nine pixels in is the middle of the 18 px icon.
        EXPECT_TRUE(test::near(test::probe(image, QPointF(iconLeft + 9, 20)), c.icon, 3)) << c.name;
    }
}

TEST_F(ButtonTest, ClicksByMouseEnterReturnAndSpace)
{
    Button button(clock, scheduler, {.text = QStringLiteral("Entrar")});
    button.resize(button.sizeHint());
    button.show();
    button.setFocus();
    // Four inputs, one click each: the spy would show a key that clicks twice as well as one that
    // does nothing.
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Enter);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 4);
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
}

TEST_F(ButtonTest, BusyIgnoresClicksShowsTheRingAndKeepsItsSize)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* button = new Button(clock, scheduler, {.text = QStringLiteral("Guardar workout"), .icon = squareIcon});
    layout->addWidget(button);
    // The stretch takes the spare width, so the button sits at its size hint and a changed hint
    // would show up as a changed size.
    layout->addStretch();
    row.show();
    button->setFocus();
    const QSize before = button->size();
    const QSize hint = button->sizeHint();
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    button->setBusy(true);
    ASSERT_NE(button->busyRing(), nullptr);
    EXPECT_TRUE(button->busyRing()->isVisible());
    // The ring's own timer is the only one pending on this scheduler.
    EXPECT_EQ(scheduler.pendingCount(), 1);
    EXPECT_EQ(button->busyRing()->geometry().center(), button->rect().center());
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(button->sizeHint(), hint);
    // Runs the layout now; otherwise a size change would wait for the event loop and the next
    // check could pass too early.
    layout->activate();
    EXPECT_EQ(button->size(), before);

    button->setBusy(false);
    EXPECT_FALSE(button->busyRing()->isVisible());
    EXPECT_EQ(scheduler.pendingCount(), 0) << "the hidden ring stops its timer";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonTest, BusyStartedDuringAPressDoesNotClickOnRelease)
{
    Button button(clock, scheduler, {.text = QStringLiteral("Entrar")});
    button.resize(button.sizeHint());
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton);
    // The press began while the button was idle. Going busy has to cancel it, so the release
    // neither clicks nor leaves the button looking pressed.
    button.setBusy(true);
    QTest::mouseRelease(&button, Qt::LeftButton);
    // Ending the busy state must not bring the dropped click back.
    button.setBusy(false);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(button.isDown());
}

TEST_F(ButtonTest, BusyButtonDrawsTheRingInsteadOfTheLabel)
{
    // The fixed 200 px width puts the centre at x = 100, which the ring search below relies on.
    Button button(clock, scheduler, {.text = QStringLiteral("Entrar"), .icon = squareIcon, .minimumWidth = 200});
    button.resize(button.sizeHint());
    button.show();
    const auto render = [&] {
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(theme.pageBackground);
        // Without the window background flag the button paints only itself, so the page colour
        // stays visible around the pill.
        button.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    const QImage idle = render();
    button.setBusy(true);
    // Moves the ring on to a phase where enough of its arc is drawn to be counted.
    scheduler.advance(900ms);
    const QImage busy = render();
    test::saveRender(idle, QStringLiteral("kit_button_idle"));
    test::saveRender(busy, QStringLiteral("kit_button_busy"));

    // The icon's spot is plain container now, and the ring draws in the content colour around the centre.
    const QSizeF content = buttonSize(ButtonStyle::Filled, button.text(), true, theme);
    // Left padding, half the spare width, then half the 18 px icon. `content` already includes the
    // paddings, so the rest of the 200 px is the spare width.
    const qreal iconCentreX = 16.0 + (200.0 - content.width()) / 2.0 + 9.0;
    EXPECT_TRUE(test::near(test::probe(idle, QPointF(iconCentreX, 20)), theme.onPrimary, 3));
    EXPECT_TRUE(test::near(test::probe(busy, QPointF(iconCentreX, 20)), theme.primary, 3));
    // Counts within the 20 px square around the centre (100, 20). A count is used because the
    // arc's exact position depends on the phase; the wide tolerance lets in smoothed edge pixels.
    int ringPixels = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 90; x < 110; ++x)
            ringPixels += test::near(busy.pixelColor(x, y), theme.onPrimary, 24) ? 1 : 0;
    EXPECT_GT(ringPixels, 10);
}

TEST_F(ButtonTest, BusyBesideItsLabelKeepsTheLabelAndPutsTheRingInTheIconsPlace)
{
    Button button(clock, scheduler,
                  {.text = QStringLiteral("Conectar"),
                   .icon = squareIcon,
                   .minimumWidth = 300,
                   .busyLook = BusyLook::RingBesideLabel});
    button.resize(button.sizeHint());
    button.show();
    // The label changes before the button goes busy: with this look the text stays in view and
    // tells what is going on.
    button.setLabel(QStringLiteral("Conectando…"));
    button.setBusy(true);
    scheduler.advance(900ms);
    QImage busy(button.size(), QImage::Format_ARGB32_Premultiplied);
    busy.fill(theme.pageBackground);
    button.render(&busy, {}, {}, QWidget::DrawChildren);
    test::saveRender(busy, QStringLiteral("kit_button_busy_beside_label"));

    const QRectF iconBox = buttonIconBox(button.frame(), theme);
    ASSERT_FALSE(iconBox.isEmpty());
    ASSERT_NE(button.busyRing(), nullptr);
    EXPECT_EQ(button.busyRing()->size(), QSize(18, 18)) << "as small as the icon it stands in for";
    // On whole pixels, within one of the icon's centre.
    const QPointF ringCentre = QRectF(button.busyRing()->geometry()).center();
    EXPECT_LE(std::abs(ringCentre.x() - iconBox.center().x()), 1.0);
    EXPECT_LE(std::abs(ringCentre.y() - iconBox.center().y()), 1.0);
    // The square icon is not drawn: its centre is plain container, not the content colour.
    EXPECT_TRUE(test::near(test::probe(busy, iconBox.center()), theme.primary, 3));
    // The label is drawn: content-coloured pixels right of the icon's place.
    int labelPixels = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = int(iconBox.right()) + 10; x < button.width() - 20; ++x)
            labelPixels += test::near(busy.pixelColor(x, y), theme.onPrimary, 40) ? 1 : 0;
    EXPECT_GT(labelPixels, 20);
    EXPECT_TRUE(button.busyRing()->isVisible());
}

TEST_F(ButtonTest, MinimumSizeAndIconWidenTheButton)
{
    const Button plain(clock, scheduler, {.text = QStringLiteral("Cerrar")});
    const Button withIcon(clock, scheduler, {.text = QStringLiteral("Cerrar"), .icon = squareIcon});
    const Button large(clock, scheduler, {.text = QStringLiteral("Cerrar"), .minimumHeight = 48, .minimumWidth = 200});
    EXPECT_EQ(plain.sizeHint().height(), 40);
    // Not 18 + 8 = 26: the icon adds its width and gap, but the left padding drops from 24 to 16
    // px, which leaves 18.
    EXPECT_EQ(withIcon.sizeHint().width() - plain.sizeHint().width(), 18);
    // The minimum applies to the size hint itself, so a layout sees it without any further
    // setting.
    EXPECT_EQ(large.sizeHint(), QSize(200, 48));
    // A text button pads less than the others.
    const Button text(clock, scheduler, {.style = ButtonStyle::Text, .text = QStringLiteral("Cerrar")});
    // 12 px less on each side.
    EXPECT_EQ(plain.sizeHint().width() - text.sizeHint().width(), 24);
}

TEST_F(ButtonTest, RendersEveryStyleInEveryState)
{
    // One sheet for the eye: rows are styles, columns normal, hovered, pressed, disabled and busy.
    const Theme theme = appTheme(loadAppFonts(defaultFontsDir()));
    const ButtonStyle styles[] = {ButtonStyle::Filled, ButtonStyle::Tonal, ButtonStyle::Outlined, ButtonStyle::Text};
    const ButtonState states[] = {{}, {.hovered = true}, {.pressed = true}, {.enabled = false}, {.busy = true}};
    const QSizeF cell(180, 56);
    const QImage sheet = test::renderImage(
        QSizeF(cell.width() * 5, cell.height() * 4),
        [&](QPainter& p) {
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 5; ++column) {
                    const ButtonFrame frame{
                        .bounds = QRectF(column * cell.width() + 10, row * cell.height() + 8, 160, 40),
                        .style = styles[row],
                        .text = QStringLiteral("Guardar"),
                        .icon = glyphIcon(QStringLiteral("+"), theme.textFamily),
                        .state = states[column]};
                    paintButton(p, frame, theme);
                    if (states[column].busy) {
                        // `paintButton` leaves the label out when busy but draws no ring, which is
                        // a child widget in a live button, so the sheet paints it separately.
                        ProgressRingFrame ring{
                            .bounds = QRectF(frame.bounds.center() - QPointF(10, 10), QSizeF(20, 20)),
                            .color = buttonColors(frame.style, frame.state, theme).content,
                            .phaseSeconds = 0.9};
                        paintProgressRing(p, ring);
                    }
                }
            }
        },
        theme.pageBackground, 2.0);
    test::saveRender(sheet, QStringLiteral("kit_button_sheet"));
    // Busy cells draw no label: the left half of a busy filled button is plain container.
    EXPECT_TRUE(test::near(test::probe(sheet, QPointF(4 * cell.width() + 40, 28)), theme.primary, 3));
    // Looks at 30 to 70 px into a cell of the top row, where an idle button has its content. The
    // sheet is drawn at double scale, so steps of 0.5 visit each image pixel.
    const auto contentPixels = [&](qreal left) {
        int count = 0;
        for (qreal y = 14; y < 42; y += 0.5)
            for (qreal x = left + 30; x < left + 70; x += 0.5)
                count += test::near(test::probe(sheet, QPointF(x, y)), theme.onPrimary, 40) ? 1 : 0;
        return count;
    };
    EXPECT_GT(contentPixels(0), 20);
    EXPECT_EQ(contentPixels(4 * cell.width()), 0);
}

TEST_F(ButtonTest, RepaintFollowsStateTextAndIcon)
{
    Button button(clock, scheduler, {.text = QStringLiteral("Entrar"), .minimumWidth = 160});
    button.resize(button.sizeHint());
    button.show();
    const auto render = [&] {
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(theme.pageBackground);
        button.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    const QImage first = render();
    // Two renders with nothing changed must be identical; otherwise the differences below would
    // prove nothing.
    EXPECT_EQ(test::maxDifference(render(), first), 0);

    button.setText(QStringLiteral("Crear cuenta"));
    const QImage relabelled = render();
    EXPECT_GT(test::maxDifference(relabelled, first), 0);

    button.setLeadingIcon(squareIcon);
    const QImage withIcon = render();
    EXPECT_GT(test::maxDifference(withIcon, relabelled), 0);

    button.setEnabled(false);
    const QImage disabled = render();
    // x = 6 is inside the pill but left of its content, so only the grey fill over the page is
    // read.
    EXPECT_TRUE(test::near(test::probe(disabled, QPointF(6, 20)),
                           test::over(withOpacity(theme.onSurface, 0.12), theme.pageBackground), 3));

    button.setEnabled(true);
    // Enabling again must give back the exact image from before, with the new text and icon still
    // in place.
    EXPECT_EQ(test::maxDifference(render(), withIcon), 0);
}

} // namespace
