#pragma once

#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include <optional>

namespace kestrovel {

// A page shown over a host widget on a scrim, as a bottom sheet or a centred dialog. It covers the host and follows
// its size. A tap on the scrim or Escape closes it without a result when it is dismissible. It ends with its host:
// the sheets and dialogs over a page end, empty, when the page ends. Nothing blocks; callers await done().
// Created by showBottomSheet() and showDialog(); it deletes itself once its content has finished.
class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { BottomSheet, Dialog };
    struct Options {
        Placement placement = Placement::Dialog;
        bool dismissible = true;
        // A bottom sheet takes at most this share of the host's height.
        double maxHeightFraction = 9.0 / 16.0;
        Theme theme;
    };

    Overlay(QWidget* host, Page* content, Options options);
    ~Overlay() override;

    Page* content() const { return m_content; }
    QRect panelGeometry() const { return m_panel; }
    // Closes the content without a result.
    void dismiss();
    Completion<PageOutcome> done() const { return m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layoutPanel();
    void onContentFinished();

    QPointer<Page> m_content;
    Completion<PageOutcome> m_done;
    Options m_options;
    QRect m_panel;
};

// Shows `content` over `host` as `options` say and answers the content's result; empty when it was dismissed or the
// host went away. `content` is owned by the overlay.
template <typename T>
QCoro::Task<std::optional<T>> showOverlay(QWidget* host, Page* content, Overlay::Options options)
{
    const Completion<PageOutcome> done = (new Overlay(host, content, std::move(options)))->done();
    co_return takePageResult<T>(co_await done.wait());
}

} // namespace kestrovel
