#pragma once

#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

#include <QAbstractButton>

#include <functional>

class QWidget;

namespace kestrovel {

inline constexpr QRgb kEndRed = 0xFFFF5A52;

enum class EndButtonLook {
    // A 40 px round button with the stop icon, on the workout ride's top controls.
    Compact,
    // A pill with the stop icon and "Terminar", on the route ride's controls.
    Full,
};

// The control that ends a ride: a left click anywhere on it runs `onTap`. What ending means is the page's.
class EndButton : public QAbstractButton {
    Q_OBJECT
public:
    EndButton(EndButtonLook look, std::function<void()> onTap, Theme theme = {}, QWidget* parent = nullptr);

    EndButtonLook look() const { return m_look; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EndButtonLook m_look;
    std::function<void()> m_onTap;
    Theme m_theme;
};

// The texts of the end confirmation.
inline const QString kConfirmEndTitle = QStringLiteral("¿Terminar el entrenamiento?");
inline const QString kConfirmEndMessage = QStringLiteral(
    "La sesión quedó en pausa. Si terminás se guarda lo hecho hasta acá y no se puede volver a la rodada.");
inline const QString kConfirmEndResume = QStringLiteral("Reanudar");
inline const QString kConfirmEndFinish = QStringLiteral("Terminar");

// Asks over `page` whether to end the ride: true only for "Terminar". "Reanudar", Escape and the page going away
// answer false; a click on the scrim does nothing. It pauses nothing itself: the page pauses before asking.
QCoro::Task<bool> confirmEnd(QWidget* page, Theme theme = {});

// The one rule of both ride pages when a ride's end begins (the end control, the companion's "stop", the last step or
// a non-loop route's end): every dialog still open over `page` goes unanswered; a confirmation has nothing left to ask.
void dismissRideDialogs(QWidget* page);

} // namespace kestrovel
