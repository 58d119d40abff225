#include "front/main_flow.h"

#include <limits>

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

NodeStatusRecord readNodeRecord(const base::ShortString& name)
{
    NodeStatusRecord record;
    pc::RecordFile file(pc::dos(), name, NodeStatusRecord::sizeBytes);
    file.reset();
    file.read(record.bytes.data());
    file.close();
    return record;
}

// Up to the first node number without a file: a gap in the numbering ends the list. The
// list has no bound of its own but the node number's range, whose end it stops at rather
// than wrapping round to negative numbers: where every name finds a file (a node directory
// that holds a NUL, where a DOS path ends, names one file for every node) it so still ends.
void listNodes(const FrontEndSettings& settings)
{
    for (std::int16_t node = 1;; ++node) {
        base::ShortString name = nodeFileName(settings, node);
        if (!doorkit::fileExists(name))
            return;
        NodeStatusRecord record = readNodeRecord(name);
        writeNodeLine(record, node, settings);
        if (node == std::numeric_limits<std::int16_t>::max())
            return;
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
