#pragma once

#include "ui/kit/theme.h"

#include <QLineEdit>

namespace kestrovel {

// A one-line text field in the theme: a rounded box on surfaceContainerHighest with an outline that turns primary
// while the field has focus. Painted by hand rather than through a style sheet, which costs milliseconds per
// repaint of a form.
class TextField final : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kPadding = 12;

    explicit TextField(Theme theme, QWidget* parent = nullptr);

    // Room before the text for something drawn inside the box (a prefix), on top of the padding.
    void setLeadingRoom(int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme m_theme;
};

} // namespace kestrovel
