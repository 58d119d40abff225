// The machine's clock on this computer's clocks: the steady clock for device timing and
// the BIOS timer, the local wall clock for the time of day the machine starts at.
#pragma once

#include "pc/clock.h"

namespace host {

class SystemClock final : public pc::Clock {
public:
    pc::Nanoseconds monotonic() const override;
    pc::Nanoseconds sinceLocalMidnight() const override;
};

} // namespace host
