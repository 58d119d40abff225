// The BIOS's handlers for the hardware interrupt vectors (08h-0Fh, 70h-77h) that no program
// has taken: each ends the interrupt at the controllers, as a BIOS's dummy handler does, so
// that a stray request never leaves a level in service that blocks every line below it.
// The AT's BIOS masks the stray line as well; these leave the masks as the program set them,
// since an edge-triggered request that nobody serves does not come back without a new edge.
#pragma once

#include "pc/cpu.h"

namespace pc {

void installDefaultIrqHandlers(Cpu& cpu);

} // namespace pc
