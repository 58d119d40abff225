// Descriptors 0, 1 and 2 kept taken. A launcher that starts the door with one of them
// closed (`2>&-`) would otherwise hand that number to the first file the door opens, and
// a report meant for standard error would be written into a BBS file.
#pragma once

#include <vector>

namespace host {

// The descriptor number that stands for none: a line's that is closed, or not open yet.
inline constexpr int noDescriptor = -1;

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; false when that
// cannot be done. Call it first, before anything opens a file.
bool takeClosedStandardDescriptors();

// True when both are open on one object (one socket, terminal, pipe or file), through one
// open file description or two.
bool sameObject(int first, int second);

// Whether standard error reaches the caller: it is one of the caller's own line's
// descriptors (`lineDescriptors`), or, as inetd leaves it, the socket that standard input
// is (a sysop who runs the door by hand has a terminal there, not a socket).
bool standardErrorIsCallersLine(const std::vector<int>& lineDescriptors);

} // namespace host
