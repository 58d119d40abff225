/*
 * Each pump advances the clock, checks the limit, then calls the hook, which a pump that throws
 * never reaches.
 */
#include "tests/unit/support/passing_time.h"

#include <chrono>
#include <stdexcept>

namespace testing_support {

void PassingTime::pump()
{
    m_clock.advance(std::chrono::milliseconds(1));
    if (++m_pumps > m_pumpLimit)
        throw std::runtime_error("the program went on waiting far longer than the test needs");
    if (onPump)
        onPump();
}

} // namespace testing_support
