#pragma once

#include <QObject>

namespace kestrovel {

// Base of the engine objects and services that notify their listeners after every change.
// Listeners connect to changed(); one may connect, disconnect or be destroyed while a notification runs:
// the emission then reaches exactly the listeners that were connected when it started and still exist.
class Observable : public QObject {
    Q_OBJECT
public:
    explicit Observable(QObject* parent = nullptr);

Q_SIGNALS:
    void changed();

protected:
    void notifyListeners();
};

} // namespace kestrovel
