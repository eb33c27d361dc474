#pragma once

#include "domain/climb.h"
#include "domain/grade.h"
#include "ui/kit/cached_layer.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace kestrovel {

// The colour of a grade on a climb: grey below 3 %, then green, amber, orange and, from 12 %, red.
QColor climbGradeColor(Grade grade);

// The small profile of a climb, coloured by grade, with the part already climbed veiled and the rider's mark.
struct ClimbProfileInputs {
    Climb climb;
    // In route metres (the distance within the lap on a loop), the scale of the climb's points.
    double riderDistance = 0;
    QColor ink = Theme{}.onSurface;

    bool operator==(const ClimbProfileInputs&) const = default;
};

// Nothing is drawn for a climb of fewer than 2 points or no length.
void paintClimbProfile(QPainter& painter, QSizeF size, const ClimbProfileInputs& inputs);

// One of the panel's three figures.
struct ClimbStat {
    QString label;
    QString value;
    QString unit;
    // The grade is shown in the colour of its band; the others in the text colour.
    std::optional<QColor> valueColor;

    bool operator==(const ClimbStat&) const = default;
};

// The panel's texts: the summary of the whole climb, and what remains of it.
struct ClimbPanelText {
    QString summary;
    ClimbStat remaining;
    ClimbStat ascent;
    ClimbStat grade;

    bool operator==(const ClimbPanelText&) const = default;
};
ClimbPanelText climbPanelText(const Climb& climb, double riderDistance, Grade grade);

struct ClimbPanelInputs {
    Climb climb;
    double riderDistance = 0;
    // The grade under the wheels.
    Grade grade;

    bool operator==(const ClimbPanelInputs&) const = default;
};

// The panel's box: at most 280 px wide, as high as its content in `theme`'s fonts.
QSizeF climbProPanelSize(const Theme& theme, double maxWidth = 280);
// Where the climb's profile stands in a panel of `size`.
QRectF climbProfileRect(QSizeF size, const Theme& theme);

// What stays the same while the rider climbs (the box, the summary, the profile, the labels) is drawn once per
// climb and size.
class ClimbPanelLayers {
public:
    struct Key {
        Climb climb;
        Theme theme;
        bool operator==(const Key&) const = default;
    };
    CachedLayer<Key> still;
};

// Draws the panel over the whole of `size`.
void paintClimbProPanel(QPainter& painter, QSizeF size, const ClimbPanelInputs& inputs, const Theme& theme,
                        ClimbPanelLayers* layers = nullptr);

// The panel shown while a climb is active; it does not react to touch.
class ClimbProPanel : public QWidget {
    Q_OBJECT
public:
    explicit ClimbProPanel(Theme theme = {}, QWidget* parent = nullptr);

    void setClimb(Climb climb);
    // The rider's distance in route metres and the grade under the wheels.
    void setPosition(double riderDistance, Grade grade);
    const ClimbPanelInputs& inputs() const { return m_inputs; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme m_theme;
    ClimbPanelInputs m_inputs;
    ClimbPanelLayers m_layers;
};

} // namespace kestrovel
