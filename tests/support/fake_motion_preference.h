#pragma once

#include "platform/motion_preference.h"

namespace kestrovel {

// A preference set by the test. Starts with full motion, so animations run unless a test asks otherwise.
class FakeMotionPreference final : public MotionPreference {
public:
    bool reducedMotion() const override { return m_reduced; }
    void setReducedMotion(bool reduced) { m_reduced = reduced; }

private:
    bool m_reduced = false;
};

} // namespace kestrovel
