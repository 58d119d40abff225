#include "doorkit/door_frame.h"

#include <string>

#include "console/text_console.h"
#include "doorkit/door_session.h"
#include "doorkit/session_clock.h"
#include "pc/pc.h"

namespace doorkit {

namespace {
inline constexpr std::size_t fatalLineWidth = 75;
inline constexpr std::string_view kitTitle = "Talverin Door Kit  -  version 1.0";
inline constexpr std::string_view lineEnd = "\r\n";
} // namespace

void initDoorKit()
{
    // Before anything else, so that a break during start-up finds it.
    pc::setBreakHandler(answerBreakRequest);
    // Taken first, so the time start-up takes is the caller's.
    doorSession().sessionStartTick = takeMark();
    startDoorSession();
    doorSession().stage = stageOpen;
}

base::ShortString kitBannerLine()
{
    std::size_t leftBlanks = (fatalLineWidth - kitTitle.size()) / 2;
    std::size_t rightBlanks = fatalLineWidth - kitTitle.size() - leftBlanks;
    return base::ShortString::repeated(' ', leftBlanks) + kitTitle + base::ShortString::repeated(' ', rightBlanks);
}

void showFatalScreen(const base::ShortString& message, std::string_view logText)
{
    console::clearWindow();
    // The banner and the rule frame the screen; the log has lines of every node's doors,
    // where one failure is one line.
    console::writeLine(kitBannerLine().view());
    console::writeLine(base::ShortString::repeated('-', fatalLineWidth).view());
    std::string joined;
    std::string_view rest = message.view();
    for (std::size_t end = rest.find(lineEnd); end != std::string_view::npos; end = rest.find(lineEnd)) {
        console::writeLine(rest.substr(0, end));
        joined += std::string(rest.substr(0, end)) + ' ';
        rest.remove_prefix(end + lineEnd.size());
    }
    console::writeLine(rest);
    joined += rest;
    pc::dos().writeStandardError(logText.empty() ? std::string_view(joined) : logText);
}

void failStartUp(const base::ShortString& message, std::string_view logText)
{
    doorSession().endReason = endStartUpFailed;
    showFatalScreen(message, logText);
    pc::dos().halt(0);
}

} // namespace doorkit
