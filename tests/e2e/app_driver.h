#pragma once

#include "core/json.h"

#include <QLocalSocket>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace kestrovel::test {

// One thing on the app's screen as the control endpoint lists it.
struct ScreenItem {
    QString className;
    QString name;
    QString text;
    QRect rect;
    bool enabled = true;
    // The class of the top-level window it is in (the main window's, or a dialog's such as "QFileDialog"), and its
    // object name.
    QString window;
    QString objectName;
};

// The test's hands and eyes on a running `kestrovel` built with KESTROVEL_TEST_HOOKS: it talks to the app's control
// endpoint (src/host/control_endpoint.h) over a local socket. Every wait runs this process's event loop, so a
// stand-in service in this process keeps answering the app meanwhile; every wait is bounded.
class AppDriver {
public:
    explicit AppDriver(QString socketPath);

    // Connects once the app listens; false when it does not within `limit`.
    bool connect(std::chrono::milliseconds limit);
    bool isConnected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    void disconnect();

    // The answer to one request, or an object with "error" when the app failed it or did not answer in time.
    ParsedJson request(const Json& request, std::chrono::milliseconds limit = std::chrono::seconds{30});

    ParsedJson state();
    // The class of the modal dialog that is up, such as "QFileDialog"; empty when none is.
    QString modalClass();
    // The navigator's top page (the root screen when no page is open), such as "kestrovel::HomeScreen".
    QString topClass();
    std::vector<ScreenItem> items();
    std::optional<ScreenItem> itemWithText(const QString& text);
    // The items of one class in reading order, top to bottom, then left to right.
    std::vector<ScreenItem> itemsOf(const QString& className);

    // Each of these returns an empty text on success, else what went wrong.
    QString click(const QString& text);
    QString clickAt(QPoint global);
    QString type(const QString& text);
    QString key(const QString& key, const QString& modifiers = {});
    QString grab(const QString& file, int width = 0);
    // Focuses the text field right under the label `label`, selects what it holds and types `value` over it.
    QString fill(const QString& label, const QString& value);
    // Clicks the `index`th enabled item of a class in reading order, waiting up to `limit` for it to show: for
    // targets known by what they are rather than by their words (cards, device tiles, the end control).
    QString clickItemOf(const QString& className, int index = 0,
                        std::chrono::milliseconds limit = std::chrono::seconds{30});

    bool waitForText(const QString& text, std::chrono::milliseconds limit = std::chrono::seconds{30});
    bool waitForTop(const QString& className, std::chrono::milliseconds limit = std::chrono::seconds{30});

private:
    static QString failureOf(const ParsedJson& answer);

    QString m_socketPath;
    QLocalSocket m_socket;
};

} // namespace kestrovel::test
