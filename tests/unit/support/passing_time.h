// Time that passes on a test's manual clock while the program polls: a millisecond at every
// pump of the machine. After far more pumps than the test needs it throws, so that a wait
// that never ends fails its test instead of hanging it.
#pragma once

#include <functional>

#include "pc/attachment.h"
#include "pc/clock.h"

namespace testing_support {

class PassingTime final : public pc::Attachment {
public:
    static constexpr long defaultPumpLimit = 20000000;

    explicit PassingTime(pc::ManualClock& clock, long pumpLimit = defaultPumpLimit)
        : m_clock(clock)
        , m_pumpLimit(pumpLimit)
    {
    }
    void pump() override;
    // Run at every pump, after the clock has moved.
    std::function<void()> onPump;

private:
    pc::ManualClock& m_clock;
    long m_pumpLimit;
    long m_pumps = 0;
};

} // namespace testing_support
