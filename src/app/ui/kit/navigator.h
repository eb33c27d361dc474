#pragma once

#include "ui/kit/page.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

#include <optional>
#include <vector>

class QStackedLayout;

namespace kestrovel {

// The one stack of pages over the root screen. push() shows a page on top and is awaited for its result. A page
// that finishes takes only itself away, wherever it stands: pages pushed above it stay, the dialogs and sheets
// shown over it end with it. Owns its root and its pages.
// When several pages close at once (clear(), setRoot(), destruction), all of them stop being live and run their
// close hooks first; only then are they taken away, top first, and their awaiters resumed with no result.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    // Pages still open, and a root that is a Page, close with no result before anything is torn down.
    ~Navigator() override;

    // Replaces the bottom screen: the pages above the old one close without a result, and the old root is
    // deleted (closed first when it is a Page).
    void setRoot(QWidget* root);
    // Closes every page above the root without a result.
    void clear();
    QWidget* root() const { return m_root; }

    // Shows `page` on top and answers its result once it has finished; empty when it closed without one.
    // The caller checks that it still exists after the wait, as after any co_await.
    template <typename T>
    QCoro::Task<std::optional<T>> push(Page* page)
    {
        const Completion<PageOutcome> done = attach(page);
        co_return takePageResult<T>(co_await done.wait());
    }
    // The same for a page without a result; ends when the page has closed.
    QCoro::Task<> push(Page* page);

    // Closes the top page without a result; false when there is none or it does not allow back.
    bool back();

    Page* top() const;
    int depth() const { return int(m_pages.size()); }
    const std::vector<Page*>& pages() const { return m_pages; }

Q_SIGNALS:
    void pagesChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Completion<PageOutcome> attach(Page* page);
    void onFinishRequested(Page* page);
    // Closes the open pages, and `oldRoot` when it is a Page, without a result.
    void closeAll(Page* oldRoot);
    void showTop();

    QStackedLayout* m_layout;
    QWidget* m_root = nullptr;
    std::vector<Page*> m_pages;
    bool m_tearingDown = false;
};

} // namespace kestrovel
