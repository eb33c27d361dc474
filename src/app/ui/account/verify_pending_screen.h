#pragma once

#include "ui/account/verify_pending_model.h"
#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

class QLabel;

namespace kestrovel {

class AccountController;
class Button;
class Clock;
class Scheduler;
class SnackBarHost;

// The root screen while the account's e-mail is not confirmed: the lockup, a mail icon, what to do, and three
// buttons: recheck, send the mail again, use another account. Outcomes come as snack bars on the window's host,
// only while the screen is still live. It never leaves by itself: the root replaces it when the controller
// notifies (verified, or signed out).
class VerifyPendingScreen : public Page {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 380;
    static constexpr qreal kButtonHeight = 48.0;

    // Everything must outlive the screen; `snackBars` is the window's.
    struct Context {
        AccountController& accounts;
        const Clock& clock;
        Scheduler& scheduler;
        SnackBarHost& snackBars;
        Theme theme = {};
    };
    explicit VerifyPendingScreen(Context context, QWidget* parent = nullptr);

    VerifyPendingModel& model() { return m_model; }
    Button* recheckButton() const { return m_recheck; }
    Button* resendButton() const { return m_resend; }
    Button* otherAccountButton() const { return m_otherAccount; }
    QLabel* messageLabel() const { return m_message; }
    QWidget* column() const { return m_column; }

    // The root screen has nowhere to go back to.
    bool allowsBack() const override { return false; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showBusy(bool busy);
    QCoro::Task<> recheck();
    QCoro::Task<> resend();
    void showSnackBar(const std::optional<QString>& text);

    Context m_context;
    VerifyPendingModel m_model;
    QWidget* m_column;
    QLabel* m_message;
    Button* m_recheck;
    Button* m_resend;
    Button* m_otherAccount;
};

} // namespace kestrovel
