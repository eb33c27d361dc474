#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace kestrovel {

// A device that cannot serve (a missing service or characteristic) or a Bluetooth that cannot be used. Its
// message is shown to the rider as it stands; other failures are shown after a screen's own prefix.
class DeviceStateError : public std::runtime_error {
public:
    explicit DeviceStateError(const QString& message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromUtf8(what()); }
};

// The text of a failure caught as an exception pointer, for log lines and messages.
QString failureText(const std::exception_ptr& error);

} // namespace kestrovel
