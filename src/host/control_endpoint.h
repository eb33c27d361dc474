#pragma once

#include "app/root_screen.h"
#include "core/json.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace kestrovel {

class HostProgram;

// The environment setting that names the socket of the control endpoint.
inline constexpr char kControlSocketVariable[] = "KESTROVEL_CONTROL_SOCKET";

// A test-only way in: drives the running app from another process, as a rider's hands and eyes would, through a
// local socket. Compiled into the host only with KESTROVEL_TEST_HOOKS and listening only when KESTROVEL_CONTROL_SOCKET
// names a socket path.
//
// Each request is one JSON object on one line; each answer too, {"error": text} when it failed:
//   {"op":"state"}                     root screen kind, the kinds shown so far, the navigator's pages (bottom first),
//                                      the window's geometry, the focused widget's class and the class of the modal
//                                      dialog that is up (null when none is)
//   {"op":"widgets"}                   every visible widget: class, name (accessible name, else tool tip), text,
//                                      global geometry, enabled, object name ("object") and the class of its
//                                      top-level window ("window"); painted targets (the hub's destinations, doors
//                                      and profile chip) are listed as class "painted:<Widget>". Windows front first:
//                                      the modal dialog, other shown top-level windows (each listed itself too, its
//                                      title as text), then the main window
//   {"op":"click","text":T}            a press and release in the middle of the one visible, enabled target whose
//                                      text or name is T, buttons and painted targets first, in the front-most
//                                      window that has one
//   {"op":"click","x":X,"y":Y}         the same at a global point, into the front-most window that covers it
//   {"op":"type","text":T}             T typed into the focused widget
//   {"op":"key","key":K,"modifiers":M} K a Qt key name without "Key_" (Return, Escape, A…), M "ctrl", "shift"…, into
//                                      the window that holds the focus
//   {"op":"grab","file":F,"width":W}   the window's pixels from the screen to PNG F, scaled to W wide when given
//   {"op":"resize","w":W,"h":H}        the window at the screen's top left at W×H (the whole screen by default)
//   {"op":"video"}                     the circuit video's player made last, while it lives: whether it has drawn
//                                      a frame, plays, its rate and position in seconds ({"player": false} if none)
//   {"op":"simulate","device":D,"event":"drop-link","seconds":S}
//                                      with the simulated Bluetooth central only: the simulated "trainer" or
//                                      "band" drops its link and stays out of reach for S seconds (0: back at once)
//   {"op":"simulator"}                 with the simulated central only: what its trainer and band are doing (link,
//                                      connection attempts, the trainer's mode and target watts)
// Input goes in through the window as the window system would deliver it; while a modal dialog is up it is the
// window made active. UI thread.
class ControlEndpoint final : public QObject {
    Q_OBJECT
public:
    // Listens on the socket named by KESTROVEL_CONTROL_SOCKET; null when it is unset or cannot be listened on.
    static std::unique_ptr<ControlEndpoint> fromEnvironment(HostProgram& host);

    ControlEndpoint(HostProgram& host, const QString& socketPath);
    ~ControlEndpoint() override;
    bool isListening() const;

private:
    void accept();
    void readRequests(QLocalSocket* socket);
    void watchRoot();
    Json answer(const Json& request);
    Json state() const;
    Json widgets() const;
    Json click(const Json& request);
    Json type(const Json& request);
    Json key(const Json& request);
    Json grab(const Json& request);
    Json resize(const Json& request);
    Json video() const;
    QWidget* window() const;
    // The modal dialog that is up, else the main window.
    QWidget* frontWindow() const;
    Json simulate(const Json& request);
    Json simulator() const;

    HostProgram& m_host;
    std::unique_ptr<QLocalServer> m_server;
    QStringList m_rootsShown;
};

} // namespace kestrovel
