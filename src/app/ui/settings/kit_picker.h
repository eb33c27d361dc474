#pragma once

#include "ui/kit/theme.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

namespace kestrovel {

// One colour of the kit picker: a 38 px circle, checkable so screen readers hear which one is chosen.
class KitSwatch final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 38;

    KitSwatch(quint32 argb, const QString& name, Theme theme, QWidget* parent = nullptr);

    quint32 argb() const { return m_argb; }
    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_argb;
    Theme m_theme;
};

// The kit colour chooser of the settings screen and the profile sheet: the label "Ropa", then the eight colours in
// a row that wraps, 12 px apart. The chosen one (the value, or the first without one) wears a 3 px primary ring.
// A tap reports the colour; the owner sets the value back.
class KitPicker final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr int kLabelGap = 8;

    explicit KitPicker(Theme theme, QWidget* parent = nullptr);

    void setValue(std::optional<quint32> value);
    std::optional<quint32> value() const { return m_value; }
    const std::vector<KitSwatch*>& swatches() const { return m_swatches; }
    // The swatch shown as chosen.
    KitSwatch* chosen() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void colorTapped(quint32 argb);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    int rowsFor(int width) const;

    Theme m_theme;
    QLabel* m_label;
    std::vector<KitSwatch*> m_swatches;
    std::optional<quint32> m_value;
};

} // namespace kestrovel
