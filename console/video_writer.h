// Direct video writer: the door's local copy of its output goes straight into text-mode
// screen memory, one character and attribute word per cell, instead of through the BIOS.
#pragma once

#include <cstdint>

#include "base/short_string.h"

namespace console {

// The class of display adapter found at start. Only the CGA matters to the writer: its
// memory shows snow when it is touched outside a retrace.
enum VideoAdapter : std::uint8_t { adapterMda = 0, adapterCga = 1, adapterEga = 2, adapterMcga = 3, adapterVga = 4 };

// Finds the text memory segment and the adapter class; runs once at program start.
void videoInit();

// Stores the text at the cell of row and column (from 1) with one attribute. There is no
// clipping: past column 80 the text runs on into the next row.
void videoPutString(const base::ShortString& text, std::uint8_t row, std::uint8_t column, std::uint8_t attribute);

std::uint16_t videoSegment();
VideoAdapter videoAdapter();
bool snowCheck();

// Only tests start the writer afresh in the same process.
void resetVideoWriter();

} // namespace console
