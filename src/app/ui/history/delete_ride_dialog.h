#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

namespace kestrovel {

class Button;

// "Borrar entrenamiento": finishes with true when the rider presses "Borrar"; "Cancelar", Escape and a tap beside
// it close it without a result.
class DeleteRideDialog : public Page {
    Q_OBJECT
public:
    DeleteRideDialog(const Clock& clock, Scheduler& scheduler, const Theme& theme);

    Button* cancelButton() const { return m_cancel; }
    Button* deleteButton() const { return m_delete; }

private:
    Button* m_cancel;
    Button* m_delete;
};

// Shows the dialog over `host`; true only when the rider confirmed.
QCoro::Task<bool> confirmRideDeletion(QWidget* host, const Clock& clock, Scheduler& scheduler, Theme theme);

} // namespace kestrovel
