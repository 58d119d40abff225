// WWIV's node status: data/instance.dat, one 100-byte record per instance, instance n at
// n*100 (record 0 is none), and the user names in data/names.lst, 33-byte records of an
// upper-case name (31 bytes, NUL-terminated) and the user's number, sorted by name. WWIV
// holds an flock on each file while it writes it; the reads take theirs shared, without
// waiting. The location texts are WWIV's own.
#include <array>
#include <cctype>
#include <span>
#include <string>
#include <unordered_map>

#include "base/le_fields.h"
#include "nodes/node_readers.h"

namespace nodes {

namespace {

namespace field {
inline constexpr std::size_t user = 2;
inline constexpr std::size_t flags = 4;
inline constexpr std::size_t location = 6;
inline constexpr std::uint32_t recordBytes = 100;
} // namespace field

inline constexpr std::uint16_t onlineFlag = 1;
inline constexpr std::uint32_t nameRecordBytes = 33;
inline constexpr std::size_t nameBytes = 31;
inline constexpr std::size_t nameNumber = 31;
// WWIV runs up to 999 instances; the lister shows at most 255 nodes all the same.
inline constexpr std::uint32_t maxInstances = 255;
// names.lst is read in pieces of this many records.
inline constexpr std::uint32_t namesPerRead = 1024;

inline constexpr std::array<std::string_view, 50> locationTexts = { "Offline", "Initializing BBS", "Sending Email",
    "Main Menu", "Transfer Area", "Chains", "Network Transmission", "GFiles", "Running BeginDay", "Executing Event",
    "Normal Chat", "SplitScreen Chat", "ChatRoom", "Logging On", "Logging off", "FullScreen Editor", "In UEDIT",
    "In CHAINEDIT", "In BOARDEDIT", "In DIREDIT", "In GFILEEDIT", "In CONFEDIT", "In DOS", "In Defaults", "Rebooting",
    "Reloading BBS data", "Voting", "In TimeBank", "AutoMessage", "Reading Messages", "Changing User", "In TEDIT",
    "Reading All Mail", "Resetting QSCAN pointers", "In VOTEEDIT", "Printing Voting Data", "Resetting NAMES.LST",
    "Leaving Feedback", "Viewing Old Email", "Posting a Message", "Registering a Newuser", "Reading Email",
    "Downloading", "Uploading", "Bi-directional Transfer", "Listing Net Info", "In a terminal program", "",
    "Getting User ID", "In QWK" };
inline constexpr std::uint16_t waitingForCall = 65535;
inline constexpr std::uint16_t firstChatroom = 5000;
inline constexpr std::uint16_t lastChatroom = 5009;
inline constexpr std::uint16_t unusedLocation = 47;

// The location's text; false for one WWIV has no text of its own for.
bool locationText(std::uint16_t location, std::string& text)
{
    if (location == waitingForCall)
        text = "Waiting for Call";
    else if (location >= firstChatroom && location <= lastChatroom)
        text = "WWIV Chatroom";
    else if (location < locationTexts.size() && location != unusedLocation)
        text = std::string(locationTexts[location]);
    else {
        text = "Unknown BBS Location!";
        return false;
    }
    return true;
}

// WWIV shows its upper-case names with a capital after a blank, '-' or '.' and small
// letters elsewhere.
std::string properized(std::string_view name)
{
    std::string shown;
    bool capital = true;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        shown += static_cast<char>(capital ? std::toupper(byte) : std::tolower(byte));
        capital = c == ' ' || c == '-' || c == '.';
    }
    return shown;
}

// The names of the users the instances name, from one pass over names.lst.
std::unordered_map<std::uint16_t, std::string> namesOf(NodeFiles& files, const std::string& path,
    const std::unordered_map<std::uint16_t, std::string>& wanted, NodeReport& report)
{
    std::unordered_map<std::uint16_t, std::string> found;
    for (std::uint32_t offset = 0;; offset += nameRecordBytes * namesPerRead) {
        ReadResult piece = readSteady(files, path, offset, nameRecordBytes * namesPerRead, BbsLock::wholeFile, 0);
        if (piece.status != ReadStatus::read) {
            report.problems.push_back(problemWith(path, readFailure(piece.status)));
            break;
        }
        std::size_t records = piece.bytes.size() / nameRecordBytes;
        for (std::size_t index = 0; index < records; ++index) {
            std::span record(
                reinterpret_cast<const std::uint8_t*>(piece.bytes.data()) + index * nameRecordBytes, nameRecordBytes);
            std::uint16_t number = base::readU16(record, nameNumber);
            if (!wanted.contains(number))
                continue;
            std::string name(reinterpret_cast<const char*>(record.data()), nameBytes);
            found[number] = properized(name.substr(0, name.find('\0')));
        }
        if (piece.bytes.size() < nameRecordBytes * namesPerRead) {
            if (piece.bytes.size() % nameRecordBytes != 0)
                report.problems.push_back(problemWith(path, "ends in a cut record"));
            break;
        }
    }
    return found;
}

} // namespace

NodeReport readWwivNodes(NodeFiles& files, const NodeSource& source)
{
    NodeReport report;
    std::string path = files.path(source.directory, "instance.dat");
    ReadResult file = readSteady(files, path, 0, field::recordBytes * (maxInstances + 1), BbsLock::wholeFile, 0);
    if (file.status != ReadStatus::read) {
        report.problems.push_back(problemWith(path, readFailure(file.status)));
        return report;
    }
    if (file.bytes.size() % field::recordBytes != 0)
        report.problems.push_back(problemWith(path,
            std::to_string(file.bytes.size()) + " bytes, not a whole number of 100-byte records: the last "
                + std::to_string(file.bytes.size() % field::recordBytes) + " were not read"));
    std::size_t records = file.bytes.size() / field::recordBytes;
    std::unordered_map<std::uint16_t, std::string> wanted;
    for (std::size_t instance = 1; instance < records; ++instance) {
        NodeStatus node;
        std::span record(reinterpret_cast<const std::uint8_t*>(file.bytes.data()) + instance * field::recordBytes,
            field::recordBytes);
        std::uint16_t location = base::readU16(record, field::location);
        node.number = static_cast<int>(instance);
        node.statusCode = location;
        if (!locationText(location, node.activity))
            report.problems.push_back(problemWith(
                path, "instance " + std::to_string(instance) + ": unknown location " + std::to_string(location)));
        if (base::readU16(record, field::flags) & onlineFlag) {
            auto user = static_cast<std::uint16_t>(base::readU16(record, field::user));
            node.user = std::to_string(user);
            wanted[user] = node.user;
        }
        report.nodes.push_back(std::move(node));
    }
    if (wanted.empty())
        return report;
    std::string namesPath = files.path(source.directory, "names.lst");
    std::unordered_map<std::uint16_t, std::string> names = namesOf(files, namesPath, wanted, report);
    for (NodeStatus& node : report.nodes) {
        if (node.user.empty())
            continue;
        auto number = static_cast<std::uint16_t>(std::stoul(node.user));
        if (auto found = names.find(number); found != names.end())
            node.user = found->second;
        else
            report.problems.push_back(problemWith(namesPath, "no name for user " + node.user));
    }
    return report;
}

} // namespace nodes
