#include "ui/kit/navigator.h"

#include <QKeyEvent>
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
    const std::vector<Page*> open = std::exchange(m_pages, {});
    for (Page* page : open) {
        disconnect(page, nullptr, this, nullptr);
        page->m_hosted = false;
        page->finish();
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        delete *it;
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
        old->deleteLater();
    }
    showTop();
}

Completion<PageOutcome> Navigator::attach(Page* page)
{
    Q_ASSERT(page && !page->m_hosted);
    if (m_tearingDown) {
        page->deleteLater();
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
    if (event->key() == Qt::Key_Escape && back()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestrovel
