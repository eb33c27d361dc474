#pragma once

#include <QString>

#include <stdexcept>

namespace kestrovel {

// The facts of the running application could not be read.
class AppInformationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the platform knows of the running application. Registered by the host, which owns it.
class AppInformation {
public:
    virtual ~AppInformation() = default;

    // The version ("1.4.0") and the build number ("57"); AppInformationError when they cannot be read.
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
};

} // namespace kestrovel
