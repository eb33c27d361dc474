/*
 * Drives the app from the test process by sending one JSON object per line over a local socket and
 * reading one line back. Every operation goes through request; a lost connection, a timeout, an
 * unreadable answer or a refusal by the app comes back as an object with "error", which failureOf
 * turns into the text the action methods return. The screen queries and waits sit on top and ask
 * the app afresh for each look, so nothing about the screen is kept between calls. A successful
 * connect must come first.
 */
#include "app_driver.h"

#include "core/json_read.h"

#include <QTest>

#include <algorithm>
#include <functional>

namespace kestrovel::test {

namespace {

// Runs the event loop until the condition holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    return QTest::qWaitFor(condition, int(limit.count()));
}

ParsedJson failure(const QString& message)
{
    // This has the same shape as an error sent by the app, so callers need only one check.
    ParsedJson answer = ParsedJson::object();
    answer["error"] = message.toStdString();
    return answer;
}

QString textOf(const ParsedJson& object, const char* key)
{
    const auto it = object.find(key);
    // A missing key and a value that is not a string both read as an empty text.
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

AppDriver::AppDriver(QString socketPath) : m_socketPath(std::move(socketPath)) { }

bool AppDriver::connect(std::chrono::milliseconds limit)
{
    // The app listens from its first moments on; until then each attempt fails at once and is repeated.
    return waitUntil(
        [&] {
            if (m_socket.state() == QLocalSocket::ConnectedState)
                return true;
            // A new attempt starts only once the last one has ended, so polling does not disturb
            // one that is still connecting.
            if (m_socket.state() == QLocalSocket::UnconnectedState)
                m_socket.connectToServer(m_socketPath);
            return m_socket.state() == QLocalSocket::ConnectedState;
        },
        limit);
}

void AppDriver::disconnect()
{
    m_socket.abort();
}

ParsedJson AppDriver::request(const Json& request, std::chrono::milliseconds limit)
{
    if (!isConnected())
        return failure(QStringLiteral("not connected to the app"));
    // The newline ends the request. It cannot occur earlier, since dump without an indent writes
    // one line and escapes line breaks inside strings.
    m_socket.write(QByteArray::fromStdString(request.dump()) + '\n');
    m_socket.flush();
    // A lost connection ends the wait early. canReadLine is asked again afterwards because an
    // answer that came just before the connection closed can still be read.
    if (!waitUntil([&] { return m_socket.canReadLine() || !isConnected(); }, limit) || !m_socket.canReadLine())
        return failure(QStringLiteral("no answer to %1").arg(QString::fromStdString(request.dump())));
    try {
        return ParsedJson::parse(m_socket.readLine().toStdString());
    } catch (const std::exception& error) {
        return failure(QString::fromUtf8(error.what()));
    }
}

QString AppDriver::failureOf(const ParsedJson& answer)
{
    // Success is an object without an "error" text; an array or a bare value counts as a failure.
    if (!answer.is_object())
        return QStringLiteral("not an object");
    return textOf(answer, "error");
}

ParsedJson AppDriver::state()
{
    return request(Json{{"op", "state"}});
}

QString AppDriver::modalClass()
{
    return textOf(state(), "modal");
}

QString AppDriver::topClass()
{
    return textOf(state(), "top");
}

std::vector<ScreenItem> AppDriver::items()
{
    const ParsedJson answer = request(Json{{"op", "widgets"}});
    std::vector<ScreenItem> list;
    const auto widgets = answer.find("widgets");
    // A failed request lands here too and gives an empty list, so the polling callers simply look
    // again.
    if (widgets == answer.end() || !widgets->is_array())
        return list;
    for (const ParsedJson& entry : *widgets) {
        // at throws when the rect or one of its numbers is missing, whereas the texts and enabled
        // fall back to defaults.
        const ParsedJson& rect = entry.at("rect");
        list.push_back(ScreenItem{
            .className = textOf(entry, "class"),
            .name = textOf(entry, "name"),
            .text = textOf(entry, "text"),
            .rect = QRect(rect.at("x").get<int>(), rect.at("y").get<int>(), rect.at("w").get<int>(),
                          rect.at("h").get<int>()),
            .enabled = entry.value("enabled", false),
            .window = textOf(entry, "window"),
            .objectName = textOf(entry, "object"),
        });
    }
    return list;
}

std::optional<ScreenItem> AppDriver::itemWithText(const QString& text)
{
    for (const ScreenItem& item : items()) {
        if (item.text == text || item.name == text)
            return item;
    }
    return std::nullopt;
}

std::vector<ScreenItem> AppDriver::itemsOf(const QString& className)
{
    std::vector<ScreenItem> found;
    for (const ScreenItem& item : items()) {
        if (item.className == className)
            found.push_back(item);
    }
    // Rows are told apart by exact y: items at (300, 100), (20, 100) and (10, 101) come out with x
    // 20, 300, 10. Items at the same position keep the order the app listed them in.
    std::stable_sort(found.begin(), found.end(), [](const ScreenItem& a, const ScreenItem& b) {
        return a.rect.y() < b.rect.y() || (a.rect.y() == b.rect.y() && a.rect.x() < b.rect.x());
    });
    return found;
}

QString AppDriver::clickItemOf(const QString& className, int index, std::chrono::milliseconds limit)
{
    std::optional<ScreenItem> target;
    waitUntil(
        [&] {
            int seen = 0;
            for (const ScreenItem& item : itemsOf(className)) {
                // seen counts enabled items only, as && skips the increment for the others: given
                // disabled, enabled, enabled, index 1 picks the third.
                if (item.enabled && seen++ == index) {
                    target = item;
                    return true;
                }
            }
            return false;
        },
        limit);
    if (!target)
        return QStringLiteral("no enabled %1 number %2").arg(className).arg(index + 1);
    return clickAt(target->rect.center());
}

QString AppDriver::click(const QString& text)
{
    return failureOf(request(Json{{"op", "click"}, {"text", text.toStdString()}}));
}

QString AppDriver::clickAt(QPoint global)
{
    return failureOf(request(Json{{"op", "click"}, {"x", global.x()}, {"y", global.y()}}));
}

QString AppDriver::type(const QString& text)
{
    return failureOf(request(Json{{"op", "type"}, {"text", text.toStdString()}}));
}

QString AppDriver::key(const QString& key, const QString& modifiers)
{
    return failureOf(request(Json{{"op", "key"}, {"key", key.toStdString()}, {"modifiers", modifiers.toStdString()}}));
}

QString AppDriver::grab(const QString& file, int width)
{
    return failureOf(request(Json{{"op", "grab"}, {"file", file.toStdString()}, {"width", width}}));
}

QString AppDriver::fill(const QString& label, const QString& value)
{
    const std::vector<ScreenItem> all = items();
    std::optional<QRect> labelRect;
    for (const ScreenItem& item : all) {
        if (item.text == label && item.className == QLatin1String("QLabel"))
            labelRect = item.rect;
    }
    if (!labelRect)
        return QStringLiteral("no label \"%1\"").arg(label);
    // The field is the nearest line edit below the label that shares its column.
    std::optional<QRect> field;
    for (const ScreenItem& item : all) {
        const bool isField = item.className.endsWith(QLatin1String("TextField"))
                          || item.className == QLatin1String("QLineEdit");
        // A column is shared when the horizontal spans overlap: a label spanning x 50 to 109
        // matches a field from 40 to 339, but not one that starts at 110.
        if (!isField || item.rect.top() < labelRect->bottom() || item.rect.right() < labelRect->left()
            || item.rect.left() > labelRect->right())
            continue;
        if (!field || item.rect.top() < field->top())
            field = item.rect;
    }
    if (!field)
        return QStringLiteral("no field under \"%1\"").arg(label);
    if (QString failed = clickAt(field->center()); !failed.isEmpty())
        return failed;
    // This relies on the focus given by the click. With everything selected, the typed value
    // replaces the old text instead of being inserted into it.
    if (QString failed = key(QStringLiteral("A"), QStringLiteral("ctrl")); !failed.isEmpty())
        return failed;
    return type(value);
}

bool AppDriver::waitForText(const QString& text, std::chrono::milliseconds limit)
{
    return waitUntil([&] { return itemWithText(text).has_value(); }, limit);
}

bool AppDriver::waitForTop(const QString& className, std::chrono::milliseconds limit)
{
    // While a request fails the class reads as empty, which matches no real class name, so the
    // wait goes on.
    return waitUntil([&] { return topClass() == className; }, limit);
}

} // namespace kestrovel::test
