#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "trainer/trainer_connection_state.h"
#include "ui/kit/theme.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace kestrovel {

class ProgressRing;
class Trainer;

// The amber of the ride notices and their box: black at 55 % with a 2 px border, corners of 20.
inline constexpr QRgb kNoticeAmber = 0xFFFFB020;
void paintNoticeBox(QPainter& painter, const QRectF& box, const QColor& border);

// What the connection notice says: the trainer's loss before the band's; none while both are up or no band is
// attached.
std::optional<QString> connectionNoticeText(TrainerConnectionState trainer, std::optional<bool> bandConnected);

// Where the connection notice's box and its parts stand in an area of `area`, for `text`.
struct ConnectionNoticeLayout {
    QRectF box;
    QRectF ring;
    QRectF text;
};
ConnectionNoticeLayout connectionNoticeLayout(QSizeF area, const QString& text, const Theme& theme);

// The notice that the trainer or its heart-rate band lost its link, over the ride's scene. It fills the area the
// page gives it and draws its box at 72 % of the half-height above the centre; it takes no clicks. It follows the
// trainer's link and band signals; the trainer must outlive it.
class ConnectionNotice : public QWidget {
    Q_OBJECT
public:
    ConnectionNotice(Trainer& trainer, const Clock& clock, Scheduler& scheduler, Theme theme = {},
                     QWidget* parent = nullptr);

    // The text shown, or none when nothing is.
    std::optional<QString> text() const { return m_text; }
    ProgressRing* ring() const { return m_ring; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeRing();

    Trainer& m_trainer;
    Theme m_theme;
    std::optional<QString> m_text;
    ProgressRing* m_ring = nullptr;
};

// The pause notice's two lines.
struct PauseNoticeLines {
    QString title;
    QString hint;

    bool operator==(const PauseNoticeLines&) const = default;
};
PauseNoticeLines pauseNoticeLines(bool autoPaused);

// The box of the pause notice at its natural size, from its own origin.
QSizeF pauseNoticeSize(bool autoPaused, const Theme& theme);
// Draws the pause notice in an area of `area`, half way up from the centre and scaled down when it does not fit.
void paintPauseNotice(QPainter& painter, QSizeF area, bool autoPaused, const Theme& theme);

// The workout ride's notice while its runner is paused. Fills the area the page gives it; takes no clicks.
class PauseNotice : public QWidget {
    Q_OBJECT
public:
    explicit PauseNotice(bool autoPaused, Theme theme = {}, QWidget* parent = nullptr);

    void setAutoPaused(bool autoPaused);
    bool autoPaused() const { return m_autoPaused; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_autoPaused;
    Theme m_theme;
};

} // namespace kestrovel
