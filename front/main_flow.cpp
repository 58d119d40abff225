#include "front/main_flow.h"

#include <string>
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

NodeStatusRecord readNodeRecord(const base::ShortString& name)
{
    NodeStatusRecord record;
    pc::RecordFile file(pc::dos(), name, NodeStatusRecord::sizeBytes);
    file.reset();
    file.read(record.bytes.data());
    file.close();
    return record;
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
    base::ShortString message = base::ShortString::ofChar(doorkit::fatalMark) + " File Not Found: ";
    doorkit::showFatalScreen(message + name, std::string(message.view()) + pc::dos().hostPathOf(name.view()));
}

} // namespace front
