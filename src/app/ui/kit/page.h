#pragma once

#include "core/completion.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace kestrovel {

namespace detail {
struct PageResultBase {
    virtual ~PageResultBase() = default;
};
template <typename T>
struct PageResult final : PageResultBase {
    explicit PageResult(T v) : value(std::move(v)) { }
    T value;
};
} // namespace detail

// What a finished page hands back: null when it closed without a result. Move-only results (a connected trainer
// handed to the hub) pass as well.
using PageOutcome = std::shared_ptr<detail::PageResultBase>;

class Overlay;

// A screen, sheet or dialog content that closes itself with an optional result. Its host (the Navigator, or the
// Overlay of a sheet or dialog) takes it away and then completes the result that push() or showBottomSheet()
// awaits. Finish a page instead of deleting it: a page deleted while its result is awaited ends that wait empty, but
// only after its subclass is already gone, so its close hook is not called.
//
// Lifetime in coroutines: a page's coroutine that resumes after the page has closed must do nothing. After every
// co_await check `QPointer<Self> self = this; ... co_await ...; if (!isLive(self)) co_return;`.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(QWidget* parent = nullptr);
    ~Page() override;

    // Closes this page, and only this page, without a result.
    void finish();
    // Closes this page with `result`. Only the first finish counts.
    template <typename T>
    void finish(T result)
    {
        finishWith(std::make_shared<detail::PageResult<T>>(std::move(result)));
    }
    bool isFinished() const { return m_finishing; }
    // Not closed by any path yet. A page counts as closed from the moment its close starts, before any awaiter of
    // its result (or of a page closed with it) resumes.
    bool isLive() const { return !m_finishing; }
    // Whether `page` still exists and has not closed: the check after each co_await of a page's coroutine.
    template <typename P>
    static bool isLive(const QPointer<P>& page)
    {
        return page && page->isLive();
    }

    // Whether the navigator's back (Escape) may close this page.
    virtual bool allowsBack() const { return true; }

Q_SIGNALS:
    // For the host: take this page away, then call settle().
    void finishRequested();
    // Once, when the page starts to close by any path, right after aboutToClose().
    void closed();

protected:
    // The close hook: runs exactly once, whichever path closes the page (its own finish, the navigator cleared or
    // destroyed, a root change, the window closing), while the page still stands and before the result is handed
    // on. Finishing the page again from here does nothing.
    virtual void aboutToClose() { }

private:
    friend class Navigator;
    friend class Overlay;

    void finishWith(PageOutcome outcome);
    // Marks the page closed and runs its close hook; false when it was already closing.
    bool beginFinish(PageOutcome outcome);
    // Ends the sheets and dialogs shown over this page (empty results), then completes this page's result.
    void settle();
    Completion<PageOutcome> m_done;
    PageOutcome m_outcome;
    bool m_finishing = false;
    bool m_hosted = false;
};

// The typed result of an outcome; empty when there is none or it is of another type.
template <typename T>
std::optional<T> takePageResult(const std::optional<PageOutcome>& outcome)
{
    if (!outcome || !*outcome)
        return std::nullopt;
    auto* typed = dynamic_cast<detail::PageResult<T>*>(outcome->get());
    Q_ASSERT_X(typed, "takePageResult", "page finished with a result of another type");
    if (!typed)
        return std::nullopt;
    return std::move(typed->value);
}

} // namespace kestrovel
