#pragma once

namespace kestrovel {

// Keeps the display from blanking while a video plays. hold() and release() pair up; a second hold() while held and
// a release() while not held do nothing. Owned by the host for the whole run. UI thread only.
class DisplaySleep {
public:
    virtual ~DisplaySleep() = default;

    virtual void hold() = 0;
    virtual void release() = 0;
    virtual bool isHeld() const = 0;
};

} // namespace kestrovel
