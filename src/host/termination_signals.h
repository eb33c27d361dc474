#pragma once

#include <QObject>

class QSocketNotifier;

namespace kestrovel {

// Turns SIGTERM and SIGINT into a Qt signal on the thread that created this object (the UI thread), so that the
// host can leave through the app's exit hook and let issued writes commit instead of the process dying mid-write.
// The handlers only write the signal's number into a pipe; the notifier reads it on the event loop. At most one
// instance at a time; its destruction puts back the handlers that were installed before.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up; the signals then keep their previous disposition.
    bool isActive() const { return m_active; }

Q_SIGNALS:
    // Once for each wake-up of the event loop that found one or more signals waiting, so a burst of Ctrl+C
    // presses that arrives together asks only once.
    void terminationRequested();

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
    bool m_active = false;
};

} // namespace kestrovel
