#pragma once

#include "ui/kit/theme.h"

#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace kestrovel {

class TextField;

// A labelled text field of the profile editors: the label above, an optional unit inside the field at its right
// end, an optional hint and the field's message below. Owned by `parent`.
struct FormFieldBlock {
    static constexpr int kFieldHeight = 44;

    struct Options {
        QString label;
        QString suffix;
        QString hint;
    };

    FormFieldBlock() = default;
    FormFieldBlock(QWidget* parent, const Options& options, const Theme& theme);

    // Shows `message` under the field, or hides the line.
    void setError(const std::optional<QString>& message);

    QWidget* block = nullptr;
    TextField* field = nullptr;
    QLabel* error = nullptr;
};

} // namespace kestrovel
