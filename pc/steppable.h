// A device with its own sense of time (a UART shifting characters, a FIFO time-out): the
// machine steps it at interrupt windows, and its idle wait wakes for the device's next
// timed event.
#pragma once

#include <optional>

#include "pc/clock.h"

namespace pc {

class Steppable {
public:
    virtual ~Steppable() = default;
    virtual void step(Nanoseconds now) = 0;
    // The moment, on the machine's monotonic clock, at which a step next has work that
    // only time brings (a character done on a paced line, a time-out); nothing while only
    // the program or the host can give the device work. A moment already past asks for a
    // step at once.
    virtual std::optional<Nanoseconds> nextDeadline() const { return std::nullopt; }
    // The processor enters an interrupt routine (true) or returns from the outermost one
    // (false). A device whose far side brings work without a time of its own (an unpaced
    // line) brings it while the program's own code runs.
    virtual void setInterruptRoutineRunning(bool) { }
};

} // namespace pc
