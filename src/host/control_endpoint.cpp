#include "control_endpoint.h"

#include "app/app_root.h"
#include "ble/simulated_ftms_trainer.h"
#include "ble/simulated_heart_rate_band.h"
#include "core/json_read.h"
#include "core/log.h"
#include "host_program.h"
#include "mpv_video_output.h"
#include "ui/hub/home_widgets.h"
#include "ui/kit/navigator.h"
#include "ui/kit/page.h"
#include "ui/ride/ride_notices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMetaEnum>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <vector>

#ifdef KESTROVEL_HAS_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace kestrovel {

namespace {

// Requests longer than this are no driver's.
constexpr qsizetype kMaxRequestBytes = 64 * 1024;

QString rootKindName(RootScreenKind kind)
{
    switch (kind) {
    case RootScreenKind::Splash:
        return QStringLiteral("Splash");
    case RootScreenKind::StoreError:
        return QStringLiteral("StoreError");
    case RootScreenKind::Account:
        return QStringLiteral("Account");
    case RootScreenKind::VerifyPending:
        return QStringLiteral("VerifyPending");
    case RootScreenKind::SignedIn:
        return QStringLiteral("SignedIn");
    }
    return {};
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

Json rectJson(const QRect& rect)
{
    Json json = Json::object();
    json["x"] = rect.x();
    json["y"] = rect.y();
    json["w"] = rect.width();
    json["h"] = rect.height();
    return json;
}

Json errorAnswer(const QString& message)
{
    Json json = Json::object();
    json["error"] = utf8(message);
    return json;
}

// Something on screen that can be found by its words: a widget, or a part of one that is only painted.
struct Target {
    QString className;
    QString name;
    QString text;
    QRect global;
    bool enabled = true;
    bool clickable = false;
    // The top-level window that holds it, and its own object name (a standard dialog names its parts so).
    QWidget* window = nullptr;
    QString objectName;
};

QString widgetText(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget))
        return field->echoMode() == QLineEdit::Normal ? field->text() : QString();
    // The ride's link notice is only painted.
    if (const auto* notice = qobject_cast<const ConnectionNotice*>(widget))
        return notice->text().value_or(QString());
    return {};
}

// An icon button (the ride's pause and skip) is known by its tip when it has no accessible name.
QString nameOf(const QWidget* widget)
{
    const QString name = widget->accessibleName();
    return name.isEmpty() ? widget->toolTip() : name;
}

QRect globalRect(const QWidget* widget, const QRectF& local)
{
    const QRect rect = local.toAlignedRect();
    return QRect(widget->mapToGlobal(rect.topLeft()), rect.size());
}

// The hub draws its destinations, doors and profile chip instead of building them from widgets.
void addPaintedTargets(const QWidget* widget, std::vector<Target>& targets)
{
    auto painted = [&](const QString& text, const QRectF& local, bool enabled = true) {
        targets.push_back(Target{
            .className = QStringLiteral("painted:") + QString::fromLatin1(widget->metaObject()->className()),
            .text = text,
            .global = globalRect(widget, local),
            .enabled = enabled && widget->isEnabled(),
            .clickable = true,
            .window = widget->window(),
        });
    };
    if (const auto* strip = qobject_cast<const DestinationsStrip*>(widget)) {
        for (int i = 0; i < int(strip->items().size()); ++i)
            painted(strip->items()[size_t(i)].label, strip->itemRect(i));
    } else if (const auto* doors = qobject_cast<const DoorsView*>(widget)) {
        const bool sides[] = {true, false};
        for (bool workout : sides) {
            const DoorFrame& door = workout ? doors->workoutDoor() : doors->freeRideDoor();
            if (door.offers.empty()) {
                painted(door.title, workout ? doors->workoutRect() : doors->freeRideRect(), door.enabled);
                continue;
            }
            painted(door.buttonLabel, doors->buttonRect(workout), door.enabled);
            for (int i = 0; i < int(door.offers.size()); ++i)
                painted(door.offers[size_t(i)].name, doors->offerRect(workout, i), door.enabled);
        }
    } else if (const auto* chip = qobject_cast<const ProfileChip*>(widget)) {
        painted(chip->frame().title, QRectF(chip->rect()));
    }
}

void addTargetsOf(QWidget* window, bool withWindow, std::vector<Target>& targets)
{
    if (!window)
        return;
    // A window other than the main one is itself listed too, with its title, so a driver can wait for it.
    if (withWindow) {
        targets.push_back(Target{
            .className = QString::fromLatin1(window->metaObject()->className()),
            .name = nameOf(window),
            .text = window->windowTitle(),
            .global = QRect(window->mapToGlobal(QPoint(0, 0)), window->size()),
            .enabled = window->isEnabled(),
            .window = window,
            .objectName = window->objectName(),
        });
    }
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* widget : all) {
        // A child window (a dialog parented to the main window) is listed as a window of its own.
        if (widget->window() != window || !widget->isVisible() || widget->visibleRegion().isEmpty())
            continue;
        targets.push_back(Target{
            .className = QString::fromLatin1(widget->metaObject()->className()),
            .name = nameOf(widget),
            .text = widgetText(widget),
            .global = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()),
            .enabled = widget->isEnabled(),
            .clickable = qobject_cast<QAbstractButton*>(widget) != nullptr,
            .window = window,
            .objectName = widget->objectName(),
        });
        addPaintedTargets(widget, targets);
    }
}

// The shown top-level windows, front first: the modal dialog that blocks the others, the other windows (menus,
// pop-ups), then the main window.
std::vector<QWidget*> shownWindows(QWidget* main)
{
    std::vector<QWidget*> windows;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible())
        windows.push_back(modal);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == main || top == modal || !top->isVisible() || top->windowType() == Qt::ToolTip)
            continue;
        windows.push_back(top);
    }
    if (main)
        windows.push_back(main);
    return windows;
}

std::vector<Target> visibleTargets(QWidget* main)
{
    std::vector<Target> targets;
    for (QWidget* window : shownWindows(main))
        addTargetsOf(window, window != main, targets);
    return targets;
}

// Gives the window the keyboard focus, which makes it the active window. On X without a window manager, Qt stamps
// its request with the time of the last event this app received, and the server ignores a request stamped before
// the last change of focus: once a second app on the display has taken the focus, this one would never get it back.
// The server's current time always wins.
void takeFocus(QWidget* window)
{
#ifdef KESTROVEL_HAS_XCB
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
        xcb_flush(connection);
        return;
    }
#endif
    window->activateWindow();
}

} // namespace

std::unique_ptr<ControlEndpoint> ControlEndpoint::fromEnvironment(HostProgram& host)
{
    const QString path = qEnvironmentVariable(kControlSocketVariable);
    if (path.isEmpty())
        return nullptr;
    auto endpoint = std::make_unique<ControlEndpoint>(host, path);
    if (!endpoint->isListening())
        return nullptr;
    logLine(QStringLiteral("Host: test control endpoint on %1").arg(path));
    return endpoint;
}

ControlEndpoint::ControlEndpoint(HostProgram& host, const QString& socketPath) :
    m_host(host),
    m_server(std::make_unique<QLocalServer>())
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    if (!m_server->listen(socketPath))
        logLine(QStringLiteral("Host: the control endpoint cannot listen on %1: %2")
                    .arg(socketPath, m_server->errorString()));
    connect(m_server.get(), &QLocalServer::newConnection, this, &ControlEndpoint::accept);
    connect(&m_host, &HostProgram::rootStarted, this, &ControlEndpoint::watchRoot);
    m_rootsShown << rootKindName(RootScreenKind::Splash);
}

ControlEndpoint::~ControlEndpoint() = default;

bool ControlEndpoint::isListening() const
{
    return m_server->isListening();
}

void ControlEndpoint::watchRoot()
{
    AppRoot* root = m_host.root();
    if (!root)
        return;
    connect(root, &AppRoot::rootScreenChanged, this,
            [this](RootScreenKind kind) { m_rootsShown << rootKindName(kind); });
    if (root->rootScreenKind() != RootScreenKind::Splash)
        m_rootsShown << rootKindName(root->rootScreenKind());
}

void ControlEndpoint::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequests(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ControlEndpoint::readRequests(QLocalSocket* socket)
{
    // Answering may run events (a click is delivered at once), in which the socket can go away.
    QPointer<QLocalSocket> guard(socket);
    while (guard && socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxRequestBytes).trimmed();
        Json reply;
        try {
            reply = answer(Json::parse(line.toStdString()));
        } catch (const std::exception& error) {
            reply = errorAnswer(QStringLiteral("bad request: %1").arg(QString::fromUtf8(error.what())));
        }
        if (!guard)
            return;
        socket->write(QByteArray::fromStdString(reply.dump()) + '\n');
        socket->flush();
    }
}

QWidget* ControlEndpoint::window() const
{
    return m_host.window();
}

QWidget* ControlEndpoint::frontWindow() const
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() ? modal : window();
}

Json ControlEndpoint::answer(const Json& request)
{
    const std::string op = request.value("op", std::string());
    if (op == "state")
        return state();
    if (op == "widgets")
        return widgets();
    if (op == "simulate")
        return simulate(request);
    if (op == "simulator")
        return simulator();
    if (op == "video")
        return video();
    if (!window())
        return errorAnswer(QStringLiteral("there is no window"));
    // On a desktop the window a rider works in is the active one, which window-wide shortcuts (Ctrl+Q) need; a bare
    // virtual display has no window manager to make it so. While a modal dialog is up, that dialog is the one.
    QWidget* front = frontWindow();
    if (!front->isActiveWindow()) {
        takeFocus(front);
        if (!QTest::qWaitForWindowActive(front, 5000))
            logLine(QStringLiteral("Host: the window did not become active"));
    }
    if (op == "click")
        return click(request);
    if (op == "type")
        return type(request);
    if (op == "key")
        return key(request);
    if (op == "grab")
        return grab(request);
    if (op == "resize")
        return resize(request);
    return errorAnswer(QStringLiteral("unknown op %1").arg(QString::fromStdString(op)));
}

Json ControlEndpoint::state() const
{
    Json json = Json::object();
    const AppRoot* root = m_host.root();
    json["root"] = utf8(rootKindName(root ? root->rootScreenKind() : RootScreenKind::Splash));
    Json shown = Json::array();
    for (const QString& kind : m_rootsShown)
        shown.push_back(utf8(kind));
    json["rootsShown"] = shown;
    Json pages = Json::array();
    if (root) {
        const Navigator& navigator = root->navigator();
        if (navigator.root())
            pages.push_back(navigator.root()->metaObject()->className());
        for (const Page* page : navigator.pages())
            pages.push_back(page->metaObject()->className());
    }
    json["top"] = pages.empty() ? Json() : pages.back();
    json["pages"] = pages;
    if (const QWidget* w = window())
        json["window"] = rectJson(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    const QWidget* focus = QApplication::focusWidget();
    if (!focus && window())
        focus = window()->focusWidget();
    json["focus"] = focus ? Json(focus->metaObject()->className()) : Json();
    const QWidget* modal = QApplication::activeModalWidget();
    json["modal"] = modal && modal->isVisible() ? Json(modal->metaObject()->className()) : Json();
    return json;
}

Json ControlEndpoint::widgets() const
{
    Json list = Json::array();
    for (const Target& target : visibleTargets(window())) {
        Json entry = Json::object();
        entry["class"] = utf8(target.className);
        entry["name"] = utf8(target.name);
        entry["text"] = utf8(target.text);
        entry["rect"] = rectJson(target.global);
        entry["enabled"] = target.enabled;
        entry["window"] = target.window ? Json(target.window->metaObject()->className()) : Json();
        entry["object"] = utf8(target.objectName);
        list.push_back(std::move(entry));
    }
    Json json = Json::object();
    json["widgets"] = std::move(list);
    return json;
}

Json ControlEndpoint::click(const Json& request)
{
    QPoint global;
    QString found;
    QWidget* target = nullptr;
    if (request.contains("text")) {
        const QString wanted = QString::fromStdString(request.at("text").get<std::string>());
        std::vector<Target> matches;
        for (const Target& candidate : visibleTargets(window())) {
            // Targets come front window first; one behind a window that has the words too is not reachable.
            if (!matches.empty() && candidate.window != matches.front().window)
                break;
            if (candidate.enabled && (candidate.text == wanted || candidate.name == wanted))
                matches.push_back(candidate);
        }
        // A button beats a label with the same words (a title bar and its form's main button, say).
        std::vector<Target> clickable;
        for (const Target& candidate : matches) {
            if (candidate.clickable)
                clickable.push_back(candidate);
        }
        const std::vector<Target>& pool = clickable.empty() ? matches : clickable;
        if (pool.size() != 1)
            return errorAnswer(QStringLiteral("%1 enabled targets read \"%2\"").arg(pool.size()).arg(wanted));
        global = pool.front().global.center();
        found = pool.front().className;
        target = pool.front().window;
    } else {
        global = QPoint(request.at("x").get<int>(), request.at("y").get<int>());
        for (QWidget* shown : shownWindows(window())) {
            if (QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()).contains(global)) {
                target = shown;
                break;
            }
        }
    }
    if (!target)
        target = frontWindow();
    QWindow* handle = target->windowHandle();
    if (!handle)
        return errorAnswer(QStringLiteral("the window has no native window"));
    // Through the window system's entry, so the press and release find their widget as a real pointer's would.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(global));
    Json json = Json::object();
    json["ok"] = true;
    json["class"] = utf8(found);
    json["window"] = target->metaObject()->className();
    json["x"] = global.x();
    json["y"] = global.y();
    return json;
}

Json ControlEndpoint::type(const Json& request)
{
    // Without a window manager (a bare virtual display) the window is never active, yet it keeps its focus widget.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : frontWindow()->focusWidget();
    if (!focus)
        return errorAnswer(QStringLiteral("nothing has the focus"));
    QTest::keyClicks(focus, QString::fromStdString(request.at("text").get<std::string>()));
    Json json = Json::object();
    json["ok"] = true;
    json["class"] = focus->metaObject()->className();
    return json;
}

Json ControlEndpoint::key(const Json& request)
{
    const std::string name = "Key_" + request.at("key").get<std::string>();
    bool known = false;
    const int key = QMetaEnum::fromType<Qt::Key>().keyToValue(name.c_str(), &known);
    if (!known)
        return errorAnswer(QStringLiteral("no key %1").arg(QString::fromStdString(name)));
    Qt::KeyboardModifiers modifiers;
    const QString words = QString::fromStdString(request.value("modifiers", std::string())).toLower();
    for (const QString& word : words.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("ctrl"))
            modifiers |= Qt::ControlModifier;
        else if (word == QLatin1String("shift"))
            modifiers |= Qt::ShiftModifier;
        else if (word == QLatin1String("alt"))
            modifiers |= Qt::AltModifier;
        else
            return errorAnswer(QStringLiteral("no modifier %1").arg(word));
    }
    // To the window that holds the focus: a dialog's field, else the front window.
    QWidget* focus = QApplication::focusWidget();
    QWindow* handle = (focus ? focus->window() : frontWindow())->windowHandle();
    if (!handle)
        return errorAnswer(QStringLiteral("the window has no native window"));
    QTest::keyClick(handle, Qt::Key(key), modifiers);
    Json json = Json::object();
    json["ok"] = true;
    return json;
}

Json ControlEndpoint::resize(const Json& request)
{
    // A bare virtual display has no window manager to carry out a full-screen request, so the size is set directly.
    QWidget* w = window();
    const QRect available = w->screen() ? w->screen()->geometry() : QRect();
    const QSize size(request.value("w", available.width()), request.value("h", available.height()));
    w->setGeometry(QRect(available.topLeft(), size));
    Json json = Json::object();
    json["ok"] = true;
    return json;
}

Json ControlEndpoint::grab(const Json& request)
{
    QWidget* w = window();
    QScreen* screen = w->screen();
    // What the display shows, OpenGL views included, rather than what the widgets would paint now.
    QPixmap picture = screen ? screen->grabWindow(w->winId()) : QPixmap();
    if (picture.isNull())
        picture = w->grab();
    const int width = request.value("width", 0);
    if (width > 0)
        picture = picture.scaledToWidth(width, Qt::SmoothTransformation);
    const QString file = QString::fromStdString(request.at("file").get<std::string>());
    if (!picture.save(file, "PNG"))
        return errorAnswer(QStringLiteral("cannot write %1").arg(file));
    Json json = Json::object();
    json["ok"] = true;
    json["w"] = picture.width();
    json["h"] = picture.height();
    return json;
}

Json ControlEndpoint::video() const
{
    Json json = Json::object();
    const auto* output = dynamic_cast<const MpvVideoOutput*>(m_host.services().video);
    const MpvVideoPlayer* player = output ? output->lastPlayer() : nullptr;
    json["player"] = player != nullptr;
    if (!player)
        return json;
    json["frame"] = player->hasFrame();
    json["playing"] = player->isPlaying();
    json["rate"] = player->rate();
    json["position"] = player->positionSeconds();
    return json;
}

namespace {

// The simulated central's peripheral of type T, or null (the system's Bluetooth, or no such device).
template <typename T>
T* simulatedDevice(const PlatformServices& services)
{
    const auto* central = qobject_cast<const SimulatedBleCentral*>(services.bleCentral);
    if (!central)
        return nullptr;
    for (SimulatedPeripheral* peripheral : central->peripherals()) {
        if (auto* device = qobject_cast<T*>(peripheral))
            return device;
    }
    return nullptr;
}

Json linkJson(const SimulatedPeripheral& device)
{
    Json json = Json::object();
    json["linked"] = device.linkState() == BleLinkState::Connected;
    json["outOfReach"] = device.isOutOfReach();
    json["connectAttempts"] = device.connectAttempts();
    return json;
}

std::string modeName(SimulatedFtmsTrainer::Mode mode)
{
    switch (mode) {
    case SimulatedFtmsTrainer::Mode::FreeRide:
        return "free-ride";
    case SimulatedFtmsTrainer::Mode::Erg:
        return "erg";
    case SimulatedFtmsTrainer::Mode::Simulation:
        return "simulation";
    }
    return {};
}

} // namespace

Json ControlEndpoint::simulate(const Json& request)
{
    if (!qobject_cast<const SimulatedBleCentral*>(m_host.services().bleCentral))
        return errorAnswer(QStringLiteral("the Bluetooth central is not the simulated one"));
    const std::string deviceName = request.value("device", std::string());
    SimulatedPeripheral* device = nullptr;
    if (deviceName == "trainer")
        device = simulatedDevice<SimulatedFtmsTrainer>(m_host.services());
    else if (deviceName == "band")
        device = simulatedDevice<SimulatedHeartRateBand>(m_host.services());
    if (!device)
        return errorAnswer(QStringLiteral("no simulated device %1").arg(QString::fromStdString(deviceName)));
    const std::string event = request.value("event", std::string());
    if (event != "drop-link")
        return errorAnswer(QStringLiteral("no event %1").arg(QString::fromStdString(event)));
    const double seconds = request.value("seconds", 0.0);
    if (seconds > 0)
        device->dropLinkFor(Millis{qint64(seconds * 1000)});
    else
        device->dropLink();
    Json json = Json::object();
    json["ok"] = true;
    return json;
}

Json ControlEndpoint::simulator() const
{
    if (!qobject_cast<const SimulatedBleCentral*>(m_host.services().bleCentral))
        return errorAnswer(QStringLiteral("the Bluetooth central is not the simulated one"));
    Json json = Json::object();
    if (const auto* trainer = simulatedDevice<SimulatedFtmsTrainer>(m_host.services())) {
        Json entry = linkJson(*trainer);
        entry["mode"] = modeName(trainer->mode());
        entry["targetWatts"] = trainer->ergTarget() ? Json(*trainer->ergTarget()) : Json();
        entry["power"] = trainer->power();
        json["trainer"] = std::move(entry);
    }
    if (const auto* band = simulatedDevice<SimulatedHeartRateBand>(m_host.services()))
        json["band"] = linkJson(*band);
    return json;
}

} // namespace kestrovel
