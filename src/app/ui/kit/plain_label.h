#pragma once

#include <QString>
#include <Qt>

class QColor;
class QFont;
class QLabel;
class QWidget;

namespace kestrovel {

// A label that shows `text` exactly as given. QLabel guesses rich text from anything that looks like markup, so a
// device name, a file's content or a server's text would otherwise be rendered as HTML (and could fetch resources);
// every such text goes through here. `parent` owns the label.
QLabel* plainLabel(const QString& text, QWidget* parent);
// The same, in `font` and `color`.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// The same, wrapped at word boundaries to the label's width and aligned as `alignment` says.
QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                     Qt::Alignment alignment = Qt::AlignLeft);

// Makes an existing label show its text literally from now on.
void makePlain(QLabel& label);

} // namespace kestrovel
