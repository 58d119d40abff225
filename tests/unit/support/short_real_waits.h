// Waits of the program that take a little real time: where the program waits for the next
// tick, up to two milliseconds pass on this machine (so that a thread of the test, a BBS
// writing its files, gets to run as it would beside a real machine) and the test's manual
// clock moves on by the whole wait.
#pragma once

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>

#include "pc/clock.h"
#include "pc/idle_wait.h"

namespace testing_support {

class ShortRealWaits final : public pc::IdleSleeper {
public:
    explicit ShortRealWaits(pc::ManualClock& clock)
        : m_clock(clock)
    {
    }
    void sleep(std::span<pollfd>, pc::Nanoseconds timeout) override
    {
        std::this_thread::sleep_for(std::min<pc::Nanoseconds>(timeout, std::chrono::milliseconds(2)));
        m_clock.advance(timeout);
    }

private:
    pc::ManualClock& m_clock;
};

} // namespace testing_support
