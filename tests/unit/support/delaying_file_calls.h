// The DOS's host file calls, each after a wait of its own: none at all half the time, up
// to half a millisecond most other times, and now and then tens of milliseconds, as a
// loaded machine or a slow disk stretches any step. Several processes running them at once
// open every window that their steps leave between each other.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "tests/unit/support/file_calls_with_a_step_before.h"

namespace testing_support {

class DelayingFileCalls final : public FileCallsWithAStepBefore {
public:
    explicit DelayingFileCalls(std::uint32_t randomStart)
        : m_random(randomStart)
    {
    }

private:
    void before() override
    {
        using std::chrono::microseconds;
        int roll = std::uniform_int_distribution<int>(0, 99)(m_random);
        if (roll < 50)
            return;
        int longest = roll < 90 ? shortWaitMaxUs : longWaitMaxUs;
        int shortest = roll < 90 ? 0 : longWaitMinUs;
        std::this_thread::sleep_for(microseconds(std::uniform_int_distribution<int>(shortest, longest)(m_random)));
    }

    static constexpr int shortWaitMaxUs = 500;
    static constexpr int longWaitMinUs = 5'000;
    static constexpr int longWaitMaxUs = 40'000;
    std::minstd_rand m_random;
};

} // namespace testing_support
