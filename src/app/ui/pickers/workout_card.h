#pragma once

#include "ui/kit/cached_layer.h"
#include "ui/kit/theme.h"
#include "ui/pickers/workout_picker_model.h"

#include <QAbstractButton>
#include <QRectF>

class QPainter;

namespace kestrovel {

// Where the parts of a workout card stand across a card `width` wide.
struct WorkoutCardGeometry {
    QRectF title;
    QRectF subtitle;
    QRectF playIcon;
    QRectF graph;
    QRectF figures;
    qreal height = 0;
};

WorkoutCardGeometry workoutCardGeometry(const WorkoutCardData& data, qreal width, const Theme& theme);

// Draws the card at full opacity over `size`: the card, the title, the subtitle, the play icon, the workout's
// shape at `ftp` and the figures line. Texts are drawn as given, never read as markup.
void paintWorkoutCard(QPainter& painter, QSizeF size, const WorkoutCardData& data, int ftp, const Theme& theme);

// One workout of the picker: tapping it, or Enter, Return or Space with focus, clicks it. The picture is drawn once per
// size and then only laid down again, so scrolling a long list costs one image per visible card. A faded card is the
// same picture at 0.6 opacity.
class WorkoutCard final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kGraphHeight = 56.0;
    static constexpr qreal kPlayIconSize = 30.0;
    static constexpr qreal kFadedOpacity = 0.6;

    WorkoutCard(WorkoutCardData data, int ftp, Theme theme, QWidget* parent = nullptr);

    const WorkoutCardData& data() const { return m_data; }
    qreal opacity() const { return m_data.faded ? kFadedOpacity : 1.0; }
    // How many times the picture was drawn from scratch.
    int pictureDraws() const { return m_picture.draws(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    WorkoutCardData m_data;
    int m_ftp;
    Theme m_theme;
    CachedLayer<int> m_picture;
    bool m_hovered = false;
    // Only focus reached by the keyboard is shown; the focus a window hands out on opening is not.
    bool m_keyboardFocus = false;
};

} // namespace kestrovel
