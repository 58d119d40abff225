#include "front/main_flow.h"

#include <string_view>

#include "doorkit/colour_codes.h"
#include "doorkit/door_frame.h"
#include "doorkit/kit_text.h"
#include "front/front_settings.h"
#include "front/node_line.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"

namespace front {

namespace {

inline constexpr std::string_view titleLine = "@X0FTalverin 1.0 - who is on which node of the BBS, and doing what";

base::ShortString nodeFileName(const FrontEndSettings& settings, std::int16_t node)
{
    return settings.nodeDirectory + "\\NODE." + doorkit::intToText(node);
}

// The BBS rewrites a node's file whenever its user's activity changes, in place: the file
// is cut, then written again, and a read in between comes up short; one that meets a write
// over the old record half done mixes the two. So a record counts as read when two reads,
// one after the other, give it whole and alike. Until then the lister reads again at once,
// a few times, since the BBS's write comes within moments, then waits a tick and tries
// again, for about a second. A BBS that rewrites the file faster than that still gives a
// whole record now and then, and the last one is taken. A file that never gave one is
// short, and ends the program as a short read always has.
inline constexpr int readsPerTick = 32;
inline constexpr int tickRounds = 18;
// The tick count is read at most this often while waiting for it to change: on the PC it
// changes within a tick, and where time stands still (a test's clock) the wait still ends.
inline constexpr int tickWaitPolls = 64;

void waitForNextTick()
{
    std::uint32_t start = pc::biosTickCount();
    for (int poll = 0; poll < tickWaitPolls && pc::biosTickCount() == start; ++poll) { }
}

// The node files are only read, so they are opened for reading: a BBS may keep them
// read-only to the door.
bool readWholeRecord(pc::RecordFile& file, NodeStatusRecord& record)
{
    file.reset(pc::openMode::readOnly);
    bool whole = file.tryRead(record.bytes.data());
    file.close();
    return whole;
}

NodeStatusRecord readNodeRecord(const base::ShortString& name)
{
    pc::RecordFile file(pc::dos(), name, NodeStatusRecord::sizeBytes);
    NodeStatusRecord whole;
    bool anyWhole = false;
    bool lastWasWhole = false;
    for (int round = 0; round < tickRounds; ++round) {
        for (int read = 0; read < readsPerTick; ++read) {
            NodeStatusRecord record;
            bool isWhole = readWholeRecord(file, record);
            if (isWhole && lastWasWhole && record.bytes == whole.bytes)
                return record;
            if (isWhole)
                whole = record;
            anyWhole = anyWhole || isWhole;
            lastWasWhole = isWhole;
        }
        waitForNextTick();
    }
    if (!anyWhole)
        pc::dos().runtimeError(pc::runtimeError::diskReadError);
    return whole;
}

// A DOS path ends at its first NUL: the name of the file that DOS opens.
std::string_view asDosTakesIt(const base::ShortString& name)
{
    std::string_view text = name.view();
    return text.substr(0, text.find('\0'));
}

// Up to the first node number without a file: a gap in the numbering ends the list, and so
// does a node whose name finds the previous node's file again. A node directory that holds
// a NUL, or leaves no room for the number in the 255 characters of a name, names one file
// for every node; the list would otherwise show it for ever.
void listNodes(const FrontEndSettings& settings)
{
    base::ShortString previous;
    for (std::int16_t node = 1;; ++node) {
        base::ShortString name = nodeFileName(settings, node);
        if (asDosTakesIt(name) == asDosTakesIt(previous) || !doorkit::fileExists(name))
            return;
        NodeStatusRecord record = readNodeRecord(name);
        writeNodeLine(record, node, settings);
        previous = name;
    }
}

void listFromSettings()
{
    if (!doorkit::fileExists(settingsFileName)) {
        reportMissingFile(settingsFileName);
        return;
    }
    FrontEndSettings settings = readFrontEndSettings(settingsFileName);
    base::ShortString firstNode = nodeFileName(settings, 1);
    if (!doorkit::fileExists(firstNode)) {
        reportMissingFile(firstNode);
        return;
    }
    doorkit::writeCodedLine(titleLine);
    doorkit::writeCodedLine("");
    listNodes(settings);
}

} // namespace

void runLister()
{
    listFromSettings();
    doorkit::endDoorSession();
    pc::dos().halt(0);
}

void reportMissingFile(const base::ShortString& name)
{
    doorkit::showFatalScreen(base::ShortString::ofChar(doorkit::fatalMark) + " File Not Found: " + name);
}

} // namespace front
