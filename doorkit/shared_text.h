// DOS text files that several nodes add to at once, as a wall of one-liners: each addition
// is made under the file's lock, so that none is lost and no two are interleaved.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_string.h"

namespace doorkit {

// How long an addition waits for another writer to let the file go, in ticks (about 5.5
// seconds).
inline constexpr std::uint16_t sharedFileWaitTicks = 100;

// Adds the text at the end of the DOS text file, creating the file when there is none.
// While it writes, it holds the file deny-write: the host's advisory lock (flock) on the
// file itself, which every door on the kit honours, and with it any program on the host
// that takes the lock before it writes (a program that takes none is not kept out). A
// writer that finds the file held waits for it up to sharedFileWaitTicks, keeping the
// session's watch of the carrier and the time meanwhile. The text starts on a line of its
// own: a file whose last line has no line end (as an editor may leave it) gets CR LF
// first. A Ctrl-Z at the file's end is cut first, as TextFile::append
// does. False when another writer held the file all that while (nothing is written); any other failure ends the program
// with a run-time error naming the DOS error, as every file operation does.
bool appendToSharedFile(const base::ShortString& path, std::string_view text);

} // namespace doorkit
