#pragma once

namespace kestrovel {

// Whether the rider's desktop asks for reduced motion; animations then jump straight to their end. Registered by
// the host, which owns it for the whole run.
class MotionPreference {
public:
    virtual ~MotionPreference() = default;

    virtual bool reducedMotion() const = 0;
};

} // namespace kestrovel
