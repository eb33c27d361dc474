#include "render_output.h"
#include "ui/kit/plain_label.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kestrovel;

namespace {

constexpr QSize kSize(320, 40);

QFont labelFont()
{
    QFont font;
    font.setPixelSize(16);
    return font;
}

QImage renderLabel(QLabel& label)
{
    label.setFixedSize(kSize);
    label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label.setFont(labelFont());
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    label.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The characters of `text` drawn one by one, as a label must show them.
QImage renderLiterally(const QString& text, const QLabel& label)
{
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(labelFont());
    painter.setPen(label.palette().color(QPalette::WindowText));
    painter.drawText(QRect(QPoint(), kSize), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

TEST(PlainLabel, MarkupFromOutsideIsShownLiterally)
{
    // Texts as a Bluetooth name, a GPX file or the service could send them.
    const QString texts[] = {
        QStringLiteral("<b>Trainer</b> & <i>band</i>"),
        QStringLiteral("<img src=\"x.png\">Ruta"),
        QStringLiteral("<h1>big</h1>"),
        QStringLiteral("a &lt; b"),
    };
    QWidget parent;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QLabel* label = plainLabel(text, &parent);
        EXPECT_EQ(label->parent(), &parent);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), text);

        // Every character shows, tags included; a label left to guess would read them as markup.
        const QImage shown = renderLabel(*label);
        EXPECT_EQ(test::maxDifference(shown, renderLiterally(text, *label)), 0);
        QLabel guessing;
        guessing.setText(text);
        EXPECT_GT(test::maxDifference(renderLabel(guessing), shown), 0);
    }
}

TEST(PlainLabel, AnExistingLabelTurnsPlain)
{
    QLabel label;
    makePlain(label);
    label.setText(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(test::maxDifference(renderLabel(label), renderLiterally(label.text(), label)), 0);
}

} // namespace
