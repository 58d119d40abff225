// The news door's run step: NEWS.TXT, the sysop's text file in the door's directory,
// shown to the caller a screenful at a time.
#pragma once

#include <string_view>

namespace news {

inline constexpr std::string_view newsFileName = "NEWS.TXT";
// The lines of a screenful: the caller's rows less the line the prompt takes (23 on the
// 24-line terminal the BBS records stand for).
int linesPerScreen();

// Runs with the session open; returns when the news is shown, the caller stopped it or
// there is none, and the door host then hands the caller back.
void showNews();

} // namespace news
