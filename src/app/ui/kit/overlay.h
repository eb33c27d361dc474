#pragma once

#include "ui/kit/page.h"
#include "ui/kit/theme.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QScrollArea;

namespace kestrovel {

// A page shown over a host widget on a scrim, as a bottom sheet or a centred dialog. It covers the host and follows
// its size, and is modal: Escape never reaches what lies beneath. A scrim tap and Escape close it without a result
// only as its options allow, each on its own (a confirmation ignores the scrim but yields to Escape). A bottom sheet
// may carry a drag handle and close when dragged down. Content taller than the panel's cap scrolls. It ends with its
// host: the sheets and dialogs over a page end, empty, when the page ends. Nothing blocks; callers await done().
// Created by showBottomSheet() and showDialog(); it deletes itself once its content has finished.
class Overlay : public QWidget {
    Q_OBJECT
public:
    enum class Placement { BottomSheet, Dialog };
    struct Options {
        Placement placement = Placement::Dialog;
        // A tap on the scrim closes without a result.
        bool closeOnScrimTap = true;
        // Escape closes without a result.
        bool closeOnEscape = true;
        // Bottom sheets only: a drag handle on top, and dragging the sheet down closes it.
        bool dragToClose = false;
        // A bottom sheet takes at most this share of the host's height.
        double maxHeightFraction = 9.0 / 16.0;
        Theme theme;
    };

    // A drag released past this share of the sheet's height closes it; a shorter one springs back.
    static constexpr double kDragCloseFraction = 0.5;
    // A downward fling at least this fast (logical pixels a second) closes the sheet however short the drag.
    static constexpr double kFlingVelocity = 700.0;
    // The strip on top of a draggable sheet that holds the handle.
    static constexpr int kHandleAreaHeight = 24;

    Overlay(QWidget* host, Page* content, Options options);
    ~Overlay() override;

    Page* content() const { return m_content; }
    // Where the panel is drawn now, a drag included.
    QRect panelGeometry() const { return m_panel.translated(0, m_dragOffset); }
    // How far a drag has pulled the sheet down.
    int dragOffset() const { return m_dragOffset; }
    // Whether the content is taller than the panel and scrolls.
    bool scrolls() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    // Closes the content without a result.
    void dismiss();
    // What Escape does: closes when the options allow it. Answers whether it closed.
    bool escape();
    Completion<PageOutcome> done() const { return m_done; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct DragSample {
        qreal y = 0;
        quint64 timestamp = 0;
    };

    bool draggable() const;
    void layoutPanel();
    void placeContent();
    void onContentFinished();
    // Downward speed over the last moments of the drag, from the events' own timestamps.
    double releaseVelocity(const DragSample& release) const;

    QPointer<Page> m_content;
    QScrollArea* m_scroll = nullptr;
    Completion<PageOutcome> m_done;
    Options m_options;
    // The panel at rest.
    QRect m_panel;
    int m_contentHeight = 0;
    bool m_dragging = false;
    qreal m_dragStartY = 0;
    int m_dragOffset = 0;
    std::vector<DragSample> m_dragSamples;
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
