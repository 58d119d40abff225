#include "front/main_flow.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/colour_codes.h"
#include "doorkit/door_frame.h"
#include "doorkit/kit_text.h"
#include "front/dos_node_files.h"
#include "front/front_settings.h"
#include "front/node_line.h"
#include "nodes/node_sources.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"

namespace front {

namespace {

// Names the BBS whose node files the lister reads, where the directory in TALVERIN.INI
// does not tell: KIND:DIR, as the node sources read it.
inline constexpr std::string_view nodeSourceSetting = "TALVERIN_NODES";
inline constexpr std::string_view titleLine = "@X0FTalverin 1.0 - who is on which node of the BBS, and doing what";

base::ShortString nodeFileName(const FrontEndSettings& settings, std::int16_t node)
{
    return settings.nodeDirectory + "\\NODE." + doorkit::intToText(node);
}

// The BBS rewrites a node's file whenever its user's activity changes, in place: the file
// is cut, then written again. The record is read until two reads agree on all of it, for
// about a second (the readers' steady read); a file that gave no whole record in that time
// is short, and ends the program as a short read always has.
NodeStatusRecord readNodeRecord(const base::ShortString& name)
{
    DosNodeFiles files;
    nodes::ReadResult read = nodes::readSteady(files, std::string(name.view()), 0, NodeStatusRecord::sizeBytes,
        nodes::BbsLock::none, NodeStatusRecord::sizeBytes);
    if (read.status != nodes::ReadStatus::read)
        pc::dos().runtimeError(files.lastDosError());
    if (read.bytes.size() < NodeStatusRecord::sizeBytes)
        pc::dos().runtimeError(pc::runtimeError::diskReadError);
    NodeStatusRecord record;
    std::copy_n(read.bytes.begin(), NodeStatusRecord::sizeBytes, record.bytes.begin());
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

void writeTitle()
{
    doorkit::writeCodedLine(titleLine);
    doorkit::writeCodedLine("");
}

// Another BBS's node files, by that BBS's reader: the nodes it could read, then a failure
// line for the sysop for each thing it could not.
void listOtherBbs(const nodes::NodeSource& source, const FrontEndSettings& settings)
{
    DosNodeFiles files;
    nodes::NodeReport report = nodes::readNodes(files, source);
    writeTitle();
    for (const nodes::NodeStatus& node : report.nodes)
        writeNodeLine(node, settings);
    for (const std::string& problem : report.problems)
        pc::dos().writeStandardError(std::string(1, doorkit::fatalMark) + " " + problem);
}

void listFromSettings()
{
    if (!doorkit::fileExists(settingsFileName)) {
        reportMissingFile(settingsFileName);
        return;
    }
    FrontEndSettings settings = readFrontEndSettings(settingsFileName);
    std::optional<nodes::NodeSource> source;
    base::ShortString setting = pc::dos().getEnv(nodeSourceSetting);
    if (!setting.empty()) {
        source = nodes::parseNodeSource(setting.view());
        if (!source) {
            doorkit::showFatalScreen(base::ShortString::ofChar(doorkit::fatalMark)
                + " Not a node source: " + base::ShortString(nodeSourceSetting) + "=" + setting);
            return;
        }
        if (source->kind == nodes::BbsKind::bbsRecords)
            settings.nodeDirectory = base::ShortString(source->directory);
    }
    base::ShortString firstNode = nodeFileName(settings, 1);
    if (!source && !doorkit::fileExists(firstNode)) {
        DosNodeFiles files;
        source
            = nodes::detectNodeSource(files, asDosTakesIt(settings.nodeDirectory), nodes::RecordsLookedFor::notFound);
    }
    if (source && source->kind != nodes::BbsKind::bbsRecords) {
        listOtherBbs(*source, settings);
        return;
    }
    if (!doorkit::fileExists(firstNode)) {
        reportMissingFile(firstNode);
        return;
    }
    writeTitle();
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
