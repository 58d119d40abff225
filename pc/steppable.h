// A device with its own sense of time (a UART shifting characters, a FIFO time-out): the
// machine steps it at every interrupt window.
#pragma once

#include "pc/clock.h"

namespace pc {

class Steppable {
public:
    virtual ~Steppable() = default;
    virtual void step(Nanoseconds now) = 0;
};

}  // namespace pc
