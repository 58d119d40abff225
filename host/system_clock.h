// The machine's clock on this computer's clocks: the steady clock for device timing and
// the local wall clock for the BIOS tick count.
#pragma once

#include "pc/clock.h"

namespace host {

class SystemClock final : public pc::Clock {
public:
    pc::Nanoseconds monotonic() const override;
    pc::Nanoseconds sinceLocalMidnight() const override;
};

} // namespace host
