/*
 * Checks that awaiting a DialogResult gives the code the dialog finished with, or nothing if the
 * dialog was destroyed first, and that the waiting coroutine goes on just once. A small coroutine
 * does the waiting, and the tests then end the dialog in different ways. The last test drives the
 * awaiter by hand to destroy it in the middle of a wait.
 */
#include "dialog_result.h"

#include "coro_helpers.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrovel;

namespace {

// Awaits the dialog and counts how often the coroutine went past the wait.
QCoro::Task<std::optional<int>> awaitDialog(QDialog* dialog, std::shared_ptr<int> resumes)
{
    // The awaiter lives in the coroutine's frame, so it stays in place for as long as the
    // coroutine waits.
    DialogResult result(dialog);
    const std::optional<int> code = co_await result;
    ++*resumes;
    co_return code;
}

TEST(DialogResultTest, TheFirstOfFinishedOrDestroyedWins)
{
    enum class End { Accept, Reject, Done, Destroy, DestroyWithParent };
    const struct Case {
        const char* name;
        End end;
        std::optional<int> expected;
    } cases[] = {
        {"accepted", End::Accept, QDialog::Accepted},
        {"rejected", End::Reject, QDialog::Rejected},
        {"own code", End::Done, 7},
        {"destroyed", End::Destroy, std::nullopt},
        {"closed with its parent", End::DestroyWithParent, std::nullopt},
    };
    for (const Case& c : cases) {
        auto parent = std::make_unique<QWidget>();
        // The pointer clears itself when the dialog is deleted, directly or with its parent. The
        // cleanup below relies on that to avoid deleting it twice.
        QPointer<QDialog> dialog = new QDialog(parent.get());
        dialog->open();
        auto resumes = std::make_shared<int>(0);
        const auto result = test::track(awaitDialog(dialog, resumes));
        // open() returns without waiting for the user, so the coroutine must still be suspended
        // here.
        EXPECT_FALSE(result.done()) << c.name;

        switch (c.end) {
        case End::Accept:
            dialog->accept();
            break;
        case End::Reject:
            dialog->reject();
            break;
        case End::Done:
            dialog->done(7);
            break;
        case End::Destroy:
            delete dialog;
            break;
        case End::DestroyWithParent:
            parent.reset();
            break;
        }
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_EQ(result.value(), c.expected) << c.name;

        // Whatever the dialog does afterwards reaches nobody.
        if (dialog) {
            // The accepted, rejected and own-code cases still have a dialog, which now finishes
            // again and is then destroyed. Either event would wake the coroutine once more if the
            // awaiter were still listening.
            dialog->done(3);
            delete dialog;
        }
        EXPECT_EQ(*resumes, 1) << c.name;
    }
}

TEST(DialogResultTest, ADialogAlreadyGoneGivesNothingAtOnce)
{
    auto resumes = std::make_shared<int>(0);
    const auto result = test::track(awaitDialog(nullptr, resumes));
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), std::nullopt);
    EXPECT_EQ(*resumes, 1);
}

TEST(DialogResultTest, AnAwaiterDestroyedWhileWaitingIsNotCalledBack)
{
    QDialog dialog;
    dialog.open();
    {
        DialogResult result(&dialog);
        ASSERT_FALSE(result.await_ready());
        // A coroutine handle that does nothing stands in for the waiter. Calling the two steps by
        // hand in the order co_await uses lets the block end while the wait is still pending.
        result.await_suspend(std::noop_coroutine());
    }
    // Under the address sanitizer, a call into the destroyed awaiter fails here.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
