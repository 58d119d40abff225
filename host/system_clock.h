// The machine's clock on this computer's clocks: the steady clock for device timing and
// the local wall clock for the BIOS tick count.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace host {

class SystemClock final : public pc::Clock {
public:
    pc::Nanoseconds monotonic() const override;
    pc::Nanoseconds sinceLocalMidnight() const override;

private:
    // The program reads the tick count in tight loops; the local time of day is worked out
    // once a second and the fraction added to it.
    mutable std::int64_t m_cachedSecond = -1;
    mutable pc::Nanoseconds m_cachedTimeOfDay { 0 };
};

} // namespace host
