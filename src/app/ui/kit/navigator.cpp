/*
 * Keeps a stack of pages over one root widget and shows the last entry of m_pages, or the root
 * when there is none. attach() links a page's finishRequested signal to onFinishRequested(), which
 * unlinks the page, shows what lies beneath and settles it last, so awaiters resume on a
 * consistent stack. Closing several pages takes two passes, beginFinish() on each and then
 * settling, because settling runs outside code that may delete pages or the navigator itself.
 */
#include "ui/kit/navigator.h"

#include "ui/kit/overlay.h"

#include <QKeyEvent>
#include <QPointer>
#include <QStackedLayout>

#include <algorithm>

namespace kestrovel {

Navigator::Navigator(QWidget* parent) : QWidget(parent), m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator()
{
    // Awaiting code resumes while everything it may touch still stands.
    m_tearingDown = true;
    // With m_pages emptied first, a page that a close hook finishes is no longer found by
    // onFinishRequested(), which then returns without touching the layout.
    const std::vector<Page*> open = std::exchange(m_pages, {});
    auto* rootPage = qobject_cast<Page*>(m_root);
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        (*it)->beginFinish(nullptr);
    if (rootPage)
        rootPage->beginFinish(nullptr);
    std::vector<QPointer<Page>> closing(open.rbegin(), open.rend());
    closing.emplace_back(rootPage);
    for (const QPointer<Page>& page : closing) {
        if (!page)
            continue;
        disconnect(page, nullptr, this, nullptr);
        page->m_hosted = false;
        page->settle();
    }
    for (const QPointer<Page>& page : closing) {
        if (page && page != rootPage)
            delete page.data();
    }
}

void Navigator::setRoot(QWidget* root)
{
    if (root == m_root)
        return;
    QWidget* old = std::exchange(m_root, root);
    if (root)
        m_layout->insertWidget(0, root);
    if (old) {
        m_layout->removeWidget(old);
        old->hide();
        // Deferred deletion keeps the old root alive for closeAll() below, which still runs its
        // close hook and settles it.
        old->deleteLater();
    }
    showTop();
    closeAll(qobject_cast<Page*>(old));
}

void Navigator::clear()
{
    closeAll(nullptr);
}

void Navigator::closeAll(Page* oldRoot)
{
    // A copy, because onFinishRequested() erases from m_pages during the loop. A page that an
    // awaiter pushes meanwhile is not in the copy and stays open.
    const std::vector<Page*> open = m_pages;
    // None of them counts as live once any awaiter resumes, so code that waited on one does not act on another.
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        (*it)->beginFinish(nullptr);
    if (oldRoot)
        oldRoot->beginFinish(nullptr);
    std::vector<QPointer<Page>> closing(open.rbegin(), open.rend());
    const QPointer<Page> root = oldRoot;
    const QPointer<Navigator> self = this;
    for (const QPointer<Page>& page : closing) {
        // An awaiter may have torn the navigator down; its destructor has settled the rest.
        if (!self)
            return;
        if (page)
            onFinishRequested(page);
    }
    if (root)
        root->settle();
}

Completion<PageOutcome> Navigator::attach(Page* page)
{
    Q_ASSERT(page && !page->m_hosted);
    if (m_tearingDown) {
        page->deleteLater();
        // m_hosted is still false here, so finish() settles the page directly and the caller's
        // wait ends empty.
        page->finish();
        return page->m_done;
    }
    page->m_hosted = true;
    m_pages.push_back(page);
    m_layout->addWidget(page);
    connect(page, &Page::finishRequested, this, [this, page] { onFinishRequested(page); });
    showTop();
    Q_EMIT pagesChanged();
    return page->m_done;
}

QCoro::Task<> Navigator::push(Page* page)
{
    const Completion<PageOutcome> done = attach(page);
    co_await done.wait();
}

void Navigator::onFinishRequested(Page* page)
{
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    // A page already taken off the stack is ignored, so a repeated request does nothing. With A, B
    // and C open, a request from B leaves A and C, and C stays shown.
    if (it == m_pages.end())
        return;
    m_pages.erase(it);
    disconnect(page, nullptr, this, nullptr);
    page->m_hosted = false;
    m_layout->removeWidget(page);
    page->hide();
    // Deleted later: finish() is usually called from inside the page's own handlers.
    page->deleteLater();
    showTop();
    Q_EMIT pagesChanged();
    // Must stay last: the awaiters resumed here may delete this navigator, so no member may be
    // used afterwards.
    page->settle();
}

bool Navigator::back()
{
    Page* page = top();
    if (!page || !page->allowsBack())
        return false;
    page->finish();
    return true;
}

Page* Navigator::top() const
{
    return m_pages.empty() ? nullptr : m_pages.back();
}

void Navigator::showTop()
{
    QWidget* current = m_pages.empty() ? m_root : m_pages.back();
    if (current)
        m_layout->setCurrentWidget(current);
}

void Navigator::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // A sheet or dialog open over the shown screen takes Escape, whether or not it lets Escape close it.
        QWidget* shown = m_layout->currentWidget();
        const auto overlays = shown ? shown->findChildren<Overlay*>(Qt::FindDirectChildrenOnly) : QList<Overlay*>{};
        // Qt keeps child widgets in stacking order, so walking backwards meets the topmost overlay
        // first. Finished overlays are hidden while they await deletion and are passed over.
        for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
            if ((*it)->isVisible()) {
                event->accept();
                (*it)->escape();
                return;
            }
        }
    }
    if (event->key() == Qt::Key_Escape && back()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrovel
