#include "oneliners_door.h"

#include <array>
#include <string>

#include "doorkit/colour_codes.h"
#include "doorkit/door_log.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/line_input.h"
#include "doorkit/pause_prompt.h"
#include "doorkit/screen_control.h"
#include "doorkit/shared_text.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"

namespace oneliners {

namespace {

constexpr std::string_view title = "@X0FThe wall@X07 @X08- the latest one-liners@X07";
constexpr std::string_view emptyWall = "@X0BNobody has written on the wall yet.@X07";
constexpr std::string_view addPrompt = "@X0EAdd one? (Y/N)@X07 ";
constexpr std::string_view sayPrompt = "@X0ESay it:@X07 ";
constexpr std::string_view busyNotice = "@X0CThe wall is busy; your line was not added.@X07";
// N first: where nobody can answer (a local session without a keyboard), nothing is added.
constexpr std::string_view addAnswers = "NY";
constexpr std::string_view wallColour = "@X03";
constexpr std::size_t fileLineMaxLength = 255;

base::ShortString wallPath()
{
    base::ShortString named = pc::dos().getEnv(wallFileVariable);
    return named.empty() ? base::ShortString(wallFileName) : named;
}

// The latest linesShown lines of the wall, oldest first.
class LatestLines {
public:
    void add(const base::ShortString& line)
    {
        m_lines[m_count % linesShown] = line;
        ++m_count;
    }
    template<typename Show> void showOldestFirst(Show show) const
    {
        std::size_t first = m_count > linesShown ? m_count - linesShown : 0;
        for (std::size_t i = first; i < m_count; ++i)
            show(m_lines[i % linesShown]);
    }
    bool empty() const { return m_count == 0; }

private:
    std::array<base::ShortString, linesShown> m_lines;
    std::size_t m_count = 0;
};

LatestLines readWall(const base::ShortString& path)
{
    LatestLines latest;
    if (!doorkit::fileExists(path))
        return latest;
    pc::TextFile file(pc::dos());
    file.assign(path);
    file.reset();
    while (!file.eof())
        latest.add(file.readLine(fileLineMaxLength));
    file.close();
    return latest;
}

// The wall's lines are the callers': their colour codes work, nothing else of theirs does.
void showWallLine(const base::ShortString& line)
{
    const doorkit::CodedPiece pieces[] = {
        { base::ShortString(wallColour), doorkit::TextOrigin::door },
        { line, doorkit::TextOrigin::bbsUser },
        { "@X07\r\n", doorkit::TextOrigin::door },
    };
    doorkit::writeCodedPieces(pieces);
}

void showWall(const base::ShortString& path)
{
    LatestLines latest = readWall(path);
    doorkit::clearScreen();
    doorkit::writeCodedLine(base::ShortString(title));
    doorkit::writeCoded("\r\n");
    if (latest.empty())
        doorkit::writeCodedLine(base::ShortString(emptyWall));
    latest.showOldestFirst(showWallLine);
    doorkit::writeCoded("\r\n");
}

// A sysop's macro or chat at the prompt answers nothing: the prompt comes again.
bool callerWantsToAdd()
{
    for (;;) {
        std::uint8_t answer = doorkit::promptForAnswer(base::ShortString(addPrompt), addAnswers);
        if (answer != 0)
            return answer == 'Y';
        doorkit::writeCoded("\r\n");
    }
}

bool blank(const base::ShortString& text)
{
    return text.view().find_first_not_of(' ') == std::string_view::npos;
}

base::ShortString twoDigits(unsigned number)
{
    const char digits[] = { static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10) };
    return base::ShortString(std::string_view(digits, 2));
}

// MM/DD/YY, as the BBS's own files write a date.
base::ShortString todayAsText()
{
    pc::DosDate today = pc::dos().date();
    return twoDigits(today.month) + "/" + twoDigits(today.day) + "/" + twoDigits(today.year % 100u);
}

} // namespace

base::ShortString wallLine(const base::ShortString& callerName, const base::ShortString& text)
{
    base::ShortString name = callerName;
    for (std::size_t i = 1; i <= name.length(); ++i) {
        auto byte = static_cast<std::uint8_t>(name.at(i));
        if (byte < 0x20 || byte == 0x7F)
            name.at(i) = '?';
    }
    return todayAsText() + " " + name + ": " + text;
}

void runWall()
{
    base::ShortString path = wallPath();
    showWall(path);
    if (!callerWantsToAdd())
        return;
    doorkit::writeCoded(base::ShortString(sayPrompt));
    base::ShortString text = doorkit::readLine({ .maxLength = lineMaxLength });
    if (blank(text))
        return;
    base::ShortString line = wallLine(doorkit::doorSession().dropFile.callerName(), text);
    if (!doorkit::appendToSharedFile(path, std::string(line.view()) + "\r\n")) {
        doorkit::writeCodedLine(base::ShortString(busyNotice));
        doorkit::writeDoorLog("the wall stayed busy: a one-liner was not added");
        return;
    }
    doorkit::writeDoorLog("one-liner added: " + std::string(line.view()));
    showWall(path);
}

} // namespace oneliners
